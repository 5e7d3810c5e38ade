#include "rules/removal.h"

#include "rules/line_routines.h"

namespace nseq {

void Removal::apply(std::string_view line, Sink &out) {
  switch (line[0]) {
  case 'N': {
    if (labels_.any() && labels_.isLabelStr(pickupNNum(line))) {
      out.put(line);
      return;
    }
    std::string_view rest = line.substr(skipNumPrefix(line, 0, false));
    // A block that held nothing but its number stays a line of its own.
    if (rest.empty() || rest == "\n")
      out.put(" \n", 2);
    else
      out.put(rest);
    return;
  }
  case '/':
    out.put("/", 1);
    out.put(line.substr(skipNumPrefix(line, 0, true)));
    return;
  default:
    out.put(line);
  }
}

} // namespace nseq
