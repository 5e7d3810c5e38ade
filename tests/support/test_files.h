// Files for the tests: a whole file as bytes, and the real part programs of
// the shared corpus beside the source tree (none when it is not there).
#ifndef NSEQ_TESTS_TEST_FILES_H
#define NSEQ_TESTS_TEST_FILES_H

#include <filesystem>
#include <string>
#include <vector>

namespace nseq_test {

// The bytes of a file; empty when it cannot be read.
std::string slurp(const std::filesystem::path &path);

// Where the corpus is looked for, and its files (with those of its sibling
// folders real-2, real-3, ...) in name order.
const char *corpusDir();
std::vector<std::filesystem::path> corpusFiles();

} // namespace nseq_test

#endif
