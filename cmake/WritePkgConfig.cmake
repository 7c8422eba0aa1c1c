# Writes lumivane.pc for the prefix being installed to; run by cmake --install
# after the install rules have set the LUMIVANE_PC_* values of the build.
foreach(folder LIBDIR INCLUDEDIR)
  if(NOT IS_ABSOLUTE "${LUMIVANE_PC_${folder}}")
    set(LUMIVANE_PC_${folder} "\${prefix}/${LUMIVANE_PC_${folder}}")
  endif()
endforeach()
set(LUMIVANE_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
configure_file("${LUMIVANE_PC_TEMPLATE}" "${LUMIVANE_PC_OUTPUT}" @ONLY)
