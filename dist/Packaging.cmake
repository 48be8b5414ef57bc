# The Debian package, made by CPack from the install rules (scripts/package.sh
# drives it): section games, dependencies from the program's shared libraries
# (dpkg-shlibdeps) plus the Japanese font the game draws its text with and
# SDL2_mixer, which the program loads at run time (the scan does not see it).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvenhal)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Orvenhal developers")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Orvenhal developers <orvenhal@example.org>" CACHE STRING
    "Maintainer field of the .deb")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-ipafont-gothic, libsdl2-mixer-2.0-0")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "arcade game of bursting sushi in chains")
# CPack puts the summary in front of this as the synopsis line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Sushi drift in from the right, one at a time at first and then in ever
larger waves. Left-click a sushi to burst it: its pieces fly outward in a
pattern set by its kind and burst every other sushi they meet, so one click
can start a chain. Steer the sushi chef with W, A, S, D or the arrow keys: a
single piece that reaches the chef ends the game.")
include(CPack)
