# End-to-end tests of the real binary: Xvfb, openbox, a private session bus,
# trayer and WebKitWebDriver; headless sway with swaybar for Wayland. Each
# test class is one CTest test.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
enable_testing()

set(e2e_dir "${PROJECT_SOURCE_DIR}/tests/e2e")

# The tray: the tests' own StatusNotifierWatcher, xfce4-panel, the XEmbed
# fallback under trayer, and placement on two monitors (Xorg's dummy driver).
add_executable(sni_watcher "${e2e_dir}/sni_watcher.cpp")
pkg_check_modules(GIO_UNIX REQUIRED IMPORTED_TARGET gio-unix-2.0)
target_link_libraries(sni_watcher PRIVATE PkgConfig::GIO_UNIX)

# Every native bridge call with its arguments, for the hostile page.
add_executable(call_signatures "${e2e_dir}/call_signatures.cpp")
target_link_libraries(call_signatures PRIVATE brindlewick_core)
# Clicks on a headless wlroots desktop, which has no pointer of its own.
add_executable(virtual_pointer "${e2e_dir}/virtual_pointer.cpp")
pkg_check_modules(WAYLAND_CLIENT REQUIRED IMPORTED_TARGET wayland-client)
target_link_libraries(virtual_pointer PRIVATE PkgConfig::WAYLAND_CLIENT)
# The hotkey: a GlobalShortcuts portal of the tests' own, and another X11
# client that holds a key.
add_executable(shortcuts_portal "${e2e_dir}/shortcuts_portal.cpp")
target_link_libraries(shortcuts_portal PRIVATE PkgConfig::GIO_UNIX)
pkg_check_modules(E2E_X11 REQUIRED IMPORTED_TARGET x11)
add_executable(key_grabber "${e2e_dir}/key_grabber.cpp")
target_link_libraries(key_grabber PRIVATE PkgConfig::E2E_X11)

set(e2e_environment
  "BRINDLEWICK_CALL_SIGNATURES=$<TARGET_FILE:call_signatures>"
  "BRINDLEWICK_APP=$<TARGET_FILE:brindlewick>"
  "BRINDLEWICK_SNI_WATCHER=$<TARGET_FILE:sni_watcher>"
  "BRINDLEWICK_VIRTUAL_POINTER=$<TARGET_FILE:virtual_pointer>"
  "BRINDLEWICK_SHORTCUTS_PORTAL=$<TARGET_FILE:shortcuts_portal>"
  "BRINDLEWICK_KEY_GRABBER=$<TARGET_FILE:key_grabber>"
  "BRINDLEWICK_BUILD_DIR=${PROJECT_BINARY_DIR}"
  "BRINDLEWICK_ARTIFACTS=${PROJECT_SOURCE_DIR}/artifacts/e2e"
  "PYTHONDONTWRITEBYTECODE=1")
foreach(e2e_case IN ITEMS
    "test_app.py:TrayPopupTest"
    "test_app.py:PageTest"
    "test_app.py:ClipboardTest"
    "test_app.py:ProjectsTest"
    "test_app.py:BridgeTest"
    "test_app.py:StartupTest"
    "test_keys.py:KeysTest"
    "test_a11y.py:ScreenReaderTest"
    "test_hostile.py:HostilePageTest"
    "test_hostile_files.py:HostileFilesTest"
    "test_tray_sni.py:WatcherTest"
    "test_tray_sni.py:FallbackTest"
    "test_tray_sni.py:PlacementTest"
    "test_tray_sni.py:XfcePanelTest"
    "test_lifecycle.py:CommandLineTest"
    "test_hotkey.py:FrontProgramTest"
    "test_hotkey.py:X11HotkeyTest"
    "test_hotkey.py:PortalHotkeyTest"
    "test_lifecycle.py:PopupMenuTest"
    "test_lifecycle.py:TrayLifeTest"
    "test_lifecycle.py:TrayMenuTest"
    "test_lifecycle.py:SniMenuTest"
    "test_lifecycle.py:XfcePanelLifeTest"
    "test_lifecycle.py:StoreFaultTest"
    "test_terminal.py:TerminalTest"
    "test_terminal.py:DetachedTerminalTest"
    "test_acts.py:LaunchReportTest"
    "test_acts.py:RunInProjectTest"
    "test_acts.py:ChoiceSnippetTest"
    "test_acts.py:ClipboardManagerTest"
    "test_projects.py:ProjectActionsTest"
    "test_projects.py:ProjectRootsTest"
    "test_package.py:DebPackageTest"
    "test_snippets.py:SnippetsTest"
    "test_suggestions.py:SuggestionsTest"
    "test_history.py:ShellHistoryTest"
    "test_wayland.py:LayerShellPopupTest"
    "test_wayland.py:ScaledOutputTest"
    "test_wayland.py:XWaylandFallbackTest"
    "test_wayland.py:NoTrayHostTest"
    "test_wayland.py:LateBarTest"
    "test_wayland.py:ExclusiveKeyboardTest"
    "test_wayland.py:KWinTest"
    "test_wayland.py:ScaleChangeTest"
    "test_wayland.py:NoLayerShellTest")
  string(REPLACE ":" ";" e2e_parts "${e2e_case}")
  list(GET e2e_parts 0 e2e_script)
  list(GET e2e_parts 1 e2e_class)
  add_test(NAME e2e.${e2e_class}
    COMMAND "${Python3_EXECUTABLE}" "${e2e_dir}/${e2e_script}" -v "${e2e_class}"
    WORKING_DIRECTORY "${e2e_dir}")
  # Each test has a desktop of its own (a display, a session bus, HOME and
  # XDG folders, a WebDriver port), finds only its own processes, and so runs
  # beside the others under `ctest --parallel`.
  set_tests_properties(e2e.${e2e_class} PROPERTIES
    LABELS e2e
    TIMEOUT 240
    ENVIRONMENT "${e2e_environment}")
endforeach()
# Installing the package puts `brindlewick` on every test's PATH, which
# changes what Start at login writes: nothing runs beside it.
set_tests_properties(e2e.DebPackageTest PROPERTIES RUN_SERIAL TRUE)
