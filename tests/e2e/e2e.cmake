# End-to-end tests of the real binary: Xvfb, openbox, a private session bus,
# trayer and WebKitWebDriver. Each test class is one CTest test.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
enable_testing()

set(e2e_dir "${PROJECT_SOURCE_DIR}/tests/e2e")
foreach(e2e_case IN ITEMS TrayPopupTest PageTest ClipboardTest ProjectsTest BridgeTest StartupTest)
  add_test(NAME e2e.${e2e_case}
    COMMAND "${Python3_EXECUTABLE}" "${e2e_dir}/test_app.py" -v "${e2e_case}"
    WORKING_DIRECTORY "${e2e_dir}")
  set_tests_properties(e2e.${e2e_case} PROPERTIES
    LABELS e2e
    TIMEOUT 240
    RESOURCE_LOCK e2e_desktop
    ENVIRONMENT "BRINDLEWICK_APP=$<TARGET_FILE:brindlewick>;BRINDLEWICK_ARTIFACTS=${PROJECT_SOURCE_DIR}/artifacts/e2e;PYTHONDONTWRITEBYTECODE=1")
endforeach()
