// The numbering rule: gives every block a fresh sequence number "N<num> ",
// keeps the blocks that jumps name exactly as they are, and never hands out
// a number that a jump names.
#ifndef NSEQ_RULES_NUMBERING_H
#define NSEQ_RULES_NUMBERING_H

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "rules/block_head.h"
#include "rules/labels.h"
#include "rules/line_routines.h"
#include "rules/line_rule.h"

namespace nseq {

// The references that --rewrite changes: in line `line` (from 1, as the
// second pass counts them), the digits at [at, at + length) become
// `value`, written as plain digits. Sorted by line, then position.
struct ReferenceEdit {
  std::uint64_t line;
  std::size_t at, length;
  std::int64_t value;
};
using ReferenceEdits = std::vector<ReferenceEdit>;

struct NumberingOptions {
  std::int64_t start = 1; // the first number
  std::int64_t step = 1;  // >= 1
  int width = 0;          // minimum count of digits, zero-padded
  // A fresh number above this wraps to the restart value.
  std::int64_t max = std::numeric_limits<std::int64_t>::max();
  // Give fresh numbers only to blocks that already carry one.
  bool onlyNumbered = false;
  // How lines are read and written.
  RuleSet rules = RuleSet::library;
  // Where numbering starts again after a program-number line, and after a
  // wrap at `max`; none: at `step` (the library's rule).
  std::optional<std::int64_t> restart;
  // Every block that carries a number (as carriedNumber() reads it) keeps
  // it exactly; fresh numbers go only to blocks without one. For fresh
  // numbers never to equal a carried one, the carried numbers must be in
  // the label table too (collectCarriedNumbers()).
  bool keepNumbered = false;
  // --rewrite: the references to change before a line is numbered (owned
  // by the caller, alive while the rule is), and the label blocks of the
  // $GOTO family ("N20: X1") numbered too, the colon kept ("N5: X1").
  const ReferenceEdits *edits = nullptr;
  bool numberLabels = false;
};

// What numbering met on its way, for the caller to report.
struct NumberingReport {
  bool rangeExhausted = false; // numbers were handed out above `max`
  bool wrapped = false;        // numbering wrapped at `max`
  std::uint64_t wrapLine = 0;  // the line of the first wrap, from 1
  // Joins what another part of the same run met.
  void merge(const NumberingReport &other) {
    rangeExhausted = rangeExhausted || other.rangeExhausted;
    if (other.wrapLine != 0 && (wrapLine == 0 || other.wrapLine < wrapLine))
      wrapLine = other.wrapLine;
    wrapped = wrapped || other.wrapped;
  }
};

// Whether every number that numbering may hand out, from the restart value
// up to `max`, is a label's value: a run that needs a fresh number then
// has none to give without passing `max`.
bool numberRangeExhausted(const LabelTable &labels,
                          const NumberingOptions &options);

class Numbering {
public:
  Numbering(const LabelTable &labels, const NumberingOptions &options);
  // Writes what becomes of `line` to `out` (see line_rule.h).
  template <class Out> void applyTo(std::string_view line, Out &out);

  std::int64_t next() const { return num_; }

  // Lines as they stand in the text, their CR LF not folded: applyRaw()
  // takes those whose head quickMachineHead() tells (most lines of a
  // program), when the sink writes their line end as it stands.
  bool takesRawLines() const {
    return options_.rules == RuleSet::machine && options_.edits == nullptr;
  }
  // What use() read of a line whose head quickMachineHead() tells, kept
  // for applyRaw() on the same line, so that a piece counted before it is
  // numbered has its heads read once: the head (QuickHead), the use (4:
  // number) and where the words begin (from bit 3). 0: none kept.
  using HeadNote = std::uint16_t;

  // What applyTo() writes for `line` folded, written with its own line end
  // (putVerbatim()); false, with nothing done, when its head needs the
  // whole decision. `note`: what use() noted of the line, if anything.
  template <class Out>
  NSEQ_ALWAYS_INLINE bool applyRaw(std::string_view line, Out &out,
                                   HeadNote note = 0) {
    QuickHead head;
    std::size_t wordsAt = 0;
    LineUse use = LineUse::number;
    if (note != 0) {
      head = static_cast<QuickHead>(note & 3);
      use = note & 4 ? LineUse::number : LineUse::none;
      wordsAt = note >> 3;
    } else {
      NNumber number;
      head = quickUse(line, number, wordsAt, use);
      if (head == QuickHead::unknown)
        return false;
    }
    ++lines_;
    if (use == LineUse::none)
      out.putVerbatim(line);
    else
      numberedWrite<true>(head == QuickHead::plain ? line
                                                   : line.substr(wordsAt),
                          false, false, out);
    return true;
  }

