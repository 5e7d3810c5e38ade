# Real part programs through the core, the library and the tool, read at
# run time from the shared corpus beside the source tree (skipped when it
# is not there).
if(NOT DEFINED NSEQ_CORPUS_DIR)
  set(NSEQ_CORPUS_DIR "${PROJECT_SOURCE_DIR}/../shared/corpus/real")
endif()

add_executable(corpus_test corpus_test.cpp)
target_link_libraries(corpus_test PRIVATE nseq nseq_test_support
  ${NSEQ_GTEST_LIBS})
target_compile_definitions(corpus_test PRIVATE
  NSEQ_CORPUS_DIR="${NSEQ_CORPUS_DIR}" NSEQ_TOOL="$<TARGET_FILE:nseq_tool>")
add_dependencies(corpus_test nseq_tool)
add_test(NAME corpus_test COMMAND corpus_test)
