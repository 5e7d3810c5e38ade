// Small routines over one line of program text, shared by the numbering and
// removal rules. A line is a view of bytes (it may hold any byte, NUL
// included); a position never passes its end.
#ifndef NSEQ_RULES_LINE_ROUTINES_H
#define NSEQ_RULES_LINE_ROUTINES_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "rules/compiler.h"
#include "rules/digits.h"
#include "rules/labels.h"
#include "rules/line_rule.h"

namespace nseq {

// The number text of a line that begins with "N": the run of digits from
// the second character on. Empty when the second character is no digit.
inline std::string_view pickupNNum(std::string_view line) {
  std::size_t end = 1;
  while (end < line.size() && isDigit(line[end]))
    ++end;
  if (line.empty())
    return {};
  return line.substr(1, end - 1);
}

// Which bytes a number prefix may hold. Bit 1: a digit, "N" or a space;
// bit 2: "/".
struct PrefixClasses {
  unsigned char of[256];
};
extern const PrefixClasses prefixClasses;

// The first position at or after `start` whose character is not a digit,
// a capital "N" or a space (nor "/" when `withSlash`). Returns the line's
// length when the whole rest is in that set.
inline std::size_t skipNumPrefix(std::string_view line, std::size_t start,
                                 bool withSlash) {
  const unsigned mask = withSlash ? 3 : 1;
  std::size_t p = start;
  while (p < line.size() &&
         (prefixClasses.of[static_cast<unsigned char>(line[p])] & mask))
    ++p;
  return p;
}

// The number of a line that begins with "N": where its digits end (they
// begin at position 1), and their value when there are at most 18.
struct NNumber {
  std::size_t end;
  std::int64_t value;
};
inline NNumber scanNNumber(std::string_view line) {
  const unsigned char *text =
      reinterpret_cast<const unsigned char *>(line.data());
  std::size_t end = 1;
  // Unsigned, so that a longer run wraps harmlessly; its value is unused.
  std::uint64_t value = 0;
#ifdef NSEQ_LITTLE_ENDIAN
  // Eight characters at once when the line holds them: the first that is
  // no digit, and the value of those before it.
  if (line.size() >= 9) {
    std::uint64_t bytes;
    std::memcpy(&bytes, text + 1, 8);
    const std::uint64_t high = 0x8080808080808080ull;
    const std::uint64_t digits = bytes - 0x3030303030303030ull;
    // A byte's top bit: below '0', above '9', or above 0x7F. Borrows and
    // carries only run towards later bytes, past the first non-digit.
    const std::uint64_t other =
        (digits | (bytes + 0x4646464646464646ull) | bytes) & high;
    const unsigned count = other ? lowestBit(other) >> 3 : 8;
    if (count == 0)
      return {1, 0};
    // The digits to the top, zeros (leading zeros) below, then summed up
    // in pairs, fours and the eight.
    std::uint64_t v = digits << (8 * (8 - count));
    v = v * 10 + (v >> 8);
    v = (((v & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
         (((v >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >>
        32;
    value = v;
    end += count;
    if (count < 8)
      return {end, static_cast<std::int64_t>(value)};
  }
#endif
  for (; end < line.size(); ++end) {
    unsigned digit = text[end] - unsigned('0');
    if (digit > 9)
      break;
    value = value * 10 + digit;
  }
  return {end, static_cast<std::int64_t>(value)};
}

// The keep check of both rules: whether the number of a block, its digits
// `digits` as written and their value `value` (read when there are at most
// 18), has the value of a label.
NSEQ_ALWAYS_INLINE bool carriesLabel(const LabelTable &labels,
                                     LabelCursor &cursor,
                                     std::string_view digits,
                                     std::int64_t value) {
  return labels.any() &&
         (digits.size() <= 18 ? labels.keepsDigits(digits.size(), value, cursor)
                              : labels.keepsNumber(digits, cursor));
}
// The same for a line that begins with "N", scanned into `number`.
NSEQ_ALWAYS_INLINE bool carriesLabel(const LabelTable &labels,
                                     LabelCursor &cursor, std::string_view line,
                                     const NNumber &number) {
  return carriesLabel(labels, cursor, line.substr(1, number.end - 1),
                      number.value);
}

// Under the machine rules, the first bytes that begin a block without a
// number and nothing else: letters but "N", "O" and "K" (either case), digits,
// "#", "@" and the like. Every other byte needs readBlockHead() (a comment
// may stand before a number, "[NAME]" is a label).
struct PlainStarts {
  bool of[256];
};
extern const PlainStarts machinePlainStarts;

// Most lines under the machine rules, told without readBlockHead(): a
// block that begins with a plain word, or with "N"/"n" and its digits.
enum class QuickHead { unknown, plain, numbered };
NSEQ_ALWAYS_INLINE QuickHead quickMachineHead(std::string_view line,
                                              NNumber &number,
                                              std::size_t &wordsAt) {
  const unsigned char first = static_cast<unsigned char>(line[0]);
  if (machinePlainStarts.of[first])
    return QuickHead::plain;
  if ((first != 'N' && first != 'n') || line.size() < 2 || !isDigit(line[1]))
    return QuickHead::unknown;
  number = scanNNumber(line);
  // Most numbered blocks: a blank, then a plain word (what the rest of this
  // finds for them, in fewer steps).
  if (number.end + 1 < line.size() && line[number.end] == ' ' &&
      machinePlainStarts.of[static_cast<unsigned char>(line[number.end + 1])]) {
    wordsAt = number.end + 1;
    return QuickHead::numbered;
  }
  std::size_t p = number.end;
  while (p < line.size() && (line[p] == ' ' || line[p] == '\t'))
    ++p;
  // "N20:" and "N99999999 %..." stay as they are: readBlockHead() says so.
  if ((number.end < line.size() && line[number.end] == ':') ||
      (p < line.size() && line[p] == '%'))
    return QuickHead::unknown;
  wordsAt = p;
  return QuickHead::numbered;
}

// Under the library's rules, whether a "/" line carries a number: an "N"
// behind the slash, its skip-level digits and spaces.
inline bool slashCarriesNumber(std::string_view line) {
  std::size_t p = 1;
  while (p < line.size() && isDigit(line[p]))
    ++p;
  while (p < line.size() && line[p] == ' ')
    ++p;
  return p < line.size() && line[p] == 'N';
}

// A line without its line feed and a CR before it.
inline std::string_view withoutLineEnd(std::string_view line) {
  if (!line.empty() && line.back() == '\n') {
    line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
  }
  return line;
}

// Bytes as a message may show them: control characters as '?'.
inline std::string shown(std::string_view bytes) {
  std::string text(bytes);
  for (char &c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      c = '?';
  return text;
}

} // namespace nseq

#endif
