# Tests of the nseq tool beyond cli_test: its options and nseq check, run
# in process against the tool's own sources. Real programs are read from
# the shared corpus beside the source tree when it is there.

add_executable(options_test options_test.cpp)
target_link_libraries(options_test PRIVATE nseq_cli_core nseq_test_support
  ${NSEQ_GTEST_LIBS})
# The page's option fields are checked against the option table.
target_compile_definitions(options_test PRIVATE
  NSEQ_PAGE="${PROJECT_SOURCE_DIR}/web/page.html")
add_test(NAME options_test COMMAND options_test)

# The job over bytes in memory, its promise, and the tool's streaming path
# against it.
add_executable(job_test job_test.cpp)
target_link_libraries(job_test PRIVATE nseq_cli_core nseq_test_support
  ${NSEQ_GTEST_LIBS})
add_test(NAME job_test COMMAND job_test)

add_executable(check_test check_test.cpp)
target_link_libraries(check_test PRIVATE nseq_cli_core nseq_test_support
  ${NSEQ_GTEST_LIBS})
add_test(NAME check_test COMMAND check_test)

# cli_test compares the options of --help with the man page.
target_compile_definitions(cli_test PRIVATE
  NSEQ_MAN_PAGE="${PROJECT_SOURCE_DIR}/cli/nseq.1")

# The fast paths of the core that the tool's speed rests on, against the
# plain ones.
add_executable(label_table_test label_table_test.cpp)
target_link_libraries(label_table_test PRIVATE nseq_test_support
  ${NSEQ_GTEST_LIBS})
add_test(NAME label_table_test COMMAND label_table_test)

# cmake --install puts the library, its headers, the tool and its man page
# where they belong.
include(GNUInstallDirs)
add_test(NAME install_layout COMMAND sh -c
  "prefix=$(mktemp -d) && trap 'rm -rf \"$prefix\"' EXIT && \
   '${CMAKE_COMMAND}' --install '${PROJECT_BINARY_DIR}' --prefix \"$prefix\" \
     > /dev/null && \
   test -x \"$prefix/${CMAKE_INSTALL_BINDIR}/nseq\" && \
   test -f \"$prefix/${CMAKE_INSTALL_MANDIR}/man1/nseq.1\" && \
   test -f \"$prefix/${CMAKE_INSTALL_LIBDIR}/libnseq.so\" && \
   test -f \"$prefix/${CMAKE_INSTALL_INCLUDEDIR}/nseq/exports.h\"")
