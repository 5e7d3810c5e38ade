// The removal rule: strips the sequence number at the head of every block,
// except from the blocks that jumps name.
#ifndef NSEQ_RULES_REMOVAL_H
#define NSEQ_RULES_REMOVAL_H

#include "rules/labels.h"
#include "rules/line_routines.h"
#include "rules/line_rule.h"

namespace nseq {

class Removal : public LineRule {
public:
  explicit Removal(const LabelTable &labels) : labels_(labels) {}
  void apply(std::string_view line, Sink &out) override;
  // apply() for a sink of a known type (Sink or TextWriter), whose calls
  // can then be inlined.
  template <class Out> void applyTo(std::string_view line, Out &out);

private:
  const LabelTable &labels_;
  LabelCursor cursor_;
};

template <class Out> inline void Removal::applyTo(std::string_view line, Out &out) {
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

} // namespace nseq

#endif
