/*
 * Finds the block numbers that jump words name and keeps them for lookup. forEachLineTarget()
 * hands each target of a line to a visitor, and collectLineLabels() passes addTarget() as that
 * visitor to fill a LabelTable. The table is an open-addressed hash by value, each slot holding
 * one bit per text length, so "100" and "0100" share a slot yet stay distinct. Texts of 63 bytes
 * or more, and texts without a 64-bit value, are also or instead kept as strings. The filter must
 * gain a bit for each value that enters the table, since text lookups ask it first.
 */
#include "interface/labels.h"

#include <cstring>

#include "rules/line_routines.h"

namespace nseq {

namespace {

std::size_t digitRunEnd(std::string_view line, std::size_t p) {
  while (p < line.size() && isDigit(line[p]))
    ++p;
  return p;
}

// The value of a text of digits, or false when it holds another byte or
// does not fit in 64 bits.
bool digitsValue(std::string_view text, std::int64_t &value) {
  if (text.size() <= 18) { // below 10^18: no overflow to check
    // An empty text skips the loop and succeeds with the value 0, so an empty label gets a slot
    // like any other.
    std::int64_t v = 0;
    for (char c : text) {
      // A byte below '0' wraps to a large unsigned number, so the one comparison with 9 rejects
      // bytes on both sides of the digits.
      unsigned d = static_cast<unsigned char>(c) - unsigned('0');
      if (d > 9)
        return false;
      v = v * 10 + d;
    }
    value = v;
    return true;
  }
  std::size_t p = 0;
  while (p < text.size() && text[p] == '0')
    ++p;
  std::int64_t v = 0;
  for (; p < text.size(); ++p) {
    unsigned d = static_cast<unsigned char>(text[p]) - unsigned('0');
    // Tested before multiplying, because signed overflow is undefined. With v at
    // 922337203685477580 a next digit 7 still fits exactly, while 8 fails.
    if (d > 9 || v > (INT64_MAX - static_cast<std::int64_t>(d)) / 10)
      return false;
    v = v * 10 + d;
  }
  value = v;
  return true;
}

constexpr std::size_t longLength = 63; // texts this long: longTexts_

// Multiplies and keeps the top 64 - shift bits, so a shift of 60 gives slots 0 to 15 and evenly
// stepped numbers spread out.
std::size_t slotOf(std::int64_t value, unsigned shift) {
  return static_cast<std::size_t>(
      (static_cast<std::uint64_t>(value) * 0x9E3779B97F4A7C15ull) >> shift);
}

// Lengths 0 to 62 get a bit each; 63 and above share bit 63, which also keeps the shift below the
// word's width. The result is never 0, so a slot with lengths 0 can stand for a free one.
std::uint64_t lengthBit(std::size_t length) {
  return std::uint64_t(1) << (length < longLength ? length : longLength);
}

} // namespace

// Linear probing that stops at the first free slot. The table must not be empty here; being at
// most half full, it has a free slot to end the loop, and its power-of-two size lets the mask wrap
// the index.
const LabelTable::Slot *LabelTable::find(std::int64_t value) const {
  const std::size_t mask = table_.size() - 1;
  for (std::size_t i = slotOf(value, shift_);; i = (i + 1) & mask) {
    const Slot &slot = table_[i];
    if (slot.lengths == 0)
      return nullptr;
    if (slot.value == value)
      return &slot;
  }
}

// A new slot comes back with lengths still 0, which reads as free: the caller must set a length
// bit before the next lookup or insertion. The reference lasts until the table grows. Growth comes
// before the probe, so the ninth value (2 * 9 > 16) moves 16 slots to 32, and an empty table gets
// its first 16.
LabelTable::Slot &LabelTable::findOrInsert(std::int64_t value) {
  if (2 * (used_ + 1) > table_.size())
    grow();
  const std::size_t mask = table_.size() - 1;
  std::size_t i = slotOf(value, shift_);
  for (; table_[i].lengths != 0; i = (i + 1) & mask)
    if (table_[i].value == value)
      return table_[i];
  ++used_;
  std::size_t bit = filterBit(value, filterBits_);
  filter_[bit >> 6] |= std::uint64_t(1) << (bit & 63);
  table_[i].value = value;
  return table_[i];
}

bool LabelTable::holdsLength(std::int64_t value, std::size_t length) const {
  const Slot *slot = find(value);
  return slot && length < longLength && (slot->lengths & lengthBit(length));
}

// Doubles the table (at most half full) and sizes the filter at 16 bits
// per slot, 32 or more per value: few false hits even for scattered values.
void LabelTable::grow() {
  std::vector<Slot> old(table_.empty() ? 16 : 2 * table_.size(),
                        Slot{0, 0});
  // After the swap `old` holds the former slots and table_ the new, empty ones.
  old.swap(table_);
  shift_ = 64;
  for (std::size_t n = table_.size(); n > 1; n >>= 1)
    --shift_;
  // For 16 slots shift_ is 60 and filterBits_ 8, hence 256 bits in 4 words. The filter is refilled
  // below because a value's bit depends on this size.
  filterBits_ = 64 - shift_ + 4;
  filter_.assign((std::size_t(1) << filterBits_) / 64, 0);
  const std::size_t mask = table_.size() - 1;
  for (const Slot &slot : old) {
    if (slot.lengths == 0)
      continue;
    std::size_t i = slotOf(slot.value, shift_);
    // No comparison of values is needed: those in the old table are already distinct.
    while (table_[i].lengths != 0)
      i = (i + 1) & mask;
    table_[i] = slot;
    std::size_t bit = filterBit(slot.value, filterBits_);
    filter_[bit >> 6] |= std::uint64_t(1) << (bit & 63);
  }
}

void LabelTable::add(std::string_view digits) {
  std::int64_t value;
  if (digitsValue(digits, value)) {
    Slot &slot = findOrInsert(value);
    // Value and length together fix a text of digits: "0100" sets bit 4 of the slot for 100, "100"
    // sets bit 3. From 63 digits on the shared bit no longer tells lengths apart, so the text is
    // stored too.
    slot.lengths |= lengthBit(digits.size());
    if (digits.size() >= longLength)
      longTexts_.emplace(digits);
  } else {
    longTexts_.emplace(digits);
  }
  ++slots_;
}

// Texts that are not short runs of digits: long ones, and any other text.
bool LabelTable::isLabelStrBeyond(std::string_view text) const {
  if (slots_ == 0)
    return false;
  std::int64_t value;
  if (digitsValue(text, value)) {
    if (table_.empty() || !mayHoldValue(value))
      return false;
    const Slot *slot = find(value);
    // The value alone is not enough: with only "100" stored, "0100" finds the slot but lacks bit
    // 4.
    if (!slot || !(slot->lengths & lengthBit(text.size())))
      return false;
    if (text.size() < longLength)
      return true;
  }
  return !longTexts_.empty() && longTexts_.count(std::string(text)) != 0;
}

void LabelTable::clear() { *this = LabelTable(); }

// Searches for the "T": most blocks hold a "G" word, few a "T".
std::size_t findGoto(std::string_view line) {
  const char *base = line.data();
  const char *end = base + line.size();
  if (line.size() < 4)
    return std::string_view::npos;
  const char *p = base + 2;
  while (end - p >= 2) {
    // Starting two bytes in and leaving out the last byte keeps p[-2] and p[1] inside the line. In
    // "N10 GOTO 5" the "T" is at 6 and the result is 4.
    p = static_cast<const char *>(std::memchr(p, 'T', (end - p) - 1));
    if (!p)
      break;
    if (p[-2] == 'G' && p[-1] == 'O' && p[1] == 'O')
      return static_cast<std::size_t>(p - 2 - base);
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
    if (!digitsValue(line.substr(p + 1, end - p - 1), code))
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
    // The first chosen word to claim a letter keeps it. In "M98 G71" M98 takes "Q" and G71 is left
    // with "P"; a word not in `targets` claims nothing.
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
  // A "GOTO" without digits arrives with computed false, so its empty label is stored; computed P
  // and Q words are dropped.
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
      // The empty view still points just behind the letter, and the flag tells the visitor not to
      // take it for a label.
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
    // The loop's own step then lands on the byte after the digits.
    p = end - 1;
  }
}

void collectLineLabels(std::string_view line, unsigned targets,
                       LabelTable &labels) {
  forEachLineTarget(line, targets, addTarget, &labels);
}

} // namespace nseq
