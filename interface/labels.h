// The label table of one run: the block numbers that jumps name. The first
// pass fills it; the line rules only ask it questions. Lookups take the same
// time however many labels a program holds.
#ifndef NSEQ_INTERFACE_LABELS_H
#define NSEQ_INTERFACE_LABELS_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_set>

namespace nseq {

class LabelTable {
public:
  // Stores one label (its digit text, possibly empty). May throw
  // std::bad_alloc.
  void add(std::string_view digits);

  // True once any label is stored, an empty one included.
  bool any() const { return slots_ != 0; }
  // Number of labels stored, repeats included.
  std::size_t slots() const { return slots_; }

  // Whether `text` is exactly the text of a label ("0100" is not "100").
  bool isLabelStr(std::string_view text) const;
  // Whether `value` is the value of a label (leading zeros ignored; the
  // empty label has the value 0). A label too large for 64 bits equals no
  // value.
  bool isLabelNum(std::int64_t value) const;

  void clear();

private:
  std::size_t slots_ = 0;
  std::deque<std::string> store_; // owns the texts the set points into
  std::unordered_set<std::string_view> texts_;
  std::unordered_set<std::int64_t> values_;
};

// The kinds of word whose numbers name blocks. A "GOTO" jump always counts;
// the others are opt-in.
enum TargetWord : unsigned {
  targetGoto = 1u << 0,
  targetM96 = 1u << 1,
  targetM97 = 1u << 2,
  targetM98 = 1u << 3,
  targetM99 = 1u << 4,
  targetG70 = 1u << 5,
  targetG71 = 1u << 6,
  targetG72 = 1u << 7,
  targetG73 = 1u << 8,
  targetAll = (1u << 9) - 1,
};

// The label of a "GOTO" whose four letters begin at `at`: the digits that
// follow, blanks between passed over. Empty when no digit follows the
// blanks ("GOTO #2", "GOTO[#1]").
std::string_view pickupNum(std::string_view line, std::size_t at);

// Adds the labels that one line names: the number of its first "GOTO", and
// for every other word chosen in `targets` that the line holds, the numbers
// of the line's "P" and/or "Q" words that are all digits.
void collectLineLabels(std::string_view line, unsigned targets,
                       LabelTable &labels);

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

} // namespace nseq

#endif
