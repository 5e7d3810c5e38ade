// The removal rule: strips the sequence number at the head of every block,
// except from the blocks that jumps name.
#ifndef NSEQ_RULES_REMOVAL_H
#define NSEQ_RULES_REMOVAL_H

#include "interface/labels.h"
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

} // namespace nseq

#endif
