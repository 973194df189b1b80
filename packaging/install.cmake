# Installing like a desktop program: the binary, a .desktop entry and the
# icon in the hicolor theme sizes; `cpack -G DEB` packages the same tree.
include(GNUInstallDirs)

install(TARGETS brindlewick RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/brindlewick.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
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
