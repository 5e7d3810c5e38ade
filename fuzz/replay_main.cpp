// Runs a fuzz target without libFuzzer: over files and folders of saved
// inputs, over the shared whole-program cases in each of the target's
// variants, and over pathological programs made here rather than kept in
// the repository (a 1 MB line, 100,000 labels), and over whole programs in
// a folder (the shared corpus of real programs) in each variant. Also
// writes the case seeds as files, for a libFuzzer run to start from.
//
//   replay [--tables] [--generated] [--programs DIR] [--write-seeds DIR]
//          [FILE|DIR]...
//
// Exits 77 (skipped) when the folder of --programs is missing.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz_support.h"

namespace fs = std::filesystem;

namespace {

std::size_t replayed = 0;

void runOne(const std::string &input) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(input.data()),
                         input.size());
  ++replayed;
}

// Programs too large to keep as files.
std::vector<std::string> generatedPrograms() {
  std::vector<std::string> programs;

  // One line of a megabyte, with a label at its end, and one of a megabyte
  // of bytes above 0x7F without a line end.
  std::string longLine =
      "N10 G01 X1 (" + std::string(1 << 20, 'A') + " GOTO7)\nN7 G00\nN20 G01\n";
  programs.push_back(longLine);
  std::string high;
  for (std::size_t i = 0; i < (1u << 20); ++i)
    high += static_cast<char>(0x80 + i % 0x80);
  programs.push_back("N5 " + high);

  // 100,000 labels: 1..100,000 named by jumps, so the first fresh number
  // climbs over all of them, then blocks that carry each label.
  std::string labels;
  for (int i = 1; i <= 100000; ++i)
    labels += "IF [#1 EQ 1] GOTO" + std::to_string(i) + "\r\n";
  for (int i = 1; i <= 100000; i += 97)
    labels += "N" + std::to_string(i) + " G01 X" + std::to_string(i) + "\r\n";
  programs.push_back(labels);
  return programs;
}

std::string readFile(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

std::vector<fs::path> filesIn(const fs::path &folder) {
  std::vector<fs::path> files;
  for (const auto &entry : fs::directory_iterator(folder))
    if (entry.is_regular_file())
      files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

void replayPath(const fs::path &path) {
  std::error_code error;
  if (fs::is_directory(path, error)) {
    for (const fs::path &file : filesIn(path))
      replayPath(file);
    return;
  }
  if (!fs::is_regular_file(path, error)) {
    std::fprintf(stderr, "replay: %s: no such file or folder\n", path.c_str());
    std::exit(2);
  }
  runOne(readFile(path));
}

} // namespace

int main(int argc, char **argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string &a = args[i];
    if (a == "--tables") {
      for (const std::string &program : nseq_fuzz::tablePrograms())
        for (unsigned v = 0; v < nseq_fuzz::frameVariants(); ++v)
          runOne(nseq_fuzz::frame(program, v));
    } else if (a == "--generated") {
      for (const std::string &program : generatedPrograms())
        for (unsigned v = 0; v < nseq_fuzz::frameVariants(); ++v)
          runOne(nseq_fuzz::frame(program, v));
    } else if (a == "--programs" && i + 1 < args.size()) {
      const fs::path folder = args[++i];
      std::error_code error;
      if (!fs::is_directory(folder, error)) {
        std::printf("replay: no folder %s: skipped\n", folder.c_str());
        return 77;
      }
      for (const fs::path &file : filesIn(folder)) {
        const std::string program = readFile(file);
        for (unsigned v = 0; v < nseq_fuzz::frameVariants(); ++v)
          runOne(nseq_fuzz::frame(program, v));
      }
    } else if (a == "--write-seeds" && i + 1 < args.size()) {
      nseq_fuzz::writeSeeds(args[++i]);
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "usage: replay [--tables] [--generated] "
                           "[--programs DIR] [--write-seeds DIR] "
                           "[FILE|DIR]...\n");
      return 2;
    } else {
      replayPath(a);
    }
  }
  std::printf("replayed %zu inputs\n", replayed);
  return 0;
}
