# Install step for the desktop entry. Variables: QN_ENTRY_SOURCE (the entry in the sources),
# QN_ENTRY_DIR and QN_BIN_DIR (below the prefix).
set(prefix "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
file(READ "${QN_ENTRY_SOURCE}" entry)
string(REPLACE "Exec=quillnest" "Exec=\"${CMAKE_INSTALL_PREFIX}/${QN_BIN_DIR}/quillnest\"" entry
               "${entry}")
get_filename_component(name "${QN_ENTRY_SOURCE}" NAME)
file(WRITE "${prefix}/${QN_ENTRY_DIR}/${name}" "${entry}")
message(STATUS "Installing: ${prefix}/${QN_ENTRY_DIR}/${name}")
