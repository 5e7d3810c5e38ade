# Fault injection. The library's sources are built again into the test with
# the test-only allocation hook (NSEQ_ALLOC_HOOK, tests/support/alloc_hook.cpp),
# so that out of memory can be made to happen; libnseq.so has none of it.
add_executable(fault_test fault_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/alloc_hook.cpp ${NSEQ_INTERFACE_SOURCES})
target_compile_definitions(fault_test PRIVATE NSEQ_ALLOC_HOOK)
target_link_libraries(fault_test PRIVATE nseq_test_support ${NSEQ_GTEST_LIBS})
add_test(NAME fault_test COMMAND fault_test)

# The tool run into failures: signals, limits, an output that fills up.
add_executable(tool_fault_test tool_fault_test.cpp)
target_link_libraries(tool_fault_test PRIVATE nseq_test_support
  ${NSEQ_GTEST_LIBS})
target_compile_definitions(tool_fault_test PRIVATE
  NSEQ_TOOL="$<TARGET_FILE:nseq_tool>")
add_dependencies(tool_fault_test nseq_tool)
add_test(NAME tool_fault_test COMMAND tool_fault_test)
