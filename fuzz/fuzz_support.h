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
#define FUZZ_CHECK(condition, what)                                           \
  do {                                                                        \
    if (!(condition))                                                         \
      ::nseq_fuzz::fail(__FILE__, __LINE__, #condition, (what));              \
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

// "a\nb" -> "a\r\nb": what a CR LF writer makes of bare line feeds.
std::string withCrLf(std::string_view text);

// The lines of `text` as the text-mode reader splits them.
std::vector<std::string> linesOf(std::string_view text);

} // namespace nseq_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size);

#endif
