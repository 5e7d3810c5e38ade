#include "rules/line_routines.h"

namespace nseq {

std::string_view pickupNNum(std::string_view line) {
  std::size_t end = 1;
  while (end < line.size() && isDigit(line[end]))
    ++end;
  if (line.size() < 1)
    return {};
  return line.substr(1, end - 1);
}

std::size_t skipNumPrefix(std::string_view line, std::size_t start,
                          bool withSlash) {
  std::size_t p = start;
  while (p < line.size()) {
    char c = line[p];
    if (!(isDigit(c) || c == 'N' || c == ' ' || (withSlash && c == '/')))
      break;
    ++p;
  }
  return p;
}

} // namespace nseq
