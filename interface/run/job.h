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

#include "interface/run/analysis.h"
#include "interface/run/run.h"
#include "rules/labels.h"
#include "rules/numbering.h"
#include "rules/targets.h"

namespace nseq {

enum class JobOp { add, del, check };
enum class JobEol { automatic, crlf, lf };

struct JobOptions {
  JobOp op = JobOp::add;
  // The library's rules and defaults instead of the machine rules.
  bool libraryRules = false;
  NumberingOptions numbering; // add only
  bool startGiven = false;    // --start was set
  bool maxGiven = false;      // --max was set
  unsigned targets = targetAll;
  bool targetsGiven = false;     // --targets was set
  std::vector<std::string> keep; // --keep: digit texts, kept like labels
  bool keepNumbered = false;     // add: every number a block carries stays
  bool force = false;            // write where the tool would refuse
  JobEol eol = JobEol::automatic;
};

// Whether option `name` (the long name without dashes) is one of the job's,
// and whether it applies to `op`.
bool isJobOption(std::string_view name);
bool jobOptionApplies(JobOp op, std::string_view name);
// Whether it is a flag, which takes no value on the command line.
bool isJobFlag(std::string_view name);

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
  std::uint64_t line;  // 1-based; 0 for a finding about the whole text
  std::string jump;    // the jump as written ("GOTO#140"), or empty
  std::string message; // the text after "FILE:LINE: JUMP: "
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
  int exit = 0;      // the tool's exit status (0, 1, 2)
  std::string error; // a one-line reason when the job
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

// The parts of a job that the tool's streaming path shares with runJob(),
// so that a file, a pipe and the page give the same bytes.

// The bytes of a UTF-8 byte-order mark at the start of `bytes` that the
// rules pass over (0 with the library's rules, for which it is text).
std::size_t byteOrderMarkSize(std::string_view bytes,
                              const JobOptions &options);
// Checks the first bytes of a file: false with a reason for UTF-16 text,
// unless --force.
bool checkStart(std::string_view head, const JobOptions &options,
                std::string &error);
// The reason for a file with a NUL byte in line `line`.
std::string binaryError(std::uint64_t line);
// Whether the output is written with CR LF line ends.
bool useCrLf(const JobOptions &options, const TextFacts &facts);

// The warning for numbering that wrapped at --max.
JobFinding wrapFinding(const JobOptions &options,
                       const NumberingReport &report);

// runJob() for add and del, with the bytes where the output of each line
// ends (in the processed text, behind a byte-order mark) when `lineEnds`
// is given. False when nothing is written. Throws std::bad_alloc.
bool runEdit(const JobOptions &options, std::string_view input,
             JobResult &result, std::vector<std::size_t> *lineEnds);

// One finding of check as the tool prints it, with its line end.
struct Finding;
std::string checkLine(std::string_view name, const Finding &finding);

// The options that the line rules get for a job.
NumberingOptions ruleOptions(const JobOptions &options);

// The options of the first pass's Analysis for a job.
AnalysisOptions analysisOptions(const JobOptions &options);

// The first pass of add and del, fed every line of the text in order (as
// TextReader gives them): the labels to keep and the hazards to refuse.
// Memory grows with the labels, not with the text.
class JobFirstPass {
public:
  explicit JobFirstPass(const JobOptions &options);
  ~JobFirstPass();
  JobFirstPass(const JobFirstPass &) = delete;
  JobFirstPass &operator=(const JobFirstPass &) = delete;

  void line(std::string_view line); // throws std::bad_alloc
  // Counts `count` lines without reading them, for a pass that has found
  // them to hold no NUL byte and to teach nothing (Analysis::skip()); not
  // with --keep-numbered, which reads every number a block carries.
  void skip(std::uint64_t count) {
    lines_ += count;
    analysis_.skip(count);
  }
  // Instead of line() for lines read apart by an AnalysisPart (no NUL byte
  // in them, no --keep-numbered): its labels, and its hazards below line
  // `upTo` of the part (the lines up to there counted or fed). `next`
  // starts at 0 for each part.
  void take(const AnalysisPart &part) { analysis_.takeLabels(part); }
  void takeHazards(const AnalysisPart &part, std::uint64_t base,
                   std::uint64_t upTo, std::size_t &next) {
    analysis_.takeHazards(part, base, upTo, next);
  }
  // Lines fed or counted so far.
  std::uint64_t lines() const { return lines_; }
  // The first line that holds a NUL byte, 0 for none.
  std::uint64_t nulLine() const { return nulLine_; }
  // After the last line: moves the labels (the --keep numbers, and with
  // --keep-numbered the numbers blocks carry, among them) into `labels`
  // and appends the refusals and warnings to `findings`. False when the job
  // must refuse.
  bool finish(LabelTable &labels, std::vector<JobFinding> &findings);

private:
  const JobOptions &options_;
  Analysis analysis_;
  RuleSet rules_;
  std::uint64_t lines_ = 0;
  std::uint64_t nulLine_ = 0;
};

// Feeds every line of `reader` to `first`, and what the reader saw of the
// text into `facts`: the first pass read line by line. Throws
// std::bad_alloc.
void feedLines(TextReader &reader, JobFirstPass &first, TextFacts &facts);

// The summary of -v, from every line of the text again once the labels are
// known: what the rules do to each line, without writing.
class JobCounter {
public:
  JobCounter(const JobOptions &options, const LabelTable &labels);
  void line(std::string_view line);
  const JobSummary &summary() const { return summary_; }
  // Kept numbers listed at most.
  static constexpr std::size_t shownKept = 20;

private:
  const JobOptions &options_;
  const LabelTable &labels_;
  LabelCursor cursor_;
  RuleSet rules_;
  Numbering numbering_;
  JobSummary summary_;
};

} // namespace nseq

#endif