  // What a line does to the count, as applyTo() would, without writing: a
  // text can then be counted in pieces before its numbers are written.
  enum class LineUse { none, number, restart };
  LineUse use(std::string_view line) {
    HeadNote note;
    return use(line, note);
  }
  // The same, with what applyRaw() may take instead of reading the head
  // again.
  NSEQ_ALWAYS_INLINE LineUse use(std::string_view line, HeadNote &note) {
    note = 0;
    // The common heads of the machine rules without the whole decision,
    // which sets parts that are not asked for here: through it, counting a
    // piece cost a third of numbering it.
    if (options_.rules == RuleSet::machine) {
      NNumber number;
      std::size_t wordsAt = 0;
      LineUse quick;
      const QuickHead head = quickUse(line, number, wordsAt, quick);
      if (head != QuickHead::unknown) {
        if (wordsAt < (std::size_t(1) << 13))
          note = static_cast<HeadNote>(wordsAt << 3 |
                                       (quick == LineUse::number ? 4u : 0u) |
                                       static_cast<unsigned>(head));
        return quick;
      }
    }
    return decide<false>(line).use;
  }
  // Where numbering stands between two lines; `lines` counts the lines
  // applied before.
  struct State {
    std::int64_t num;
    bool rangeFull;
    std::uint64_t lines;
  };
  State state() const { return {num_, rangeFull_, lines_}; }
  void setState(const State &state);
  // Hands out `count` fresh numbers as applyTo() would, writing nothing.
  void skip(std::uint64_t count);
  // What a program-number line does.
  void restart() { num_ = restartValue_; }

  // Every number up to the limit was a label's value: numbering went on
  // above the limit.
  bool rangeExhausted() const { return rangeFull_; }
  // Numbering wrapped at the limit, first on the line `wrapLine()` (counted
  // from 1 in the lines applied, or from the state last set); 0: no wrap
  // seen on a line applied.
  bool wrapped() const { return wrapped_; }
  std::uint64_t wrapLine() const { return wrapLine_; }
  NumberingReport report() const { return {rangeFull_, wrapped_, wrapLine_}; }

private:
  // The next fresh number, counted as handed out. Inline: most numbers are
  // neither past the limit nor a label's value.
  std::int64_t takeNumber() {
    std::int64_t n = num_;
    if (n > options_.max || labels_.isLabelNum(n, cursor_))
      n = freshNumber();
    num_ = n > std::numeric_limits<std::int64_t>::max() - options_.step
               ? restartValue_
               : n + options_.step;
    return n;
  }
  // What a line is to numbering: the one decision behind applyTo() and
  // use(). The parts to write are set only `WithParts`.
  struct Decision {
    LineUse use = LineUse::number;
    bool dropped = false; // none: the line is left out (an empty line)
    // number: the block-delete mark and skip level kept before the fresh
    // head, and a space after them; the head's "/" after its number; what
    // follows the head.
    std::string_view mark;
    bool markSpace = false;
    // Comments that stood before the number, kept before the fresh one.
    std::string_view lead;
    bool tight = false; // no space behind the number ("N5: X1")
    bool slash = false;
    std::string_view rest;
  };
  template <bool WithParts> Decision decide(std::string_view line);
  // The use of a line whose head quickMachineHead() tells, and that head;
  // `use` is left as it is when the head is unknown.
  NSEQ_ALWAYS_INLINE QuickHead quickUse(std::string_view line, NNumber &number,
                                        std::size_t &wordsAt, LineUse &use) {
    const QuickHead head = quickMachineHead(line, number, wordsAt);
    switch (head) {
    case QuickHead::plain:
      use = options_.onlyNumbered ? LineUse::none : LineUse::number;
      break;
    case QuickHead::numbered:
      use =
          options_.keepNumbered || carriesLabel(labels_, cursor_, line, number)
              ? LineUse::none
              : LineUse::number;
      break;
    case QuickHead::unknown:
      break;
    }
    return head;
  }
  template <bool WithParts> Decision decideMachine(std::string_view line);
  // The line with its references rewritten, when it has any (into
  // edited_); the line itself otherwise.
  std::string_view edited(std::string_view line);
  template <bool Verbatim = false, class Out>
  void numberedWrite(std::string_view rest, bool slash, bool tight, Out &out);
  LineUse machineUse(std::string_view line, const BlockHead &head);
  std::int64_t freshNumber();
  void noteWrap();
  void setHead(std::int64_t n);

