#include "rules/numbering.h"

#include <cstring>

#include "rules/line_routines.h"

namespace nseq {

std::size_t formatNumber(std::int64_t value, int width, char *out) {
  static const char pairs[] = "00010203040506070809101112131415161718192021222324"
                              "25262728293031323334353637383940414243444546474849"
                              "50515253545556575859606162636465666768697071727374"
                              "75767778798081828384858687888990919293949596979899";
  std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value)
                                      : static_cast<std::uint64_t>(value);
  // The count of digits from the bit length: 1233/4096 is just above
  // log10(2), and one comparison corrects the estimate.
  static const std::uint64_t powers[] = {1ull,
                                         10ull,
                                         100ull,
                                         1000ull,
                                         10000ull,
                                         100000ull,
                                         1000000ull,
                                         10000000ull,
                                         100000000ull,
                                         1000000000ull,
                                         10000000000ull,
                                         100000000000ull,
                                         1000000000000ull,
                                         10000000000000ull,
                                         100000000000000ull,
                                         1000000000000000ull,
                                         10000000000000000ull,
                                         100000000000000000ull,
                                         1000000000000000000ull,
                                         10000000000000000000ull};
#if defined(__GNUC__)
  unsigned bitLength = magnitude ? 64 - __builtin_clzll(magnitude) : 0;
#else
  unsigned bitLength = 0;
  for (std::uint64_t m = magnitude; m != 0; m >>= 1)
    ++bitLength;
#endif
  std::size_t count = (bitLength * 1233) >> 12;
  if (count < 20 && magnitude >= powers[count])
    ++count;
  if (count == 0)
    count = 1;
  std::size_t size = 0;
  if (value < 0)
    out[size++] = '-';
  const std::size_t least = width > 20 ? 20 : width < 0 ? 0 : width;
  if (count < least) {
    std::memset(out + size, '0', least - count);
    size += least - count;
  }
  // Digits from the last one back, two at a time.
  char *p = out + size + count;
  while (magnitude >= 100) {
    unsigned pair = static_cast<unsigned>(magnitude % 100);
    magnitude /= 100;
    p -= 2;
    std::memcpy(p, pairs + 2 * pair, 2);
  }
  if (magnitude >= 10) {
    p -= 2;
    std::memcpy(p, pairs + 2 * magnitude, 2);
  } else {
    *--p = static_cast<char>('0' + magnitude);
  }
  return size + count;
}

Numbering::Numbering(const LabelTable &labels, const NumberingOptions &options)
    : labels_(labels), options_(options), num_(options.start),
      restartValue_(options.restart ? *options.restart : options.step) {
  std::memset(head_, 0, sizeof head_);
  head_[0] = 'N';
}

void Numbering::apply(std::string_view line, Sink &out) { applyTo(line, out); }


void Numbering::noteWrap() {
  if (!wrapped_ && lines_ != 0)
    wrapLine_ = lines_;
  wrapped_ = true;
}

std::int64_t Numbering::freshNumber() {
  constexpr std::int64_t top = std::numeric_limits<std::int64_t>::max();
  const std::int64_t restart = restartValue_;
  std::int64_t max = rangeFull_ ? top : options_.max;
  std::int64_t n = num_;
  if (n > max) {
    n = restart;
    noteWrap();
  }
  if (!labels_.any())
    return n;
  // Raise past every label value, wrapping at the limit. A second wrap in
  // one search means every number from the restart value to the limit is a
  // label: numbering then goes on above the limit, for the rest of the run,
  // so that no block ever pays for that search again.
  int wraps = 0;
  while (labels_.isLabelNum(n, cursor_)) {
    if (n < max) {
      ++n;
      continue;
    }
    if (++wraps == 2) {
      if (max == top)
        break; // every int64 a label: cannot happen in memory
      rangeFull_ = true;
      n = max + 1;
      max = top;
      continue;
    }
    n = restart;
    noteWrap();
  }
  return n;
}


// Formats `n` into the head, the space and the slash after it.
void Numbering::setHead(std::int64_t n) {
  headDigits_ = formatNumber(n, options_.width, head_ + 1);
  head_[headDigits_ + 1] = ' ';
  head_[headDigits_ + 2] = '/';
  headValue_ = n;
}

