#include "rules/removal.h"

#include "rules/line_routines.h"

namespace nseq {

void Removal::apply(std::string_view line, Sink &out) {
  switch (line[0]) {
  case 'N': {
    if (labels_.any() && labels_.isLabelStr(pickupNNum(line))) {
      out.putPart(line);
      return;
    }
    std::string_view rest = line.substr(skipNumPrefix(line, 0, false));
    // A block that held nothing but its number stays a line of its own.
    if (rest.empty() || rest == "\n")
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
