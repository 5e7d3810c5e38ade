// The shared part of the fuzz targets: the always-on assertion, the private
// HOME and small text helpers.
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <unistd.h>

#include "interface/run/run.h"
#include "interface/run/textio.h"
#include "tests/support/case_tables.h"

namespace nseq_fuzz {

// Reports broken properties, gives the process a temporary HOME, and turns the shared program
// cases into seed files. The seed path runs from tablePrograms through the linked target's own
// frame and frameVariants to disk, so each target gets seeds in its own input layout.
void fail(const char *file, int line, const char *condition,
          std::string_view what) {
  std::fprintf(stderr, "%s:%d: property broken: %s\n  %.*s\n", file, line,
               condition, static_cast<int>(what.size()), what.data());
  std::fflush(stderr);
  std::abort();
}

namespace {

std::string privateHome;

void removePrivateHome() {
  // The error_code overload reports failure without throwing; an exception leaving an atexit
  // handler would end in std::terminate.
  std::error_code ignored;
  if (!privateHome.empty())
    std::filesystem::remove_all(privateHome, ignored);
}

} // namespace

void usePrivateHome() {
  if (!privateHome.empty())
    return;
  // A writable array, because mkdtemp replaces the X's in place.
  char pattern[] = "/tmp/nseq-fuzz-XXXXXX";
  if (!mkdtemp(pattern)) {
    std::perror("nseq fuzz: mkdtemp");
    std::abort();
  }
  privateHome = pattern;
  setenv("HOME", pattern, 1);
  // Registered after privateHome was constructed, so the handler runs before that string is
  // destroyed.
  std::atexit(removePrivateHome);
}

std::vector<std::string> tablePrograms() {
  std::vector<std::string> programs;
  for (const auto &c : nseq_test::programCases()) {
    programs.push_back(c.in);
    // Case k fills entries 2k and 2k+1, so table-3-0 is case 1 with CR LF in variant 0.
    programs.push_back(nseq_test::withCrLf(c.in));
  }
  return programs;
}

void writeSeeds(const std::string &folder) {
  std::filesystem::create_directories(folder);
  std::vector<std::string> programs = tablePrograms();
  for (std::size_t i = 0; i < programs.size(); ++i)
    for (unsigned v = 0; v < frameVariants(); ++v) {
      std::filesystem::path file =
          std::filesystem::path(folder) /
          ("table-" + std::to_string(i) + "-" + std::to_string(v));
      std::ofstream(file, std::ios::binary) << frame(programs[i], v);
    }
}

} // namespace nseq_fuzz

// libFuzzer calls this before it reads its own flags.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  if (*argc == 3 && std::strcmp((*argv)[1], "--write-seeds") == 0) {
    nseq_fuzz::writeSeeds((*argv)[2]);
    // Exits here so that no fuzzing run starts.
    std::exit(0);
  }
  return 0;
}
