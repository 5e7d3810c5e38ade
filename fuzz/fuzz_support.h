// What the fuzz targets share: an assertion that stays on in every build,
// the hooks through which the replay program feeds a target seeds made
// from whole programs, and a private HOME for the library's work files.
#ifndef NSEQ_FUZZ_FUZZ_SUPPORT_H
#define NSEQ_FUZZ_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Aborts, naming the broken property, whether or not NDEBUG is set: the
// fuzzer and the replay test both see a crash.
#define FUZZ_CHECK(condition, what)                                            \
  do {                                                                         \
    if (!(condition))                                                          \
      ::nseq_fuzz::fail(__FILE__, __LINE__, #condition, (what));               \
  } while (0)

namespace nseq_fuzz {

[[noreturn]] void fail(const char *file, int line, const char *condition,
                       std::string_view what);

// An input for this target that runs `program` in the target's `variant`-th
// way (the variants a target has are its own; any number is valid). Defined
// by each target; the replay program uses it for its generated seeds.
std::string frame(std::string_view program, unsigned variant);
// How many distinct variants frame() has.
unsigned frameVariants();

// Makes HOME a fresh private folder, once per process, removed at exit, so
// that the library's drive_c never touches the user's.
void usePrivateHome();

// The programs of the shared whole-program cases, with bare line feeds and
// with CR LF.
std::vector<std::string> tablePrograms();
// Writes every table program in every variant of the target into `folder`
// as seed files for a libFuzzer run. A libFuzzer binary does the same when
// its first argument is --write-seeds FOLDER.
void writeSeeds(const std::string &folder);

} // namespace nseq_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size);
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);

#endif
