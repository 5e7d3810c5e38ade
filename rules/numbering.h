// The numbering rule: gives every block a fresh sequence number "N<num> ",
// keeps the blocks that jumps name exactly as they are, and never hands out
// a number that a jump names.
#ifndef NSEQ_RULES_NUMBERING_H
#define NSEQ_RULES_NUMBERING_H

#include <cstdint>
#include <limits>

#include "rules/labels.h"
#include "rules/line_routines.h"
#include "rules/line_rule.h"

namespace nseq {

struct NumberingOptions {
  std::int64_t start = 1; // the first number
  std::int64_t step = 1;  // >= 1; also where a program-number line restarts
  int width = 0;          // minimum count of digits, zero-padded
  // A fresh number above this wraps to `step`.
  std::int64_t max = std::numeric_limits<std::int64_t>::max();
  // Give fresh numbers only to blocks that already carry one.
  bool onlyNumbered = false;
};

class Numbering : public LineRule {
public:
  Numbering(const LabelTable &labels, const NumberingOptions &options);
  void apply(std::string_view line, Sink &out) override;
  // apply() for a sink of a known type (Sink or TextWriter), whose calls
  // can then be inlined.
  template <class Out> void applyTo(std::string_view line, Out &out);

  std::int64_t next() const { return num_; }

  // What a line does to the count, as apply() would, without writing: a
  // text can then be counted in pieces before its numbers are written.
  enum class LineUse { none, number, restart };
  LineUse use(std::string_view line);
  // Where numbering stands between two lines.
  struct State {
    std::int64_t num;
    bool rangeFull;
  };
  State state() const { return {num_, rangeFull_}; }
  void setState(const State &state);
  // Hands out `count` fresh numbers as apply() would, writing nothing.
  void skip(std::uint64_t count);
  // What an "O" line does.
  void restart() { num_ = options_.step; }

private:
  // The next fresh number, counted as handed out. Inline: most numbers are
  // neither past the limit nor a label's value.
  std::int64_t takeNumber() {
    std::int64_t n = num_;
    if (n > options_.max || labels_.isLabelNum(n, cursor_))
      n = freshNumber();
    num_ = n > std::numeric_limits<std::int64_t>::max() - options_.step
               ? options_.step
               : n + options_.step;
    return n;
  }
  template <class Out>
  void numberedWrite(std::string_view rest, bool slash, Out &out);
  std::int64_t freshNumber();
  void setHead(std::int64_t n);


  const LabelTable &labels_;
  LabelCursor cursor_;
  NumberingOptions options_;
  std::int64_t num_;
  bool rangeFull_ = false; // every number up to options_.max is a label
  // The head last written, "N<digits> /": the next number in the run is
  // made by adding the step to its digits rather than formatting anew.
  char head_[48];
  std::size_t headDigits_ = 0;
  std::int64_t headValue_ = -1; // its value; negative: none to add to
};

// The templates of the per-line path, here so that each sink type
// instantiates them where it is used.
template <class Out> inline void Numbering::applyTo(std::string_view line, Out &out) {
  switch (line[0]) {
  case '\n':
    if (options_.onlyNumbered)
      out.putPart(line);
    return;
  case '%':
    out.putPart(line);
    return;
  case 'O':
    out.putPart(line);
    restart();
    return;
  case '/':
    if (options_.onlyNumbered && (line.size() < 2 || line[1] != 'N')) {
      out.putPart(line);
      return;
    }
    numberedWrite(line.substr(skipNumPrefix(line, 1, false)), true, out);
    return;
  case 'N': {
    // The number and its value in one scan, for the keep check.
    const NNumber number = scanNNumber(line);
    const std::size_t end = number.end;
    if (carriesLabel(labels_, cursor_, line, number)) {
      out.putPart(line);
      return;
    }
    // The "N" and its digits belong to the prefix already.
    numberedWrite(line.substr(skipNumPrefix(line, end, false)),
                  false, out);
    return;
  }
  default:
    if (options_.onlyNumbered) {
      out.putPart(line);
      return;
    }
    std::size_t i = 0;
    while (i < line.size() && line[i] == ' ')
      ++i;
    numberedWrite(line.substr(i), false, out);
  }
}

template <class Out>
NSEQ_ALWAYS_INLINE void Numbering::numberedWrite(std::string_view rest,
                                                 bool slash, Out &out) {
  const std::int64_t n = takeNumber();
  const std::int64_t step = options_.step;
  if (headValue_ >= 0 && n > headValue_ && n - headValue_ == step) {
    // Decimal addition on the digits, zero padding included: the result
    // is what formatNumber gives for n.
    std::uint64_t carry = static_cast<std::uint64_t>(step);
    char *digits = head_ + 1;
    // Mostly only the last digit changes.
    char &last = digits[headDigits_ - 1];
    if (carry <= static_cast<std::uint64_t>('9' - last)) {
      last = static_cast<char>(last + carry);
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
  out.putHeadAndRest(head_, headDigits_ + (slash ? 3 : 2), rest);
}

// Writes `value` in decimal, at least `width` digits, sign in front; returns
// the count of characters. `out` needs room for 21 characters, or `width`+1.
std::size_t formatNumber(std::int64_t value, int width, char *out);

} // namespace nseq

#endif
