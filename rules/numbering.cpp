#include "rules/numbering.h"

#include <charconv>
#include <cstring>

#include "rules/line_routines.h"

namespace nseq {

std::size_t formatNumber(std::int64_t value, int width, char *out) {
  // The digits of the magnitude first, so that the zero padding can go
  // between the sign and them.
  char digits[20];
  const std::uint64_t magnitude = value < 0
                                      ? 0 - static_cast<std::uint64_t>(value)
                                      : static_cast<std::uint64_t>(value);
  const std::size_t count = static_cast<std::size_t>(
      std::to_chars(digits, digits + sizeof digits, magnitude).ptr - digits);
  std::size_t size = 0;
  if (value < 0)
    out[size++] = '-';
  const std::size_t least = width > 20 ? 20 : width < 0 ? 0 : width;
  if (count < least) {
    std::memset(out + size, '0', least - count);
    size += least - count;
  }
  std::memcpy(out + size, digits, count);
  return size + count;
}

Numbering::Numbering(const LabelTable &labels, const NumberingOptions &options)
    : labels_(labels), options_(options), num_(options.start),
      restartValue_(options.restart ? *options.restart : options.step) {
  std::memset(head_, 0, sizeof head_);
  headBytes()[0] = 'N';
}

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
  char *head = headBytes();
  headDigits_ = formatNumber(n, options_.width, head + 1);
  head[headDigits_ + 1] = ' ';
  head[headDigits_ + 2] = '/';
  headValue_ = n;
}

namespace {

// "N20:": a number that is a label of the $GOTO family.
bool isNumberLabel(std::string_view line, const BlockHead &head) {
  return head.hasNumber() && head.digitsEnd > head.digitsAt &&
         head.digitsEnd < line.size() && line[head.digitsEnd] == ':';
}

} // namespace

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
  // A named block is never changed, nor one that stays as it stands; but
  // --rewrite numbers the $GOTO family's labels "N20:" with the rest.
  if (head.named() ||
      (head.fixed && !(options_.numberLabels && isNumberLabel(line, head))))
    return LineUse::none;
  if (head.hasNumber()) {
    const std::string_view digits = head.digits(line);
    return options_.keepNumbered ||
                   carriesLabel(labels_, cursor_, digits, digitsValue18(digits))
               ? LineUse::none
               : LineUse::number;
  }
  return options_.onlyNumbered ? LineUse::none : LineUse::number;
}

void Numbering::setState(const State &state) {
  num_ = state.num;
  rangeFull_ = state.rangeFull;
  lines_ = state.lines;
  headValue_ = -1;
  if (options_.edits) {
    // The first edit of a line after those applied before.
    const ReferenceEdits &edits = *options_.edits;
    std::size_t low = 0, high = edits.size();
    while (low < high) {
      const std::size_t mid = low + (high - low) / 2;
      if (edits[mid].line <= lines_)
        low = mid + 1;
      else
        high = mid;
    }
    nextEdit_ = low;
  }
}

std::string_view Numbering::edited(std::string_view line) {
  const ReferenceEdits &edits = *options_.edits;
  while (nextEdit_ < edits.size() && edits[nextEdit_].line < lines_)
    ++nextEdit_;
  if (nextEdit_ >= edits.size() || edits[nextEdit_].line != lines_)
    return line;
  edited_.clear();
  std::size_t done = 0;
  char digits[24];
  for (; nextEdit_ < edits.size() && edits[nextEdit_].line == lines_;
       ++nextEdit_) {
    const ReferenceEdit &e = edits[nextEdit_];
    if (e.at < done || e.at + e.length > line.size())
      continue; // not this text's: left as it is
    edited_.append(line.data() + done, e.at - done);
    edited_.append(digits, formatNumber(e.value, 0, digits));
    done = e.at + e.length;
  }
  edited_.append(line.data() + done, line.size() - done);
  return edited_;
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
      const std::uint64_t run =
          (static_cast<std::uint64_t>(last) - static_cast<std::uint64_t>(n)) /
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
