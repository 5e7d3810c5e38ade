// nseq check: the jumps of a program that find no block, or more than one,
// as a control searches them, and the jumps nobody can follow. Under the
// machine rules a GOTO, an M96/M97 P and a cycle's P/Q search their own
// program (from one O, ":" or "<" line to the next); an M99 P and an M98 Q
// a block of another program, anywhere in the file. Blocks are found by the
// value of their number ("N0100" is N100) or by their sequence name. Under
// the library's rules the file is one program, every jump counts, comments
// included, and a block-delete line is no carrier. One pass; memory grows
// with the numbers of the text, not with its lines.
#ifndef NSEQ_INTERFACE_RUN_CHECK_H
#define NSEQ_INTERFACE_RUN_CHECK_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rules/block_head.h"
#include "rules/controls.h"
#include "rules/targets.h"

namespace nseq {

enum class FindingKind {
  missing,     // no block of the jump's program carries the number
  blockDelete, // library rules: ... but a block-delete line "/N.." does
  ambiguous,   // more than one block of the program carries it
  elsewhere,   // warning: M99 P / M98 Q names no block of this file
  computed,    // warning: "GOTO#1", "GOTO[...]", "M97 P#1"
  noNumber,    // warning: "GOTO" followed by no number or name
  laterGoto,   // warning, library rules: a second "GOTO" of a line
  refusal,     // warning: add and del will refuse (computed jumps)
  control,     // --control: a number the control does not take (range,
               // repeated or descending where it needs them once, ascending)
  twoNumbers,  // warning, --control: two numbers at a block's head
};

struct Finding {
  std::uint64_t line; // 1-based, as the text-mode reader splits lines
  std::size_t column; // 0-based byte position of the jump in its line
  FindingKind kind;
  std::string jump;    // the jump as shown: "GOTO50", "G71 P45"; may be
                       // empty (the refusal summary)
  std::string what;    // the text after "JUMP: "
  std::string message; // the text after "FILE:LINE: ": "warning: " for a
                       // warning, then "JUMP: " when there is a jump
  bool isError() const;
};

struct CheckOptions {
  RuleSet rules = RuleSet::machine;
  unsigned targets = targetAll;
  // The control the program is for: its readings, and its limits checked
  // too. Null: every control's constructs.
  const Control *control = nullptr;
};

// Feed every line of a file in order, then take the findings, in the order
// of the text (the refusal summary last).
class Checker {
public:
  explicit Checker(const CheckOptions &options);
  ~Checker();
  Checker(const Checker &) = delete;
  Checker &operator=(const Checker &) = delete;

  // A whole line, with or without its line feed. Throws std::bad_alloc.
  void feed(std::string_view line);
  // A run of whole lines (the last may lack its line feed; CR LF as in the
  // text, as TextReader::nextBlock() gives them): what feed() of each line
  // does. Returns the count of its lines. Throws std::bad_alloc.
  std::uint64_t feedBlock(std::string_view block);
  std::vector<Finding> findings();

private:
  struct State;
  std::unique_ptr<State> state_;
};

// The whole check over a text in memory, lines as the text-mode reader
// splits them (the text ends at 0x1A). Throws std::bad_alloc.
std::vector<Finding> checkText(std::string_view text,
                               const CheckOptions &options);

} // namespace nseq

#endif
