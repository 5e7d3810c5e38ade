// Properties every result must have, checked over real programs and by the
// fuzzers: one output line per input line (removal) or per non-empty input
// line (numbering), labelled blocks byte for byte unchanged, and no fresh
// number equal to a label's value.
#ifndef NSEQ_TESTS_INVARIANTS_H
#define NSEQ_TESTS_INVARIANTS_H

#include <string>
#include <string_view>
#include <vector>

namespace nseq_test {

// Checks `out` (read back with the text-mode conversions) as the result of numbering (`add`) or
// removal of `in`, with the default options. Returns an empty string when
// every property holds, otherwise what failed.
// The lines of `text` as the text-mode reader splits them.
std::vector<std::string> linesOf(std::string_view text);

std::string checkInvariants(std::string_view in, std::string_view out,
                            bool add);

} // namespace nseq_test

#endif
