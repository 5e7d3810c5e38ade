// Properties every result must have, checked over real programs and by the
// fuzzers: one output line per input line (removal) or per non-empty input
// line (numbering), labelled blocks byte for byte unchanged, and no fresh
// number equal to a label's value.
#ifndef NSEQ_TESTS_INVARIANTS_H
#define NSEQ_TESTS_INVARIANTS_H

#include <string>
#include <string_view>
#include <vector>

#include "rules/labels.h"

namespace nseq_test {

// Checks `out` (read back with the text-mode conversions) as the result of
// numbering (`add`) or removal of `in`, with the default options. Returns an
// empty string when every property holds, otherwise what failed. The lines of
// `text` as the text-mode reader splits them.
std::vector<std::string> linesOf(std::string_view text);

std::string checkInvariants(std::string_view in, std::string_view out,
                            bool add);

// The same under the machine rules, with the labels of the run: every
// line keeps its kind of head; headers, comments, program lines, o-word
// statements, named blocks and blocks whose number is a label are written
// as they were; a block-delete line keeps its skip level at the head; no
// block gains a second number; and (add) no fresh number is a label's
// value, (del) no number stays that is no label's.
std::string checkMachineInvariants(std::string_view in, std::string_view out,
                                   bool add, const nseq::LabelTable &labels);

} // namespace nseq_test

#endif
