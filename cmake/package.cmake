# The Debian package (scripts/package.sh): cpack -G DEB in a Release build with CMAKE_INSTALL_PREFIX=/usr.

set(VISTALOOM_MAINTAINER "VistaLoom developers <packages@vistaloom.com>")

# Debian wants its changelog and copyright in /usr/share/doc/<package>; the changelog compressed with no
# time stamp in the gzip header, so that the same sources make the same package.
execute_process(COMMAND date -u -R -d "${VISTALOOM_RELEASE_DATE} 12:00:00"
                OUTPUT_VARIABLE VISTALOOM_CHANGELOG_DATE OUTPUT_STRIP_TRAILING_WHITESPACE)
configure_file(${CMAKE_SOURCE_DIR}/packaging/debian/changelog.in ${CMAKE_BINARY_DIR}/debian/changelog @ONLY)
add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/debian/changelog.gz
    COMMAND gzip -9nkf ${CMAKE_BINARY_DIR}/debian/changelog
    DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog
    VERBATIM)
add_custom_target(debian_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/debian/changelog.gz packaging/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME vistaloom)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR VistaLoom)
set(CPACK_PACKAGE_CONTACT "${VISTALOOM_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# DESTDIR stages the files, which also keeps the install step from refreshing the build machine's MIME
# and icon caches into the package.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://vistaloom.com/)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VISTALOOM_MAINTAINER}")
# CPack indents the lines after the synopsis and turns an empty line into " .".
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "local-first visual reference and moodboard tool
VistaLoom collects visual references and lays them out as mood boards: pictures
and files dropped onto an unbounded board, text, shapes and voice notes,
fixed-ratio artboards exported as PNG or PDF. Each board is one .vistaloom
file. The interface is in Simplified Chinese.

The package holds the desktop app (vistaloom) and its headless command runner
(vistaloom-invoke).")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Libraries the binaries link come from dpkg-shlibdeps. What runs without being linked is named here:
# WebKit records and plays voice notes through GStreamer (autoaudiosrc/autoaudiosink and wavparse from
# -good, audioconvert/audioresample from -base, the sound server's pulsesrc/pulsesink from -pulseaudio),
# and the page asks for Noto CJK fonts; without them its Chinese text is drawn as boxes. The MIME and icon
# caches are refreshed by the triggers of shared-mime-info and hicolor-icon-theme; the desktop database
# (which "open with" reads) by desktop-file-utils' trigger.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-pulseaudio, fonts-noto-cjk, shared-mime-info, hicolor-icon-theme")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "desktop-file-utils")
include(CPack)
