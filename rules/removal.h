// The removal rule: strips the sequence number at the head of every block,
// except from the blocks that jumps name.
#ifndef NSEQ_RULES_REMOVAL_H
#define NSEQ_RULES_REMOVAL_H

#include <string>

#include "rules/block_head.h"
#include "rules/labels.h"
#include "rules/line_routines.h"
#include "rules/line_rule.h"

namespace nseq {

class Removal {
public:
  explicit Removal(const LabelTable &labels, RuleSet rules = RuleSet::library)
      : labels_(labels), rules_(rules) {}
  // Writes what becomes of `line` to `out` (see line_rule.h).
  template <class Out> void applyTo(std::string_view line, Out &out);

  // Lines as they stand in the text, as Numbering::takesRawLines() says.
  bool takesRawLines() const { return rules_ == RuleSet::machine; }
  // What applyTo() writes for `line` folded, written with its own line end
  // (putVerbatim()); false, with nothing done, when its head needs more
  // than quickMachineHead().
  template <class Out>
  NSEQ_ALWAYS_INLINE bool applyRaw(std::string_view line, Out &out) {
    return applyQuick<true>(line, out);
  }

private:
  template <class Out> void applyMachine(std::string_view line, Out &out);
  // The lines whose head quickMachineHead() tells: written (with their
  // line ends as they stand when `Verbatim`); false for any other.
  template <bool Verbatim, class Out>
  bool applyQuick(std::string_view line, Out &out);

  const LabelTable &labels_;
  LabelCursor cursor_;
  RuleSet rules_;
};

template <class Out>
inline void Removal::applyTo(std::string_view line, Out &out) {
  if (rules_ == RuleSet::machine) {
    applyMachine(line, out);
    return;
  }
  switch (line[0]) {
  case 'N': {
    // The number and its value in one scan, for the keep check; the prefix
    // scan then starts after it (its digits are in the prefix anyway).
    const NNumber number = scanNNumber(line);
    const std::size_t end = number.end;
    if (carriesLabel(labels_, cursor_, line, number)) {
      out.putPart(line);
      return;
    }
    std::string_view rest = line.substr(skipNumPrefix(line, end, false));
    // A block that held nothing but its number stays a line of its own.
    if (rest.empty() || (rest.size() == 1 && rest[0] == '\n'))
      out.putPart(" \n", 2);
    else
      out.putPart(rest);
    return;
  }
  case '/':
    out.putPart("/", 1);
    out.putPart(line.substr(skipNumPrefix(line, 0, true)));
    return;
  default:
    out.putPart(line);
  }
}

// The machine rules strip the sequence number wherever the head of the
// block holds it, and leave everything else as it stands.
// Whether the words behind a stripped number would read as another head:
// "N100 /M01" would become a block-delete line, "N60 N50 G01" the block
// N50, "N10 O100" a program number, "N10 (C) N20" the block N20, "N[L1]"
// a label block. Such a block keeps its number. (A name behind the number,
// "N2570 NEND:", stays the block's name.)
// The first bytes of the words that may read so, read whole.
inline bool mayReadAsAnotherHead(char first) {
  switch (first) {
  case 'N':
  case 'n':
  case '/':
  case 'O':
  case 'o':
  case ':':
  case '<':
  case '%':
  case '$':
  case ';':
  case '(': // "N10 (START) N20 G0" would become the block N20
  case '[': // "N[LABEL1] X0" a label block
  case 'K': // "N4 K13 K400" would go on with the block before
  case 'k':
    return true;
  default:
    return false;
  }
}
inline bool strippingChangesKind(std::string_view words) {
  if (words.empty() || !mayReadAsAnotherHead(words[0]))
    return false;
  const BlockHead head = readBlockHead(words, RuleSet::machine);
  return head.kind != HeadKind::block || head.hasNumber() ||
         head.blockDelete() || head.fixed;
}

template <bool Verbatim, class Out>
NSEQ_ALWAYS_INLINE bool Removal::applyQuick(std::string_view line, Out &out) {
  const auto put = [&](std::string_view part) {
    if (Verbatim)
      out.putVerbatim(part);
    else
      out.putPart(part);
  };
  NNumber number;
  std::size_t wordsAt;
  switch (quickMachineHead(line, number, wordsAt)) {
  case QuickHead::plain:
    put(line);
    return true;
  case QuickHead::numbered: {
    if (carriesLabel(labels_, cursor_, line, number)) {
      put(line);
      return true;
    }
    const std::string_view words = line.substr(wordsAt);
    if (!words.empty() && mayReadAsAnotherHead(words[0])) {
      // Read whole, as the line is folded.
      if (Verbatim)
        return false;
      put(strippingChangesKind(words) ? line : words);
      return true;
    }
    put(words);
    return true;
  }
  case QuickHead::unknown:
    break;
  }
  return false;
}

template <class Out>
NSEQ_ALWAYS_INLINE void Removal::applyMachine(std::string_view line, Out &out) {
  if (applyQuick<false>(line, out))
    return;
  const BlockHead head = readBlockHead(line, RuleSet::machine);
  if (head.kind != HeadKind::block || !head.hasNumber() || head.fixed) {
    out.putPart(line);
    return;
  }
  const std::string_view digits = head.digits(line);
  if (carriesLabel(labels_, cursor_, digits, digitsValue18(digits))) {
    out.putPart(line);
    return;
  }
  // A block that held only its number keeps its line end alone.
  const std::string_view words = line.substr(head.wordsAt);
  // "(C) N70 NEND X1": behind the comment NEND would be no name.
  if (((!head.blockDelete() || head.hasLead()) &&
       strippingChangesKind(words)) ||
      (head.hasLead() && head.nameAt != BlockHead::npos)) {
    out.putPart(line);
    return;
  }
  const std::string_view mark =
      head.blockDelete()
          ? line.substr(head.slashAt, head.levelEnd - head.slashAt)
          : std::string_view();
  // "/3N50 M01": the skip level stays apart from the words.
  const bool space = head.levelEnd > head.slashAt + 1 && !words.empty() &&
                     words[0] != '\n' && words[0] != '\r';
  // "(START) N10 G00": the comments stay, the number goes.
  const std::string_view lead =
      head.hasLead() ? line.substr(head.leadAt, head.numberAt - head.leadAt)
                     : std::string_view();
  // Behind a block-delete mark the words must still read as its block:
  // "/N4/0 M01" would become a "//" comment, "/N4 N5" the block N5, "/N40
  // 10M" the skip level 10. (Block-delete lines are few: each is read
  // again.)
  if (head.blockDelete()) {
    std::string result(mark);
    if (space)
      result += ' ';
    result.append(lead.data(), lead.size());
    result.append(words.data(), words.size());
    const BlockHead after = readBlockHead(result, RuleSet::machine);
    if (after.kind != HeadKind::block || !after.blockDelete() ||
        after.hasNumber() || after.fixed ||
        after.level(result) != head.level(line)) {
      out.putPart(line);
      return;
    }
  }
  out.putPart(mark);
  if (space)
    out.putPart(" ", 1);
  out.putPart(lead);
  out.putPart(words);
}

} // namespace nseq

#endif
