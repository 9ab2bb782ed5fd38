# The Debian package: cpack -G DEB in the build folder makes quillnest_<version>_<arch>.deb,
# installing into /usr. The libraries it needs are found by dpkg-shlibdeps.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "quillnest")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Quillnest developers")
set(CPACK_PACKAGE_CONTACT "Quillnest developers <quillnest@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "resident tool that turns clipboard text into text files")
set(CPACK_PACKAGE_DESCRIPTION
    "Quillnest lives as an icon in the notification area of an X11 or Wayland\n"
    "desktop and watches the clipboard. Whenever text is copied it writes\n"
    "that text to a text file, every line ended by CR LF: to quillnest.txt in\n"
    "the documents folder or to a file the user names, appending, overwriting\n"
    "or asking first. Its windows and menu are in Japanese.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# xdg-open opens a written file; the Japanese interface needs a Japanese font (without one every
# caption is boxes), any of Debian's.
# Qt's own dialogs (the save dialog) speak Japanese with Qt's translations.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "xdg-utils, qt6-translations-l10n, fonts-ipafont-gothic | fonts-noto-cjk | fonts-vlgothic | fonts-takao-gothic | fonts-ipaexfont-gothic")
# Files owned by root whatever the build folder's owner.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
