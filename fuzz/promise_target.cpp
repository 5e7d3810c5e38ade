// Fuzz target: the tool's promise over programs built from every control's
// constructs. For each program and option set, add or del either refuses,
// or writes a program in which every jump lands on the block it landed on
// before (by value, name or label, in its program, on its side); with
// --rewrite, on a clean grid, each jump rewritten to its block's number.
//
// Input layout: byte 0 picks the option set; bit 0 of byte 1 says whether
// the rest is a program as it stands (0) or pairs of bytes that each pick a
// line from the table of constructs and the number in it (1).
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "interface/run/job.h"
#include "support/jump_property.h"

namespace {

using Values = std::vector<std::pair<const char *, const char *>>;

const std::vector<std::pair<nseq::Operation, Values>> optionSets = {
    {nseq::Operation::add, {}},
    {nseq::Operation::add, {{"step", "10"}}},
    {nseq::Operation::add, {{"start", "100"}, {"step", "5"}, {"width", "4"}}},
    {nseq::Operation::del, {}},
    {nseq::Operation::add, {{"keep-numbered", ""}}},
    {nseq::Operation::add, {{"only-numbered", ""}}},
    {nseq::Operation::add, {{"control", "fanuc"}, {"step", "10"}}},
    {nseq::Operation::add, {{"control", "haas"}}},
    {nseq::Operation::add, {{"control", "sinumerik8xx"}}},
    {nseq::Operation::add, {{"control", "isg"}, {"step", "10"}}},
    {nseq::Operation::del, {{"control", "siemens"}}},
    {nseq::Operation::add, {{"force", ""}}},
    {nseq::Operation::add, {{"rewrite", ""}}},
    {nseq::Operation::add, {{"rewrite", ""}, {"step", "10"}, {"width", "4"}}},
    {nseq::Operation::add, {{"rewrite", ""}, {"control", "fanuc"}}},
    {nseq::Operation::add, {{"rewrite", ""}, {"control", "isg"}}},
};

// Lines of every control, each with up to two numbers.
const char *const pieces[] = {
    "N%d G01 X1\n",
    "  n%d g00\n",
    "/2 N%d M01\n",
    "GOTO%d\n",
    "IF [#1 GT 2] GOTO 0%d\n",
    "GOTO N%d\n",
    "G71 P%d Q%d\n",
    "M97 P%d\n",
    "M99 P%d\n",
    "M98 P1 Q%d\n",
    "O%d\n",
    "(GOTO %d)\n",
    "G65 H80 P%d\n",
    "G65 H8%d P%d\n",
    "M98 H%d\n",
    "@100 K-%d\n",
    "@136 R1 K3 K%d\n",
    "@111 R1 K%d K%d\n",
    "K%d K%d\n",
    "IF [VC1 LT 3] N%d\n",
    "(RPT N%d,N%d) N3\n",
    "(GOTO N%d)\n",
    "$GOTO N%d\n",
    "N%d: X1\n",
    "[LABEL%d] X0\n",
    "$GOTO [LABEL%d]\n",
    "L SEQUENCE N%d N%d\n",
    "G20 L%d\n",
    "(START) N%d G00\n",
    "N%d MARKE%d:\n",
    "GOTOB MARKE%d\n",
    "GOTOF MARKE%d\n",
    "N99999999 %%PART G71 *\n",
    "G73 X1. Z-2. R1. Q%d P%d\n",
    "GOTO#%d\n",
    "NLOOP G00\n",
    "GOTO NLOOP\n",
    "\n",
    "%%\n",
    ":0%d\n",
    "N%d N%d G01\n",
    "N%d\n",
};
constexpr std::size_t pieceCount = sizeof pieces / sizeof pieces[0];

std::string built(std::string_view picks) {
  std::string program;
  char line[64];
  for (std::size_t i = 0; i + 1 < picks.size(); i += 2) {
    const unsigned pick = static_cast<unsigned char>(picks[i]) % pieceCount;
    const int n = 1 + static_cast<unsigned char>(picks[i + 1]) % 40;
    std::snprintf(line, sizeof line, pieces[pick], n, n % 7 + 1);
    program += line;
  }
  return program;
}

} // namespace

namespace nseq_fuzz {

unsigned frameVariants() { return static_cast<unsigned>(optionSets.size()); }

std::string frame(std::string_view program, unsigned variant) {
  std::string input(1, static_cast<char>(variant % frameVariants()));
  input += '\0';
  input += program;
  return input;
}

} // namespace nseq_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  if (size < 2)
    return 0;
  const std::string_view bytes(reinterpret_cast<const char *>(data), size);
  const auto &set =
      optionSets[static_cast<unsigned char>(bytes[0]) % optionSets.size()];
  const std::string program =
      (bytes[1] & 1) ? built(bytes.substr(2)) : std::string(bytes.substr(2));
  // The promise is checked by brute force: a program of many jumps and
  // many blocks is left to the other targets.
  if (program.size() > (64u << 10))
    return 0;
  nseq::JobOptions options;
  options.op = set.first;
  std::string error;
  for (const auto &v : set.second)
    FUZZ_CHECK(nseq::setJobOption(options, v.first, v.second, error), error);
  FUZZ_CHECK(nseq::finishJobOptions(options, error), error);
  const nseq::JobResult result = nseq::runJob(options, program, "p");
  if (result.exit != 0) {
    FUZZ_CHECK(result.exit == 1 && result.output.empty(),
               "a failed job wrote output or was no refusal");
    return 0;
  }
  nseq_test::JumpPromise promise;
  promise.numbersKept = options.keepNumbered;
  promise.forced = options.force;
  promise.targets = options.targets;
  if (options.control) {
    promise.m99OwnProgram = options.control->m99OwnProgram;
    promise.oWordSubroutines = options.control->oWordSubroutines;
  }
  const std::string broken =
      options.rewrite
          ? nseq_test::checkRewritePromise(program, result.output,
                                           options.numbering.start,
                                           options.numbering.step, promise)
          : nseq_test::checkJumpPromise(program, result.output, promise);
  FUZZ_CHECK(broken.empty(), broken + "\n-- program:\n" +
                                 program.substr(0, 2048) + "\n-- output:\n" +
                                 result.output.substr(0, 2048));
  return 0;
}
