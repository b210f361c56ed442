# What `cmake --install` puts where (GNUInstallDirs), and the Debian package of it
# (`cpack -G DEB`): intro in bin/, KOLVEN.MOD in libexec/intro/ where intro looks for it,
# the manual page, the desktop entry with its icons, and the licence and README.
include(GNUInstallDirs)
if(NOT CMAKE_INSTALL_BINDIR STREQUAL "bin" OR NOT CMAKE_INSTALL_LIBEXECDIR STREQUAL "libexec")
  message(WARNING "intro looks for KOLVEN.MOD in ../libexec/intro beside its own folder: "
                  "with these install folders it will not find it")
endif()
install(TARGETS intro RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS kolven RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/intro)
# The video file's writer, loaded by intro only when a run writes a video.
install(TARGETS intro_video LIBRARY DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/intro)

# The manual page, with the version and the date of the build's configuration.
string(TIMESTAMP INTRO_MAN_DATE "%Y-%m-%d" UTC)
configure_file(${CMAKE_CURRENT_LIST_DIR}/intro.6.in ${CMAKE_BINARY_DIR}/man/intro.6 @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/man/intro.6 DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)

install(FILES ${CMAKE_CURRENT_LIST_DIR}/intro.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 64 256)
  install(FILES ${INTRO_GENERATED_DIR}/icons/${size}x${size}/intro.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/README.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME intro)
set(CPACK_PACKAGE_VENDOR "The INTRO developers")
set(CPACK_PACKAGE_CONTACT "The INTRO developers <intro@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "1995-style demo: six scenes in 320x200 with 256 colours, tied to its music")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
# The libraries' packages, found by dpkg-shlibdeps from what the programs link, and SDL2's,
# which intro loads when a window opens (sdl/sdl_library.h) and so does not link.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsdl2-2.0-0 (>= 2.0.12)")
include(CPack)
