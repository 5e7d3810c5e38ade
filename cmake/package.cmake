# The Windows release: one zip with the tool, the Send-to helper, the page,
# the machinists' README.txt and the licence (both CR LF), the man page as
# text, and for programmers the DLL, its header, the import library, the
# example host and the developers' README.
#   scripts/package.sh    (or cmake --build build-win32 --target package)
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

# The page, built by scripts/build-web.sh with emscripten.
find_program(NSEQ_EMCC emcc)
find_program(NSEQ_NODE node)
if(NSEQ_EMCC AND NSEQ_NODE)
  set(NSEQ_PAGE ${PROJECT_BINARY_DIR}/web/nseq.html)
  file(GLOB NSEQ_PAGE_SOURCES CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/web/*.* ${PROJECT_SOURCE_DIR}/rules/*.*
    ${PROJECT_SOURCE_DIR}/interface/run/*.*)
  add_custom_command(OUTPUT ${NSEQ_PAGE}
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/build-web.sh
      ${PROJECT_BINARY_DIR}/web
    DEPENDS ${NSEQ_PAGE_SOURCES} ${PROJECT_SOURCE_DIR}/scripts/build-web.sh
    COMMENT "Building nseq.html")
  add_custom_target(nseq_page ALL DEPENDS ${NSEQ_PAGE})
  install(FILES ${NSEQ_PAGE} DESTINATION .)
else()
  message(STATUS "emcc or node not found: no release zip, which holds "
                 "nseq.html (scripts/install-deps.sh installs them)")
  install(CODE "message(FATAL_ERROR \"the release zip needs nseq.html, and "
                "emcc or node was not found\")")
endif()

# What Notepad shows as it should: CR LF.
set(NSEQ_LICENSE_TEXT ${PROJECT_BINARY_DIR}/LICENSE.txt)
configure_file(LICENSE ${NSEQ_LICENSE_TEXT} @ONLY NEWLINE_STYLE CRLF)
install(FILES ${NSEQ_MAN_TEXT} ${NSEQ_LICENSE_TEXT} README.md DESTINATION .)
install(FILES docs/README-windows.txt DESTINATION . RENAME README.txt)
# Beside nseq.exe, which it runs.
install(FILES examples/nseq-sendto.cmd DESTINATION .)
# The example host beside the DLL it loads; nseq.def makes an import
# library for other compilers.
install(TARGETS win32_host RUNTIME DESTINATION .)
install(FILES interface/nseq.def DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES examples/win32_host.c examples/sample.nc DESTINATION examples)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME nseq)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME nseq-${PROJECT_VERSION}-win32)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)

if(NSEQ_BUILD_TESTS AND NSEQ_PAGE)
  # The zip holds what the README says it holds.
  add_test(NAME release_zip COMMAND ${CMAKE_COMMAND}
    -DCPACK=${CMAKE_CPACK_COMMAND} -DBUILD=${PROJECT_BINARY_DIR}
    -DZIP=nseq-${PROJECT_VERSION}-win32
    -P ${PROJECT_SOURCE_DIR}/cmake/check-package.cmake)
endif()
