// Stand-in for the tool's in-memory job until the engine carries its own:
// the same declarations, over the one-thread passes and today's check.
#ifndef NSEQ_WEB_JOB_SHIM_H
#define NSEQ_WEB_JOB_SHIM_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rules/labels.h"
#include "rules/numbering.h"

namespace nseq {

enum class JobOp { add, del, check };

struct JobOptions {
  JobOp op = JobOp::add;
  NumberingOptions numbering;
  unsigned targets = targetGoto;
  int eol = 0; // 0: as the input's first line, 1: CR LF, 2: LF
  bool startGiven = false, maxGiven = false;
};

bool setJobOption(JobOptions &options, std::string_view name,
                  std::string_view value, std::string &error);
bool finishJobOptions(JobOptions &options, std::string &error);

struct JobFinding {
  std::uint64_t line;
  std::string jump;
  std::string message;
  bool warning;
};

struct JobSummary {
  std::uint64_t numbered = 0, kept = 0, refused = 0;
  std::vector<std::string> keptNumbers;
};

struct JobResult {
  std::string output;
  std::vector<JobFinding> findings;
  JobSummary summary;
  int exit = 0;
  std::string error;
};

JobResult runJob(const JobOptions &options, std::string_view input,
                 std::string_view name);

} // namespace nseq

#endif
