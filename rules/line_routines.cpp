#include "rules/line_routines.h"

namespace nseq {

namespace {

// Bit 1: a digit, "N" or a space; bit 2: "/".
struct PrefixClasses {
  unsigned char of[256] = {};
  PrefixClasses() {
    for (int c = '0'; c <= '9'; ++c)
      of[c] = 1;
    of[static_cast<unsigned char>('N')] = 1;
    of[static_cast<unsigned char>(' ')] = 1;
    of[static_cast<unsigned char>('/')] = 2;
  }
};
const PrefixClasses prefixClasses;

} // namespace

std::size_t skipNumPrefix(std::string_view line, std::size_t start,
                          bool withSlash) {
  const unsigned mask = withSlash ? 3 : 1;
  std::size_t p = start;
  while (p < line.size() &&
         (prefixClasses.of[static_cast<unsigned char>(line[p])] & mask))
    ++p;
  return p;
}

} // namespace nseq
