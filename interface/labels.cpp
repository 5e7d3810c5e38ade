#include "interface/labels.h"

#include <cstring>

#include "rules/line_routines.h"

namespace nseq {

namespace {

// The value of a digit text, or false when it does not fit in 64 bits.
bool labelValue(std::string_view digits, std::int64_t &value) {
  std::size_t p = 0;
  while (p < digits.size() && digits[p] == '0')
    ++p;
  std::int64_t v = 0;
  for (; p < digits.size(); ++p) {
    int d = digits[p] - '0';
    if (v > (INT64_MAX - d) / 10)
      return false;
    v = v * 10 + d;
  }
  value = v;
  return true;
}

std::size_t digitRunEnd(std::string_view line, std::size_t p) {
  while (p < line.size() && isDigit(line[p]))
    ++p;
  return p;
}

} // namespace

void LabelTable::add(std::string_view digits) {
  if (texts_.find(digits) == texts_.end()) {
    store_.emplace_back(digits);
    texts_.insert(store_.back());
    std::int64_t value;
    if (labelValue(digits, value))
      values_.insert(value);
  }
  ++slots_;
}

bool LabelTable::isLabelStr(std::string_view text) const {
  return slots_ != 0 && texts_.find(text) != texts_.end();
}

bool LabelTable::isLabelNum(std::int64_t value) const {
  return slots_ != 0 && values_.find(value) != values_.end();
}

void LabelTable::clear() {
  texts_.clear();
  values_.clear();
  store_.clear();
  slots_ = 0;
}

std::size_t findGoto(std::string_view line) {
  const char *base = line.data();
  const char *end = base + line.size();
  const char *p = base;
  while (end - p >= 4) {
    p = static_cast<const char *>(std::memchr(p, 'G', (end - p) - 3));
    if (!p)
      break;
    if (p[1] == 'O' && p[2] == 'T' && p[3] == 'O')
      return static_cast<std::size_t>(p - base);
    ++p;
  }
  return std::string_view::npos;
}

std::string_view pickupNum(std::string_view line, std::size_t at) {
  std::size_t p = at + 4;
  while (p < line.size() && line[p] == ' ')
    ++p;
  std::size_t end = digitRunEnd(line, p);
  return line.substr(p < line.size() ? p : line.size(), end - p);
}

namespace {

// Which of the chosen target words the line holds: for the "P" and the "Q"
// word, the first word that makes it a block number (0: none).
void scanTargetWords(std::string_view line, unsigned targets,
                     unsigned &wantP, unsigned &wantQ) {
  for (std::size_t p = 0; p + 1 < line.size(); ++p) {
    char letter = line[p];
    if ((letter != 'M' && letter != 'G') || !isDigit(line[p + 1]))
      continue;
    std::size_t end = digitRunEnd(line, p + 1);
    // "M97" but not "M970" or "G70.1"
    if (end < line.size() && line[end] == '.') {
      p = end;
      continue;
    }
    std::int64_t code = 0;
    if (!labelValue(line.substr(p + 1, end - p - 1), code))
      code = -1;
    unsigned word = 0;
    if (letter == 'M') {
      if (code == 96) word = targetM96;
      if (code == 97) word = targetM97;
      if (code == 98) word = targetM98;
      if (code == 99) word = targetM99;
    } else {
      if (code == 70) word = targetG70;
      if (code == 71) word = targetG71;
      if (code == 72) word = targetG72;
      if (code == 73) word = targetG73;
    }
    if (word & targets) {
      const unsigned cycles = targetG70 | targetG71 | targetG72 | targetG73;
      if ((word & (targetM96 | targetM97 | targetM99 | cycles)) && !wantP)
        wantP = word;
      if ((word & (targetM98 | cycles)) && !wantQ)
        wantQ = word;
    }
    p = end - 1;
  }
}

void addTarget(const LineTarget &target, void *context) {
  if (!target.computed)
    static_cast<LabelTable *>(context)->add(target.number);
}

} // namespace

void forEachLineTarget(std::string_view line, unsigned targets,
                       LineTargetVisitor visit, void *context) {
  if (targets & targetGoto) {
    std::size_t at = findGoto(line);
    if (at != std::string_view::npos)
      visit({targetGoto, 0, at, pickupNum(line, at), false}, context);
  }
  if (!(targets & ~static_cast<unsigned>(targetGoto)))
    return;
  unsigned wantP = 0, wantQ = 0;
  scanTargetWords(line, targets, wantP, wantQ);
  if (!wantP && !wantQ)
    return;
  for (std::size_t p = 0; p + 1 < line.size(); ++p) {
    char letter = line[p];
    unsigned word = letter == 'P' ? wantP : letter == 'Q' ? wantQ : 0;
    if (!word)
      continue;
    char first = line[p + 1];
    if (first == '#' || first == '[') {
      visit({word, letter, p, line.substr(p + 1, 0), true}, context);
      continue;
    }
    if (!isDigit(first))
      continue;
    std::size_t end = digitRunEnd(line, p + 1);
    // Only a whole number names a block: the peck depth "Q0.5" does not.
    if (end >= line.size() || line[end] != '.')
      visit({word, letter, p, line.substr(p + 1, end - p - 1), false},
            context);
    p = end - 1;
  }
}

void collectLineLabels(std::string_view line, unsigned targets,
                       LabelTable &labels) {
  forEachLineTarget(line, targets, addTarget, &labels);
}

} // namespace nseq
