#include "rules/removal.h"

#include <cstdint>

#include "rules/line_routines.h"

namespace nseq {

void Removal::apply(std::string_view line, Sink &out) {
  switch (line[0]) {
  case 'N': {
    // The number and its value in one scan, for the keep check; the prefix
    // scan then starts after it (its digits are in the prefix anyway).
    std::size_t end = 1;
    std::int64_t value = 0;
    while (end < line.size() && isDigit(line[end])) {
      if (end <= 18)
        value = value * 10 + (line[end] - '0');
      ++end;
    }
    if (labels_.any()) {
      std::string_view number = line.substr(1, end - 1);
      if (number.size() <= 18 ? labels_.isLabelDigits(number.size(), value)
                              : labels_.isLabelStr(number)) {
        out.putPart(line);
        return;
      }
    }
    std::string_view rest = line.substr(skipNumPrefix(line, end, false));
    // A block that held nothing but its number stays a line of its own.
    if (rest.empty() || (rest.size() == 1 && rest[0] == '\n'))
      out.putPart(" \n", 2);
    else
      out.putPart(rest);
    return;
  }
  case '/':
    out.putPart("/", 1);
    out.putPart(line.substr(skipNumPrefix(line, 0, true)));
    return;
  default:
    out.putPart(line);
  }
}

} // namespace nseq
