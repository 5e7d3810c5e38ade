# nseq_version_resource(TARGET FILE DESCRIPTION): a version resource for a
# Windows target (FileVersion and ProductVersion are the project's), so that
# Explorer's Properties show which nseq it is.
enable_language(RC)
function(nseq_version_resource target file description)
  set(NSEQ_RC_FILE ${file})
  set(NSEQ_RC_DESCRIPTION ${description})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(NSEQ_RC_TYPE VFT_APP)
  else()
    set(NSEQ_RC_TYPE VFT_DLL)
  endif()
  set(NSEQ_RC_VERSION
    "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
  set(rc ${PROJECT_BINARY_DIR}/version-${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
