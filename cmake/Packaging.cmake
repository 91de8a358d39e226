# The Debian package: `cpack -G DEB` in a release build makes printcal_<version>_amd64.deb, installed
# under /usr. Its dependencies are read from the binaries by dpkg-shlibdeps; the window toolkit's
# platform plugins are loaded at run time, so no binary names them and they are listed here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME printcal)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "3D printer calibration utility (Russian user interface)")
# One paragraph in lines of Debian's width; CPack indents them for the control file.
set(CPACK_PACKAGE_DESCRIPTION [[
printcal helps calibrate a desktop FDM 3D printer with G-code firmware
over a USB serial line: a temperature tower rewriter (also as
printcal-tower, a slicer post-processing step), calibration prints of
its own (also as printcal-pattern), filament feed calibration, bed zero,
a filament calculator and an axis speed search. It comes with
printcal-sim, a virtual printer on a pseudo-terminal.]])
set(CPACK_PACKAGE_CONTACT "${PRINTCAL_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${PRINTCAL_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
include(CPack)
