# Installing like a desktop program: the binary, a .desktop entry and the
# icon in the hicolor theme sizes; `cpack -G DEB` packages the same tree.
include(GNUInstallDirs)

install(TARGETS brindlewick RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS brindlewick_app RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/brindlewick)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/brindlewick.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/dev.brindlewick.app.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The manual page and the changelog, compressed as Debian keeps them (-n: no
# time stamp, so that the package is the same from the same sources), the
# copyright file beside the changelog, and the shells' completions where each
# shell looks for a package's own.
set(compressed_files)
foreach(source IN ITEMS brindlewick.1 changelog)
  set(compressed ${CMAKE_CURRENT_BINARY_DIR}/${source}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND sh -c "gzip -9nc \"$0\" > \"$1\"" ${PROJECT_SOURCE_DIR}/packaging/${source} ${compressed}
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/${source}
    VERBATIM)
  list(APPEND compressed_files ${compressed})
endforeach()
add_custom_target(brindlewick_compressed_docs ALL DEPENDS ${compressed_files})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/brindlewick.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz ${PROJECT_SOURCE_DIR}/packaging/copyright
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
set(completions ${PROJECT_SOURCE_DIR}/packaging/completions)
install(FILES ${completions}/brindlewick.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME brindlewick)
install(FILES ${completions}/_brindlewick DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES ${completions}/brindlewick.fish DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
set(icons ${PROJECT_SOURCE_DIR}/icons)
install(FILES ${icons}/32x32.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps RENAME brindlewick.png)
install(FILES ${icons}/128x128.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps RENAME brindlewick.png)
install(FILES ${icons}/128x128@2x.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps RENAME brindlewick.png)
install(FILES ${icons}/icon.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME brindlewick.svg)

set(CPACK_PACKAGE_NAME brindlewick)
set(CPACK_PACKAGE_VENDOR "Brindlewick developers")
set(CPACK_PACKAGE_CONTACT "Brindlewick developers <dev@brindlewick.dev>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Tray popup with shell command snippets and your projects")
set(CPACK_PACKAGE_DESCRIPTION [=[
Brindlewick sits in the system tray. A click on its icon, or its hotkey
(Ctrl+Alt+Space unless configured otherwise), opens a small popup with a
search field, your projects and a catalog of shell command snippets.

Enter on a snippet copies it to the clipboard, after a small form has filled
its placeholders; Alt+Enter runs it in a project's folder instead. A project
opens in a terminal, the editor or the file manager, and can be pinned. Your
own snippets come from navi's cheat files and pet's snippet file.

It runs on X11 desktops and on Wayland compositors, with a layer-shell popup
where the compositor offers one.]=])
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://brindlewick.dev/)
# The binaries are shipped stripped; their debug symbols go to a package of
# their own, brindlewick-dbgsym, under /usr/lib/debug/.build-id where gdb
# looks for them; dbgsym.cmake finishes that package.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/dbgsym.cmake)
# The run-time libraries come from dpkg-shlibdeps; the terminal is a
# recommendation, since any installed one is used.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "x-terminal-emulator")
include(CPack)

# The shipped files against the program and the validators: the metainfo is
# valid AppStream without even a pedantic hint, the .desktop entry passes
# desktop-file-validate without a hint, the manual page and each completion
# know every option that --help lists, and the manual page every key of the
# popup and of config.toml.
if(BRINDLEWICK_BUILD_TESTS)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  find_program(APPSTREAMCLI appstreamcli REQUIRED)
  find_program(DESKTOP_FILE_VALIDATE desktop-file-validate REQUIRED)
  add_test(NAME packaging.metainfo
    COMMAND ${APPSTREAMCLI} validate --pedantic --no-net ${PROJECT_SOURCE_DIR}/packaging/dev.brindlewick.app.metainfo.xml)
  # appstreamcli exits with 0 for pedantic hints: only its line of success, alone, passes.
  set_tests_properties(packaging.metainfo PROPERTIES PASS_REGULAR_EXPRESSION "^[^\n]*Validation was successful\\.\n*$")
  add_test(NAME packaging.desktop
    COMMAND ${DESKTOP_FILE_VALIDATE} ${PROJECT_SOURCE_DIR}/packaging/brindlewick.desktop)
  # desktop-file-validate exits with 0 for hints too, and prints nothing when there is none.
  set_tests_properties(packaging.desktop PROPERTIES FAIL_REGULAR_EXPRESSION ".")
  add_test(NAME packaging.options
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/packaging/check_options.py $<TARGET_FILE:brindlewick>)
  add_test(NAME packaging.manual
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/packaging/check_manual.py)
  set_tests_properties(packaging.metainfo packaging.desktop packaging.options packaging.manual PROPERTIES LABELS packaging)
endif()
