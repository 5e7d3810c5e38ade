# The Windows release: one zip with the tool, the DLL, its header, the
# README, the man page as text, the example host and the Send-to helper.
#   cmake --build build-win32 --target package    (or cpack -G ZIP there)
find_program(NSEQ_GROFF groff)
if(NOT NSEQ_GROFF)
  message(FATAL_ERROR "groff is needed for the man page of the release zip "
                      "(scripts/install-deps.sh installs it)")
endif()
set(NSEQ_MAN_TEXT ${PROJECT_BINARY_DIR}/nseq.txt)
add_custom_command(OUTPUT ${NSEQ_MAN_TEXT}
  COMMAND ${CMAKE_COMMAND} -DGROFF=${NSEQ_GROFF}
    -DPAGE=${PROJECT_SOURCE_DIR}/cli/nseq.1 -DTEXT=${NSEQ_MAN_TEXT}
    -P ${PROJECT_SOURCE_DIR}/cmake/man-text.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/cli/nseq.1
    ${PROJECT_SOURCE_DIR}/cmake/man-text.cmake)
add_custom_target(nseq_man_text ALL DEPENDS ${NSEQ_MAN_TEXT})

install(FILES ${NSEQ_MAN_TEXT} README.md DESTINATION .)
# The example host beside the DLL it loads; nseq.def makes an import
# library for other compilers.
install(TARGETS win32_host RUNTIME DESTINATION .)
install(FILES interface/nseq.def DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES examples/win32_host.c examples/sample.nc
  examples/nseq-sendto.cmd DESTINATION examples)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME nseq)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME nseq-${PROJECT_VERSION}-win32)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)

if(NSEQ_BUILD_TESTS)
  # The zip holds what the README says it holds.
  add_test(NAME release_zip COMMAND ${CMAKE_COMMAND}
    -DCPACK=${CMAKE_CPACK_COMMAND} -DBUILD=${PROJECT_BINARY_DIR}
    -DZIP=nseq-${PROJECT_VERSION}-win32
    -P ${PROJECT_SOURCE_DIR}/cmake/check-package.cmake)
endif()
