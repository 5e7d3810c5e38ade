/*
 * Reads whole files as bytes and lists the corpus programs in a fixed order; a missing file or
 * folder gives an empty result.
 */
#include "tests/support/test_files.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace nseq_test {

std::string slurp(const std::filesystem::path &path) {
  // Binary mode, because text mode on Windows turns CR LF into LF and stops at a 0x1A byte.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

const char *corpusDir() { return NSEQ_CORPUS_DIR; }

// The corpus folder and its siblings "real-2", "real-3", ... (programs of
// other controls), where they are.
std::vector<std::filesystem::path> corpusFiles() {
  std::vector<std::filesystem::path> folders{corpusDir()};
  std::error_code ec;
  const std::filesystem::path base(corpusDir());
  for (const auto &entry :
       std::filesystem::directory_iterator(base.parent_path(), ec)) {
    const std::string name = entry.path().filename().string();
    // Finding the name at position 0 is a prefix test: "real-2" passes, "realm" does not.
    if (entry.is_directory() &&
        name.rfind(base.filename().string() + "-", 0) == 0)
      folders.push_back(entry.path());
  }
  std::vector<std::filesystem::path> files;
  for (const auto &folder : folders)
    for (const auto &entry : std::filesystem::directory_iterator(folder, ec))
      if (entry.is_regular_file())
        files.push_back(entry.path());
  // Directory iteration has no specified order.
  std::sort(files.begin(), files.end());
  return files;
}

} // namespace nseq_test
