# qn_wayland_protocol_library(TARGET DIR PROTOCOL...): a static library of the C glue that
# wayland-scanner makes from our own protocol descriptions DIR/PROTOCOL.xml (wire interfaces only).
# The glue is C and is built apart, so that the project's C++ warnings stay strict; its headers sit
# in a system folder, outside our warnings and checks.
find_package(PkgConfig REQUIRED)
pkg_check_modules(WAYLAND_CLIENT REQUIRED IMPORTED_TARGET wayland-client)
find_program(WAYLAND_SCANNER wayland-scanner REQUIRED)
# Languages are enabled for a directory, not inside a function.
enable_language(C)

function(qn_wayland_protocol_library target dir)
  set(generated "")
  foreach(protocol ${ARGN})
    set(xml ${dir}/${protocol}.xml)
    set(header ${CMAKE_CURRENT_BINARY_DIR}/${protocol}-client-protocol.h)
    set(code ${CMAKE_CURRENT_BINARY_DIR}/${protocol}-protocol.c)
    add_custom_command(OUTPUT ${header} COMMAND ${WAYLAND_SCANNER} client-header ${xml} ${header}
                       DEPENDS ${xml} VERBATIM)
    add_custom_command(OUTPUT ${code} COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${code}
                       DEPENDS ${xml} VERBATIM)
    list(APPEND generated ${header} ${code})
  endforeach()
  add_library(${target} STATIC ${generated})
  # The project's options are for C++ (some of them are unknown to the C compiler).
  set_property(TARGET ${target} PROPERTY COMPILE_OPTIONS "")
  target_include_directories(${target} SYSTEM PUBLIC ${CMAKE_CURRENT_BINARY_DIR})
  target_link_libraries(${target} PUBLIC PkgConfig::WAYLAND_CLIENT)
endfunction()
