# Installs the program like any desktop program, with GNUInstallDirs paths: the executable, its
# desktop entry, hicolor icons, AppStream metadata, the manual page and the package's documents.
# Included from app/ once the quillnest target exists.
set(QN_RESOURCES ${PROJECT_SOURCE_DIR}/resources)

install(TARGETS quillnest RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The entry names the installed executable by its full path, so it works without the prefix's
# bin folder on PATH (~/.local/bin is not always there).
install(CODE "set(QN_ENTRY_SOURCE \"${QN_RESOURCES}/${QN_APP_ID}.desktop\")
set(QN_ENTRY_DIR \"${CMAKE_INSTALL_DATADIR}/applications\")
set(QN_BIN_DIR \"${CMAKE_INSTALL_BINDIR}\")")
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/InstallDesktopEntry.cmake)

foreach(size 16 22 24 32 48 64 128 256)
  install(FILES ${QN_RESOURCES}/icons/${size}x${size}/quillnest.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${QN_RESOURCES}/icons/scalable/quillnest.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${QN_RESOURCES}/${QN_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Compressed without a time stamp, so the package is the same from build to build.
set(QN_GZIPPED ${CMAKE_CURRENT_BINARY_DIR}/quillnest.1.gz ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
add_custom_command(
  OUTPUT ${QN_GZIPPED}
  COMMAND gzip -9n -c ${QN_RESOURCES}/quillnest.1 > ${CMAKE_CURRENT_BINARY_DIR}/quillnest.1.gz
  COMMAND gzip -9n -c ${QN_RESOURCES}/debian/changelog > ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
  DEPENDS ${QN_RESOURCES}/quillnest.1 ${QN_RESOURCES}/debian/changelog
  VERBATIM)
add_custom_target(quillnest_documents ALL DEPENDS ${QN_GZIPPED})
add_dependencies(quillnest quillnest_documents)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/quillnest.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz ${QN_RESOURCES}/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
