# Install step for the desktop entries: the launcher points at the installed executable, so it
# works without the prefix's bin folder on PATH. Variables: SOURCE (the .desktop template).
set(prefix "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
file(READ "${SOURCE}" entry)
string(REPLACE "Exec=quillnest" "Exec=\"${CMAKE_INSTALL_PREFIX}/bin/quillnest\"" entry "${entry}")
file(WRITE "${prefix}/share/applications/quillnest.desktop" "${entry}")
message(STATUS "Installing: ${prefix}/share/applications/quillnest.desktop")
# The variant to copy into ~/.config/autostart/ to start with the session.
file(WRITE "${prefix}/share/quillnest/autostart/quillnest.desktop"
     "${entry}X-GNOME-Autostart-enabled=true\n")
message(STATUS "Installing: ${prefix}/share/quillnest/autostart/quillnest.desktop")
