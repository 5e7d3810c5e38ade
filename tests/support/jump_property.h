// The promise of the tool's add and del under the machine rules, as a
// check of one result against its input: every jump of the input (by the
// value of its number or by its name, within its own program, or anywhere
// in the file for M99 P / M98 Q) lands on the same block of the output as
// of the input, no block carries two numbers that did not before, and skip
// levels, headers, comments and program lines are as they were.
#ifndef NSEQ_TESTS_JUMP_PROPERTY_H
#define NSEQ_TESTS_JUMP_PROPERTY_H

#include <cstdint>
#include <string>
#include <string_view>

namespace nseq_test {

struct JumpPromise {
  // Computed jumps were let through (--keep-numbered): every block that
  // carries a number must carry the same value afterwards.
  bool numbersKept = false;
  // --force: computed jumps are the user's; only the plain ones count.
  bool forced = false;
  // The constructs the job read (--control, --targets), and a control's
  // reading of M99 P and of G70/G71 Q.
  unsigned targets = ~0u;
  bool m99OwnProgram = false;
  bool oWordSubroutines = false;
};

// Empty when `out` keeps the promise for `in` (both as the tool reads and
// writes them, any line ends), otherwise what broke, with the line.
std::string checkJumpPromise(std::string_view in, std::string_view out,
                             const JumpPromise &promise = {});

// The promise of add --rewrite, for a result the tool wrote: (a) the
// blocks it numbered carry exactly start, start+step, ... in each program,
// (b) every literal jump of the input names, by value, the block it named
// before (a jump the job left as it is, `left`, the same number), and (c)
// no byte changed but the blocks' numbers and the jumps' digits. Empty, or
// what broke, with the line.
std::string checkRewritePromise(std::string_view in, std::string_view out,
                                std::int64_t start, std::int64_t step,
                                const JumpPromise &promise = {});

} // namespace nseq_test

#endif
