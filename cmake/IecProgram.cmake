# Programs are installed under bin/ and find the station libraries installed
# with them in the same prefix by a run path relative to themselves, so they
# start from any prefix without a library path in the environment.
file(RELATIVE_PATH IEC_BIN_TO_LIB "/${CMAKE_INSTALL_BINDIR}" "/${CMAKE_INSTALL_LIBDIR}")

function(iec_install_program name)
  set_target_properties(${name} PROPERTIES INSTALL_RPATH "$ORIGIN/${IEC_BIN_TO_LIB}")
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()
