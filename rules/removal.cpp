#include "rules/removal.h"

#include "interface/textio.h"
#include "rules/line_routines.h"

namespace nseq {

void Removal::apply(std::string_view line, Sink &out) { applyTo(line, out); }

template <class Out> void Removal::applyTo(std::string_view line, Out &out) {
  switch (line[0]) {
  case 'N': {
    // The number and its value in one scan, for the keep check; the prefix
    // scan then starts after it (its digits are in the prefix anyway).
    const NNumber number = scanNNumber(line);
    const std::size_t end = number.end;
    if (carriesLabel(labels_, cursor_, line, number)) {
      out.putPart(line);
      return;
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

template void Removal::applyTo<TextWriter>(std::string_view, TextWriter &);

} // namespace nseq
