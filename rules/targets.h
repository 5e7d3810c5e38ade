// Which block numbers a line names: the jump words ("GOTO") and the target
// words whose P or Q word names a block (M96..M99, the cycles G70..G73).
// Two readings: the library's (capital letters, the first "GOTO" of a line)
// and the machine rules' (any letter case, every jump, comments and
// computed jumps told apart), which the tool's first pass and check use.
#ifndef NSEQ_RULES_TARGETS_H
#define NSEQ_RULES_TARGETS_H

#include <cstddef>
#include <string_view>

#include "rules/block_head.h"
#include "rules/labels.h"

namespace nseq {

// The constructs whose numbers name blocks, one bit each. A "GOTO" jump
// always counts; the others are chosen (--targets) or follow the control
// (rules/controls.h).
enum TargetWord : unsigned {
  targetGoto = 1u << 0, // GOTO n, IF [..] GOTO n, GOTOF/GOTOB/GOTOC n or
                        // LABEL, $GOTO N n or [LABEL], REPEAT LABEL
  targetM96 = 1u << 1,  // M96 P n
  targetM97 = 1u << 2,  // M97 P n
  targetM98 = 1u << 3,  // M98 Q n (another program), M98 H n (without P:
                        // this program; with P: the called one)
  targetM99 = 1u << 4,  // M99 P n
  targetG70 = 1u << 5,  // G70..G73 P n Q m: a lathe cycle's first and
  targetG71 = 1u << 6,  // last block
  targetG72 = 1u << 7,
  targetG73 = 1u << 8,
  targetG65 = 1u << 9,       // Macro A: G65 H80..H86 P n
  targetIf = 1u << 10,       // IF [..] N n, without GOTO
  targetAt = 1u << 11,       // @1xx ... K+-n: the last K word
  targetRpt = 1u << 12,      // (RPT N a, N b) and (GOTO N n): no comments
  targetSequence = 1u << 13, // L SEQUENCE N a N b
  targetG20 = 1u << 14,      // G20 L n
  targetAll = (1u << 15) - 1,
};
constexpr unsigned targetCycles = targetG70 | targetG71 | targetG72 | targetG73;

// The target words by name, "all" last: the one list that the scanner,
// check's messages and the option parser share.
struct TargetWordName {
  const char *name; // "GOTO", "M96", ..., "all"
  unsigned bits;
  const char *form; // what it looks like: "M97 P n"
};
extern const TargetWordName targetWordNames[];
extern const std::size_t targetWordCount; // entries of targetWordNames

// The name of one word bit ("M97"); "GOTO" for anything else.
const char *targetWordName(unsigned word);
// The bits of a name in any letter case ("m97", "All"); false when unknown.
bool targetWordBits(std::string_view name, unsigned &bits);

// ---- The library's reading -------------------------------------------

// The label of a "GOTO" whose four letters begin at `at`: the digits that
// follow, blanks between passed over. Empty when no digit follows the
// blanks ("GOTO #2", "GOTO[#1]").
std::string_view pickupNum(std::string_view line, std::size_t at);

// Adds the labels that one line names: the number of its first "GOTO", and
// for every other word chosen in `targets` that the line holds, the numbers
// of the line's "P" and/or "Q" words that are all digits.
void collectLineLabels(std::string_view line, unsigned targets,
                       LabelTableBuilder &labels);

// One block number that a line names, as collectLineLabels sees it.
struct LineTarget {
  unsigned word;           // the word that names it: targetGoto, targetM97...
  char letter;             // 0 for "GOTO", else the 'P' or 'Q' word
  std::size_t at;          // where "GOTO" or the P/Q letter stands
  std::string_view number; // the label text (empty for "GOTO #2")
  // A P/Q word whose value is a variable or an expression ("P#1", "P[...]"):
  // it names no label.
  bool computed;
};
using LineTargetVisitor = void (*)(const LineTarget &target, void *context);

// Calls `visit` for every label collectLineLabels adds for `line`, in the
// order of the line, and for every computed P/Q word beside them.
void forEachLineTarget(std::string_view line, unsigned targets,
                       LineTargetVisitor visit, void *context);

// Position of the first "GOTO" in `line`, or npos.
std::size_t findGoto(std::string_view line);

// ---- Jumps, under either rule set ------------------------------------

// Where the block a jump names is searched: in the jump's own program, or
// in another program (the return block of "M99 P", the start block of
// "M98 Q"), possibly in another file.
enum class JumpScope { ownProgram, otherProgram };

struct Jump {
  unsigned word;   // targetGoto, targetM97, ...
  char letter;     // 0 for a keyword (GOTO, IF, RPT, ...), else the letter
                   // of the word that holds the number (P, Q, H, K, L, N)
                   // as written
  std::size_t at;  // where "GOTO" or the letter stands
  std::size_t end; // just past the jump as written ("GOTO 10", "P#5")
  // The digits as written ("0100"; "10" of "GOTO N10"); empty for a name,
  // a label, a computed jump or a "GOTO" that no number follows.
  std::string_view number;
  std::string_view name; // a sequence name: "LOOP" of "GOTO NLOOP"
  // A label: "MARKE1" of "GOTOB MARKE1", "LABEL_1" of "$GOTO [LABEL_1]"
  // (a block "MARKE1:" or "[LABEL_1]" defines it).
  std::string_view label;
  bool computed;  // "GOTO#1", "GOTO[#1+2]", "P#5", "@100 R5": any block
  bool inComment; // within "(...)", or behind ";" or "//"
  JumpScope scope;
  // The direction in which the block is searched, GOTOB and GOTOF, the sign
  // of an @-code's K: -1 backwards, +1 forwards, 0 the control's own way.
  // A search on one side finds the nearest block there.
  int direction = 0;
  // A forward search that goes on from the top of the program when no
  // block after the jump carries the number: an @-code's K without a sign.
  bool wraps = false;
  // Read only to keep its number: too uncertain to check or rewrite (the
  // K words of an @111 case line that continues the line before).
  bool maybe = false;
  // How a message shows the construct's word ("G65 H81", "@136", "IF",
  // "RPT", "L SEQUENCE", "G20"); empty for GOTO and the M and G words,
  // which show by their name.
  std::string_view head;
};
using JumpVisitor = void (*)(const Jump &jump, void *context);

struct JumpRules {
  RuleSet rules = RuleSet::machine;
  unsigned targets = targetAll;
  // The program is written with O-word subroutines ("o100 sub"): a
  // G70/G71 names a subroutine with its Q, no block.
  bool oWordSubroutines = false;
  // M99 P names a block of its own program (Haas), not of the calling one.
  bool m99OwnProgram = false;
};

// Calls `visit` for every jump of `line` (without its line end) in the
// order of the line. Under the library's rules these are the labels of
// forEachLineTarget, with inComment never set. Under the machine rules:
// words, P, Q and GOTO in any letter case; every GOTO of the line; blanks
// (space, tab) may stand between a word and its value; GOTO N10 and
// GOTO NLOOP name blocks; the cycles name blocks only in a block that holds
// both a P and a Q word.
void forEachJump(std::string_view line, const JumpRules &rules,
                 JumpVisitor visit, void *context);

// For a first pass over runs of lines: the position of the next byte at or
// after `from` where a line of `text` (lines end with a line feed) may hold
// a jump of the machine rules for `targets`, or an O-word statement; npos
// when none does. Every line before that position holds neither, so
// forEachJump() would find nothing there. The lines holding no jump word
// are passed over sixteen or eight bytes at a time.
std::size_t findJumpCandidate(std::string_view text, std::size_t from,
                              unsigned targets);

// Whether a line may hold a jump under the machine rules at all: a "GOTO"
// or a word of `targets` (M96..M99, G70..G73), in any letter case. A line
// without one gives forEachJump() nothing.
bool mayHoldJump(std::string_view line, unsigned targets);

// Whether what forEachJump() finds in `line` (without its line end) under
// the machine rules may depend on JumpRules::oWordSubroutines: whether it
// holds a G70 or G71 word that `targets` choose.
bool readsOWordSubroutines(std::string_view line, unsigned targets);

// Whether `line` is an O-word subroutine statement ("o100 sub",
// "O<probe> sub"), in any letter case.
bool isOWordSubroutine(std::string_view line);

} // namespace nseq

#endif
