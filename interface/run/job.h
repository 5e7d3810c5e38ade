// One job of the tool over bytes in memory: renumber, strip or check a
// program with the tool's options, and get back exactly what the tool would
// write, its findings and its exit status. The tool's option parser and the
// browser page both set options through setJobOption(), so an option means
// the same everywhere. Runs in the calling thread; starts none.
#ifndef NSEQ_INTERFACE_RUN_JOB_H
#define NSEQ_INTERFACE_RUN_JOB_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rules/labels.h"
#include "rules/numbering.h"

namespace nseq {

enum class JobOp { add, del, check };
enum class JobEol { automatic, crlf, lf };

struct JobOptions {
  JobOp op = JobOp::add;
  // The library's rules and defaults instead of the machine rules.
  bool libraryRules = false;
  NumberingOptions numbering;  // add only
  bool startGiven = false;     // --start was set
  bool maxGiven = false;       // --max was set
  unsigned targets = targetAll;
  bool targetsGiven = false;   // --targets was set
  std::vector<std::string> keep; // --keep: digit texts, kept like labels
  bool keepNumbered = false;   // add: every number a block carries stays
  bool force = false;          // write where the tool would refuse
  JobEol eol = JobEol::automatic;
};

// Whether option `name` (the long name without dashes) is one of the job's,
// and whether it applies to `op`.
bool isJobOption(std::string_view name);
bool jobOptionApplies(JobOp op, std::string_view name);

// One option by the tool's long name without dashes, value as text
// ("start", "100"; a flag takes "" or "true"/"false"): the one parser of
// option values, used by the tool's argument parser and by the page. False
// with a one-line message (no "nseq: ", no line end) in `error`.
bool setJobOption(JobOptions &options, std::string_view name,
                  std::string_view value, std::string &error);

// Cross checks and defaults after all options are set (--max below --start
// or below the step, --keep-numbered with del, ...). Call once.
bool finishJobOptions(JobOptions &options, std::string &error);

struct JobFinding {
  std::uint64_t line;   // 1-based; 0 for a finding about the whole text
  std::string jump;     // the jump as written ("GOTO#140"), or empty
  std::string message;  // the text after "FILE:LINE: JUMP: "
  bool warning;
};

struct JobSummary {
  std::uint64_t numbered = 0; // add: blocks given a fresh number; del:
                              // numbers stripped
  std::uint64_t kept = 0;     // blocks kept with their number
  std::uint64_t refused = 0;  // hazards that made the job refuse
  std::vector<std::string> keptNumbers; // "N4", "N9", ... in text order
};

struct JobResult {
  std::string output;               // exactly the tool's standard output
  std::vector<JobFinding> findings; // check's findings, or add/del's
                                    // warnings and refusals
  JobSummary summary;
  int exit = 0;                     // the tool's exit status (0, 1, 2)
  std::string error;                // a one-line reason when the job
                                    // failed as a whole
};

// The whole job over bytes in memory; `name` is what findings and messages
// call the input. Never throws.
JobResult runJob(const JobOptions &options, std::string_view input,
                 std::string_view name);

// A finding as the tool prints it: "NAME:LINE: JUMP: message", with
// "warning: " before JUMP for a warning; no line end.
std::string formatFinding(std::string_view name, const JobFinding &finding);

// The summary line of -v, without the name and line end: "412 blocks
// numbered, 3 kept (N4, N9, N700), 0 refused".
std::string formatSummary(JobOp op, const JobSummary &summary);

} // namespace nseq

#endif
