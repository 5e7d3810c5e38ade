# Real part programs through the core, the library and the tool, read at
# run time from the shared corpus beside the source tree (skipped when it
# is not there).
add_executable(corpus_test corpus_test.cpp)
target_link_libraries(corpus_test PRIVATE nseq nseq_test_support
  ${NSEQ_GTEST_LIBS})
target_compile_definitions(corpus_test PRIVATE
  NSEQ_TOOL="$<TARGET_FILE:nseq_tool>")
add_dependencies(corpus_test nseq_tool)
add_test(NAME corpus_test COMMAND corpus_test)
