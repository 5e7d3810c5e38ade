// The library's two passes over a text in memory, for the tests and the
// benchmarks that hold the text already: what the exports write for it.
#ifndef NSEQ_TESTS_TREAT_TEXT_H
#define NSEQ_TESTS_TREAT_TEXT_H

#include <string>
#include <string_view>

#include "interface/run/run.h"

namespace nseq {

// Adds the number that each line of the text carries to `labels`, so that
// fresh numbers avoid them all: for numbering that keeps every carried
// number.
RunStatus collectCarriedNumbers(ByteSource &source, RuleSet rules,
                                LabelTableBuilder &labels);

// Both passes over a text in memory; for tests and tools that hold the
// text already. With `numbering.keepNumbered` the carried numbers join the
// labels. Throws std::bad_alloc.
std::string treatText(std::string_view text, Operation op,
                      const NumberingOptions &numbering = {},
                      unsigned targets = targetGoto, bool crlf = true);

} // namespace nseq

#endif
