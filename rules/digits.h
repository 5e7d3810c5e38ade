// Runs of decimal digits: the one reading of a number's digits that the
// rules, the label table and check share.
#ifndef NSEQ_RULES_DIGITS_H
#define NSEQ_RULES_DIGITS_H

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace nseq {

// Only '0'..'9' are digits, whatever the locale; bytes above 0x7F never are.
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Where the run of digits that begins at `from` ends.
inline std::size_t digitsEnd(std::string_view text, std::size_t from) {
  while (from < text.size() && isDigit(text[from]))
    ++from;
  return from;
}

// The value of a run of digits; meaningful when there are at most 18.
inline std::int64_t digitsValue18(std::string_view digits) {
  std::uint64_t value = 0; // unsigned: a longer run wraps harmlessly
  for (char c : digits)
    value = value * 10 + static_cast<unsigned>(c - '0');
  return static_cast<std::int64_t>(value);
}

// The value of a text of digits of any length, leading zeros ignored; false
// when it holds another byte or the value does not fit in 64 bits.
inline bool digitsValue(std::string_view text, std::int64_t &value) {
  if (text.size() <= 18) { // below 10^18: no overflow to check
    std::int64_t v = 0;
    for (char c : text) {
      const unsigned d = static_cast<unsigned char>(c) - unsigned('0');
      if (d > 9)
        return false;
      v = v * 10 + static_cast<std::int64_t>(d);
    }
    value = v;
    return true;
  }
  std::size_t p = 0;
  while (p < text.size() && text[p] == '0')
    ++p;
  std::int64_t v = 0;
  for (; p < text.size(); ++p) {
    const unsigned d = static_cast<unsigned char>(text[p]) - unsigned('0');
    if (d > 9 || v > (INT64_MAX - static_cast<std::int64_t>(d)) / 10)
      return false;
    v = v * 10 + static_cast<std::int64_t>(d);
  }
  value = v;
  return true;
}

} // namespace nseq

#endif
