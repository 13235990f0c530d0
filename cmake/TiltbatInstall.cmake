# Installs the game the way a Linux desktop looks for it: the binary, a desktop
# entry, hicolor icons and a man page, all under relative destinations so that
# CMAKE_INSTALL_PREFIX, `cmake --install --prefix` and DESTDIR are honoured.
include(GNUInstallDirs)

set(tiltbat_data "${PROJECT_SOURCE_DIR}/data")
set(tiltbat_icons "${CMAKE_INSTALL_DATADIR}/icons/hicolor")

install(TARGETS tiltbat RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES "${tiltbat_data}/tiltbat.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${tiltbat_data}/icons/tiltbat.svg" DESTINATION "${tiltbat_icons}/scalable/apps")
foreach(size 48x48 256x256)
  install(FILES "${tiltbat_data}/icons/${size}/tiltbat.png" DESTINATION "${tiltbat_icons}/${size}/apps")
endforeach()

configure_file("${tiltbat_data}/tiltbat.6" "${CMAKE_CURRENT_BINARY_DIR}/tiltbat.6" @ONLY)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/tiltbat.6" DESTINATION "${CMAKE_INSTALL_MANDIR}/man6")
