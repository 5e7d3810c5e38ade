// nseq add --diff / del --diff: what a run would change, as a unified diff
// of the input and the result, written instead of the result.
#ifndef NSEQ_CLI_DIFF_H
#define NSEQ_CLI_DIFF_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace nseq {
namespace cli {

// The unified diff ("---", "+++", "@@" hunks with three lines of context)
// of `before`, split into lines, and `after`, whose line i ends at
// afterEnds[i]: each line of `before` became line i of `after` (or none,
// when two ends are equal). Line ends are not shown; a last line without
// one is marked as diff marks it. Empty when nothing changes.
std::string unifiedDiff(std::string_view name, std::string_view before,
                        std::string_view after,
                        const std::vector<std::size_t> &afterEnds);

} // namespace cli
} // namespace nseq

#endif