Numbering::LineUse Numbering::machineUse(std::string_view line,
                                         const BlockHead &head) {
  switch (head.kind) {
  case HeadKind::program:
    return LineUse::restart;
  case HeadKind::block:
    break;
  default:
    return LineUse::none;
  }
  // A named block is never changed.
  if (head.named())
    return LineUse::none;
  if (head.hasNumber()) {
    const std::string_view digits = head.digits(line);
    return options_.keepNumbered ||
                   carriesLabel(labels_, cursor_, digits,
                                digitsValue18(digits))
               ? LineUse::none
               : LineUse::number;
  }
  return options_.onlyNumbered ? LineUse::none : LineUse::number;
}

Numbering::LineUse Numbering::use(std::string_view line) {
  if (options_.rules == RuleSet::machine) {
    NNumber number;
    std::size_t wordsAt;
    switch (quickMachineHead(line, number, wordsAt)) {
    case QuickHead::plain:
      return options_.onlyNumbered ? LineUse::none : LineUse::number;
    case QuickHead::numbered:
      return options_.keepNumbered ||
                     carriesLabel(labels_, cursor_, line, number)
                 ? LineUse::none
                 : LineUse::number;
    case QuickHead::unknown:
      break;
    }
    return machineUse(line, readBlockHead(line, RuleSet::machine));
  }
  // The cases of applyTo(), in the same order.
  switch (line[0]) {
  case '\n':
  case '%':
    return LineUse::none;
  case 'O':
    return LineUse::restart;
  case '/':
    return (options_.onlyNumbered && (line.size() < 2 || line[1] != 'N')) ||
                   (options_.keepNumbered && slashCarriesNumber(line))
               ? LineUse::none
               : LineUse::number;
  case 'N':
    return options_.keepNumbered ||
                   carriesLabel(labels_, cursor_, line, scanNNumber(line))
               ? LineUse::none
               : LineUse::number;
  default: {
    std::size_t i = 0;
    while (i < line.size() && line[i] == ' ')
      ++i;
    if (i + 1 < line.size() && (line[i] == 'N' || line[i] == 'n') &&
        isDigit(line[i + 1])) {
      std::size_t end = i + 1;
      while (end < line.size() && isDigit(line[end]))
        ++end;
      const std::string_view digits = line.substr(i + 1, end - i - 1);
      return options_.keepNumbered ||
                     carriesLabel(labels_, cursor_, digits,
                                  digitsValue18(digits))
                 ? LineUse::none
                 : LineUse::number;
    }
    return options_.onlyNumbered ? LineUse::none : LineUse::number;
  }
  }
}

void Numbering::setState(const State &state) {
  num_ = state.num;
  rangeFull_ = state.rangeFull;
  lines_ = state.lines;
  headValue_ = -1;
}

bool numberRangeExhausted(const LabelTable &labels,
                          const NumberingOptions &options) {
  const std::int64_t low = options.restart ? *options.restart : options.step;
  if (!labels.any() || low > options.max)
    return false;
  // Each value from `low` on must be a label: at most as many as there
  // are labels are looked at.
  LabelCursor cursor;
  for (std::int64_t n = low;; ++n) {
    if (!labels.isLabelNum(n, cursor))
      return false;
    if (n == options.max)
      return true;
  }
}

void Numbering::skip(std::uint64_t count) {
  constexpr std::int64_t top = std::numeric_limits<std::int64_t>::max();
  const std::int64_t step = options_.step;
  const std::int64_t max = rangeFull_ ? top : options_.max;
  while (count != 0) {
    // The numbers from num_ on that are below the next label value and not
    // past the limit are taken one step apart: all but the last at once.
    const std::int64_t n = num_;
    std::int64_t last = max, label;
    if (labels_.any() && labels_.nextValue(n, label, cursor_) && label <= last)
      last = label - 1;
    if (n <= last) {
      // In unsigned arithmetic: from a negative start the span may not fit.
      const std::uint64_t run = (static_cast<std::uint64_t>(last) -
                                 static_cast<std::uint64_t>(n)) /
                                    static_cast<std::uint64_t>(step) +
                                1;
      const std::uint64_t taken = run < count ? run : count;
      num_ = n + static_cast<std::int64_t>(taken - 1) * step;
      count -= taken - 1;
    }
    takeNumber(); // the last of the run, or a label's value raised
    --count;
  }
}



} // namespace nseq
