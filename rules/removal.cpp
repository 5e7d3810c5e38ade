/*
 * Passes a line to the header's applyTo template, instantiated here for Sink.
 */
#include "rules/removal.h"

#include "rules/line_routines.h"

namespace nseq {

void Removal::apply(std::string_view line, Sink &out) { applyTo(line, out); }



} // namespace nseq
