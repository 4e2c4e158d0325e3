# The Debian package (scripts/package.sh: cpack in build/). Everything the install rules
# put under the prefix goes in; the prefix is /usr.
set(QZ4_PACKAGE_MAINTAINER "LUMAREK QZ4 developers <qz4@lumarek.com>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumarek-qz4)
set(CPACK_PACKAGE_VENDOR LUMAREK)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${QZ4_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "soundboard for the LUMAREK QZ4 USB sound card")
set(CPACK_STRIP_FILES ON)
# Only what the install rules name; no build tree, no source.
set(CPACK_SOURCE_GENERATOR "")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QZ4_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://www.lumarek.com/qz4)
# dpkg-shlibdeps names the libraries the programs really link, at the versions built against.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# SDL2 is loaded at the first sound and libsoxr at the first change of rate, not linked,
# so dpkg-shlibdeps cannot see them. The device-removed event the player watches came
# with SDL 2.0.4; the soxr calls used are those of 0.1.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsdl2-2.0-0 (>= 2.0.4), libsoxr0 (>= 0.1), qt6-wayland")
# Qt's own dialogs in the chosen language.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
# The long description, after the summary line; CPack indents it and marks the blank line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "LUMAREK QZ4 plays sound effects for live streaming and karaoke: 123 built-in
effects and the user's own MP3 files, with system-wide hotkeys and a tray
icon. Any effect can be loaded into key A, B or C of the QZ4 sound card,
which then plays it on its own.

The package holds the program, the qz4ctl command-line tool, the card's udev
rule (access for the user at the seat), the menu entry and manual pages.")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/dist/debian/postinst ${CMAKE_SOURCE_DIR}/dist/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
