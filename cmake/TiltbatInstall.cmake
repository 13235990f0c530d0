# Installs the game the way a Linux desktop looks for it: the binary, a desktop
# entry, AppStream metainfo, hicolor icons and a man page, all under relative
# destinations so that CMAKE_INSTALL_PREFIX, `cmake --install --prefix` and
# DESTDIR are honoured.
include(GNUInstallDirs)

# Debian puts games in /usr/games; the desktop entry runs `tiltbat` from PATH,
# which has that folder too.
set(TILTBAT_INSTALL_BINDIR "${CMAKE_INSTALL_BINDIR}" CACHE STRING "Where the game's binary goes, relative to the prefix")

# The AppStream component id; the desktop entry and the metainfo are named after it.
set(TILTBAT_APP_ID io.github.tiltbat.tiltbat)
set(TILTBAT_HOMEPAGE "${PROJECT_HOMEPAGE_URL}")
set(TILTBAT_RAW_URL "https://raw.githubusercontent.com/tiltbat/tiltbat/main")

set(tiltbat_data "${PROJECT_SOURCE_DIR}/data")
set(tiltbat_icons "${CMAKE_INSTALL_DATADIR}/icons/hicolor")

install(TARGETS tiltbat RUNTIME DESTINATION "${TILTBAT_INSTALL_BINDIR}")
install(FILES "${tiltbat_data}/${TILTBAT_APP_ID}.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
configure_file("${tiltbat_data}/${TILTBAT_APP_ID}.metainfo.xml.in" "${TILTBAT_APP_ID}.metainfo.xml" @ONLY)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/${TILTBAT_APP_ID}.metainfo.xml" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
install(FILES "${tiltbat_data}/icons/tiltbat.svg" DESTINATION "${tiltbat_icons}/scalable/apps")
foreach(size 48x48 256x256)
  install(FILES "${tiltbat_data}/icons/${size}/tiltbat.png" DESTINATION "${tiltbat_icons}/${size}/apps")
endforeach()

configure_file("${tiltbat_data}/tiltbat.6" "${CMAKE_CURRENT_BINARY_DIR}/tiltbat.6" @ONLY)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/tiltbat.6" DESTINATION "${CMAKE_INSTALL_MANDIR}/man6")
