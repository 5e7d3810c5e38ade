// nseq check: finds the jumps that nseq cannot keep working, the way its
// first pass and its keep check see a program. A block carries a number
// when its line begins with "N" (the digits that follow, as text); a jump
// names one by the number text behind its word.
#ifndef NSEQ_CLI_CHECK_H
#define NSEQ_CLI_CHECK_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace nseq {
namespace cli {

enum class FindingKind {
  missing,        // no block carries the number
  leadingZeros,   // ... but one carries the same value, written otherwise
  blockDelete,    // ... but a block-delete line "/N.." does
  ambiguous,      // more than one block carries it
  computed,       // warning: "GOTO#1", "GOTO[...]", "M97 P#1"
  noNumber,       // warning: "GOTO" followed by no number ("GOTO NEND")
  laterGoto,      // warning: a second "GOTO" of a line, not kept for
};

struct Finding {
  std::uint64_t line;  // 1-based, as the text-mode reader splits lines
  std::size_t column;  // 0-based byte position of the jump in its line
  FindingKind kind;
  std::string jump;    // the jump as shown: "GOTO50", "G71 P45"
  std::string message; // the text after "FILE:LINE: "
  bool isError() const;
};

// Feed every line of the program to firstPass(), then every line again to
// secondPass(), then take the findings in the order of the text.
class Checker {
public:
  explicit Checker(unsigned targets);
  ~Checker();
  Checker(const Checker &) = delete;
  Checker &operator=(const Checker &) = delete;

  void firstPass(std::string_view line);
  void secondPass(std::string_view line);
  std::vector<Finding> findings();

private:
  struct State;
  std::unique_ptr<State> state_;
};

// Both passes over a text in memory. Throws std::bad_alloc.
std::vector<Finding> checkText(std::string_view text, unsigned targets);

} // namespace cli
} // namespace nseq

#endif