  const LabelTable &labels_;
  LabelCursor cursor_;
  NumberingOptions options_;
  std::int64_t num_;
  std::int64_t restartValue_;
  bool rangeFull_ = false; // every number up to options_.max is a label
  bool wrapped_ = false;
  std::uint64_t lines_ = 0;  // lines applied
  std::size_t nextEdit_ = 0; // the first edit of a line not yet applied
  std::string edited_;
  std::uint64_t wrapLine_ = 0; // the line of the first wrap; 0: none
  // The head last written, "N<digits> /": the next number in the run is
  // made by adding the step to its digits rather than formatting anew.
  // Kept as words, its last digit changed as one and the head copied out a
  // word at a time: a byte stored and at once read back in a wider load
  // waits for the store to reach the cache, on most lines.
  std::uint64_t head_[6];
  char *headBytes() { return reinterpret_cast<char *>(head_); }
  std::size_t headDigits_ = 0;
  std::int64_t headValue_ = -1; // its value; negative: none to add to
};

// The templates of the per-line path, here so that each sink type
// instantiates them where it is used.
template <class Out>
inline void Numbering::applyTo(std::string_view line, Out &out) {
  ++lines_;
  if (options_.edits)
    line = edited(line);
  const Decision d = decide<true>(line);
  switch (d.use) {
  case LineUse::none:
    if (!d.dropped)
      out.putPart(line);
    return;
  case LineUse::restart:
    out.putPart(line);
    restart();
    return;
  case LineUse::number:
    if (!d.mark.empty()) {
      out.putPart(d.mark);
      if (d.markSpace)
        out.putPart(" ", 1);
    }
    if (!d.lead.empty())
      out.putPart(d.lead);
    numberedWrite(d.rest, d.slash, d.tight, out);
    return;
  }
}

template <bool WithParts>
NSEQ_ALWAYS_INLINE Numbering::Decision
Numbering::decide(std::string_view line) {
  if (options_.rules == RuleSet::machine)
    return decideMachine<WithParts>(line);
  Decision d;
  switch (line[0]) {
  case '\n':
    d.use = LineUse::none;
    d.dropped = !options_.onlyNumbered;
    return d;
  case '%':
    d.use = LineUse::none;
    return d;
  case 'O':
    d.use = LineUse::restart;
    return d;
  case '/':
    if ((options_.onlyNumbered && (line.size() < 2 || line[1] != 'N')) ||
        (options_.keepNumbered && slashCarriesNumber(line))) {
      d.use = LineUse::none;
      return d;
    }
    d.slash = true;
    if (WithParts)
      d.rest = line.substr(skipNumPrefix(line, 1, false));
    return d;
  case 'N': {
    // The number and its value in one scan, for the keep check.
    const NNumber number = scanNNumber(line);
    if (options_.keepNumbered || carriesLabel(labels_, cursor_, line, number)) {
      d.use = LineUse::none;
      return d;
    }
    // The "N" and its digits belong to the prefix already.
    if (WithParts)
      d.rest = line.substr(skipNumPrefix(line, number.end, false));
    return d;
  }
  default: {
    std::size_t i = 0;
    while (i < line.size() && line[i] == ' ')
      ++i;
    // A number behind spaces or a lower-case "n" is the block's own: kept
    // when a jump names it, otherwise replaced with the spaces around it.
    if (i + 1 < line.size() && (line[i] == 'N' || line[i] == 'n') &&
        isDigit(line[i + 1])) {
      std::size_t end = i + 1;
      while (end < line.size() && isDigit(line[end]))
        ++end;
      const std::string_view digits = line.substr(i + 1, end - i - 1);
      if (options_.keepNumbered ||
          carriesLabel(labels_, cursor_, digits, digitsValue18(digits))) {
        d.use = LineUse::none;
        return d;
      }
      if (WithParts) {
        while (end < line.size() && line[end] == ' ')
          ++end;
        d.rest = line.substr(end);
      }
      return d;
    }
    if (options_.onlyNumbered)
      d.use = LineUse::none;
    else if (WithParts)
      d.rest = line.substr(i);
    return d;
  }
  }
}

// The machine rules: what a control reads at the head of the line decides.
template <bool WithParts>
NSEQ_ALWAYS_INLINE Numbering::Decision
Numbering::decideMachine(std::string_view line) {
  Decision d;
  NNumber number;
  std::size_t wordsAt;
  switch (quickUse(line, number, wordsAt, d.use)) {
  case QuickHead::plain:
    if (WithParts && d.use == LineUse::number)
      d.rest = line;
    return d;
  case QuickHead::numbered:
    if (WithParts && d.use == LineUse::number)
      d.rest = line.substr(wordsAt);
    return d;
  case QuickHead::unknown:
    break;
  }
  const BlockHead head = readBlockHead(line, RuleSet::machine);
  d.use = machineUse(line, head);
  switch (d.use) {
  case LineUse::restart:
    return d;
  case LineUse::none:
    // An empty line is dropped, as under the library's rules.
    d.dropped = head.kind == HeadKind::empty && !options_.onlyNumbered;
    return d;
  case LineUse::number:
    break;
  }
  if (WithParts) {
    // A label block of the $GOTO family keeps its colon behind the number.
    if (head.fixed && options_.numberLabels) {
      d.rest = line.substr(head.digitsEnd);
      d.tight = true;
    }
    // The block-delete mark and its skip level stay at the head.
    if (head.blockDelete()) {
      d.mark = line.substr(head.slashAt, head.levelEnd - head.slashAt);
      d.markSpace = head.levelEnd > head.slashAt + 1;
    }
    if (head.hasLead())
      d.lead = line.substr(head.leadAt, head.numberAt - head.leadAt);
    if (!d.tight)
      d.rest = line.substr(head.wordsAt);
  }
  return d;
}

template <bool Verbatim, class Out>
NSEQ_ALWAYS_INLINE void Numbering::numberedWrite(std::string_view rest,
                                                 bool slash, bool tight,
                                                 Out &out) {
  const std::int64_t n = takeNumber();
  const std::int64_t step = options_.step;
  if (headValue_ >= 0 && n > headValue_ && n - headValue_ == step) {
    // Decimal addition on the digits, zero padding included: the result
    // is what formatNumber gives for n.
    std::uint64_t carry = static_cast<std::uint64_t>(step);
    char *digits = headBytes() + 1;
    // Mostly only the last digit changes: added to its word, which holds no
    // carry out of the byte.
    const std::size_t lastAt = headDigits_; // in the head, behind the "N"
    if (carry <= static_cast<std::uint64_t>('9' - digits[headDigits_ - 1])) {
#ifdef NSEQ_LITTLE_ENDIAN
      head_[lastAt / 8] += carry << (8 * (lastAt % 8));
#else
      headBytes()[lastAt] = static_cast<char>(headBytes()[lastAt] + carry);
#endif
      carry = 0;
    }
    for (std::size_t i = headDigits_; carry != 0 && i-- > 0;) {
      carry += static_cast<unsigned>(digits[i] - '0');
      digits[i] = static_cast<char>('0' + carry % 10);
      carry /= 10;
    }
    if (carry != 0)
      setHead(n); // more digits than before
    headValue_ = n;
  } else {
    setHead(n);
  }
  // "N<digits>", then " /" before a slash, nothing for a colon, else " ".
  const std::size_t behind = slash ? 2 : tight ? 0 : 1;
  if constexpr (Verbatim)
    out.putHeadAndVerbatim(headBytes(), 1 + headDigits_ + behind, rest);
  else
    out.putHeadAndRest(headBytes(), 1 + headDigits_ + behind, rest);
}

// Writes `value` in decimal, at least `width` digits, sign in front; returns
// the count of characters. `out` needs room for 21 characters, or `width`+1.
std::size_t formatNumber(std::int64_t value, int width, char *out);

} // namespace nseq

#endif
