# SPDX-License-Identifier: MIT
# `make package`: a Debian package of everything `cmake --install` installs, under /usr. dpkg-shlibdeps
# works out its dependencies from the programs' shared libraries.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "QEL")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "emulator of an 8080-based home computer")
set(CPACK_PACKAGE_DESCRIPTION
    "QEL emulates an 8-bit home computer built round an Intel 8080
processor, an Intel 8275 CRT controller and an Intel 8255 keyboard port.
It runs the machine's monitor from its own ROM, shows the character
screen in a window, takes the PC keyboard and loads the machine's games
(RKP files) in place of a tape recorder.

The package holds the emulator (qel), a headless runner for scripts and
tests (qel-headless), the 8080 assembler (qel-asm), a debug adapter for
editors that speak the Debug Adapter Protocol (qel-dap), example
programs with their sources, and the emulator as a libretro core for
RetroArch and other libretro frontends (qel_libretro).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# CPACK_DEBIAN_PACKAGE_MAINTAINER is set in desktop/CMakeLists.txt, which signs the changelog with it.
set(CPACK_DEBIAN_PACKAGE_SECTION otherosfs) # Debian's section for emulators
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's own dialog texts in Russian: data, so dpkg-shlibdeps cannot find it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-translations-l10n)
# The package's file times are clamped to the source's time, whatever the environment cpack runs in.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/CPackProjectConfig.cmake
     CONTENT "set(ENV{SOURCE_DATE_EPOCH} ${QEL_SOURCE_DATE_EPOCH})\n")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackProjectConfig.cmake)
if(QEL_WEB_URL)
    set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${QEL_WEB_URL})
endif()
include(CPack)
