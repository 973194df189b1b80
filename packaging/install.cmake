# Installing like a desktop program: the binary, a .desktop entry and the
# icon in the hicolor theme sizes; `cpack -G DEB` packages the same tree.
include(GNUInstallDirs)

install(TARGETS brindlewick RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS brindlewick_app RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/brindlewick)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/brindlewick.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/dev.brindlewick.app.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The manual page, compressed as Debian keeps them (-n: no time stamp, so
# that the package is the same from the same sources), and the shells'
# completions where each shell looks for a package's own.
set(man_page ${CMAKE_CURRENT_BINARY_DIR}/brindlewick.1.gz)
add_custom_command(OUTPUT ${man_page}
  COMMAND sh -c "gzip -9nc \"$0\" > \"$1\"" ${PROJECT_SOURCE_DIR}/packaging/brindlewick.1 ${man_page}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/brindlewick.1
  VERBATIM)
add_custom_target(brindlewick_man_page ALL DEPENDS ${man_page})
install(FILES ${man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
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
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# The run-time libraries come from dpkg-shlibdeps; the terminal is a
# recommendation, since any installed one is used.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "x-terminal-emulator")
include(CPack)

# The shipped files against the program: the metainfo is valid AppStream, and
# the manual page and each completion know every option that --help lists.
if(BRINDLEWICK_BUILD_TESTS)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  find_program(APPSTREAMCLI appstreamcli REQUIRED)
  add_test(NAME packaging.metainfo
    COMMAND ${APPSTREAMCLI} validate --no-net ${PROJECT_SOURCE_DIR}/packaging/dev.brindlewick.app.metainfo.xml)
  add_test(NAME packaging.options
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/packaging/check_options.py $<TARGET_FILE:brindlewick>)
  set_tests_properties(packaging.metainfo packaging.options PROPERTIES LABELS packaging)
endif()
