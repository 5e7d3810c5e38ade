/*
 * Turns each of the checker's findings into both a printed line and a record for the page, and
 * sets the exit status to 1 once any finding is an error.
 */
#include "web/check_bridge.h"

#include <string>

#include "cli/check.h"

namespace nseq {
namespace web {

JobResult runCheck(const JobOptions &options, std::string_view input,
                   std::string_view name) {
  JobResult result;
  for (const cli::Finding &f : cli::checkText(input, options.targets)) {
    result.output.append(name.data(), name.size());
    result.output += ":" + std::to_string(f.line) + ": " + f.message + "\n";
    // The message as printed is "warning: JUMP: text" or "JUMP: text".
    bool warning = !f.isError();
    std::string_view text = f.message;
    if (warning && text.compare(0, 9, "warning: ") == 0)
      text.remove_prefix(9);
    // The first compare proves that text is at least as long as the jump, so the second can't
    // throw for a start past the end.
    if (!f.jump.empty() && text.compare(0, f.jump.size(), f.jump) == 0 &&
        text.compare(f.jump.size(), 2, ": ") == 0)
      text.remove_prefix(f.jump.size() + 2);
    result.findings.push_back({f.line, f.jump, std::string(text), warning});
    if (!warning)
      result.exit = 1;
  }
  return result;
}

} // namespace web
} // namespace nseq
