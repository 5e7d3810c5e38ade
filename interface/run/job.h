// One job of the tool — renumber, strip or check a program with the tool's
// options — written once for every front end: the steps of add and del
// over any input read twice (a text in memory for the page and --diff, a
// file or a pipe for the tool) into any output, and check over any byte
// source. The front ends open files, word I/O failures and report; every
// other message comes from here.
#ifndef NSEQ_INTERFACE_RUN_JOB_H
#define NSEQ_INTERFACE_RUN_JOB_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "interface/run/first_pass.h"
#include "interface/run/options.h"
#include "interface/run/pieces.h"
#include "interface/run/run.h"
#include "interface/run/textio.h"
#include "rules/labels.h"
#include "rules/numbering.h"

namespace nseq {

struct JobSummary {
  std::uint64_t numbered = 0;  // add: blocks given a fresh number; del:
                               // numbers stripped
  std::uint64_t kept = 0;      // blocks kept with their number
  std::uint64_t refused = 0;   // hazards that made the job refuse
  bool rewrite = false;        // add --rewrite: rewritten counts, not kept
  std::uint64_t rewritten = 0; // references rewritten
  std::vector<std::string> keptNumbers; // "N4", "N9", ... in text order
};

// A text that a job reads more than once: the first pass, then again for
// the second pass, the bytes carried after a 0x1A byte and the count of
// -v. Offsets count from where the text begins.
class JobInput {
public:
  virtual ~JobInput() = default;
  // The first pass reads in turn from here.
  virtual ByteSource &first() = 0;
  // Where the text can be read at offsets by several threads: the source
  // and the text's size; null otherwise. The first pass then reads there
  // first, and first() starts from the beginning again.
  virtual PositionalSource *firstAt(std::uint64_t &size) = 0;
  // After the first pass: the text from byte `skip` on, to be read in turn
  // or at offsets; null when it cannot be read again. Each call starts a
  // new reading and ends the one before.
  virtual PositionalSource *again(std::uint64_t skip) = 0;
  // Why the last read failed, for "nseq: NAME: REASON".
  virtual std::string readError() const = 0;
};

// A text in memory as a job's input.
class MemoryInput : public JobInput {
public:
  explicit MemoryInput(std::string_view text) : text_(text), first_(text) {}
  ByteSource &first() override { return first_; }
  PositionalSource *firstAt(std::uint64_t &size) override;
  PositionalSource *again(std::uint64_t skip) override;
  std::string readError() const override { return "read error"; }

private:
  std::string_view text_;
  MemorySource first_;
  std::unique_ptr<MemorySource> again_, at_;
};

// Passes a source through, keeping its first bytes for the file checks
// and passing over a byte-order mark that the rules do not read.
class HeadSource : public ByteSource {
public:
  HeadSource(ByteSource &source, const JobOptions &options);
  std::size_t read(char *buffer, std::size_t capacity) override;
  bool failed() const override { return source_.failed(); }
  // The first bytes (up to 512), the mark included.
  const std::string &head();
  std::size_t skipped();

private:
  void start();

  ByteSource &source_;
  const JobOptions &options_;
  std::string head_;
  std::size_t pending_ = 0, skipped_ = 0;
  bool started_ = false;
};

// Why a job wrote nothing, or not all of it.
enum class JobStop {
  none,
  refused,     // a hazard (or no fresh number left): nothing written
  notText,     // UTF-16 or binary, without --force: nothing written
  readFailed,  // the input could not be read (again)
  writeFailed, // the output could not be written
  noMemory,
};

// add or del, step by step, so that a front end can report between them.
class EditJob {
public:
  EditJob(const JobOptions &options, const Sharing &sharing);

  // The first pass: the labels, the hazards, the file checks. False when
  // nothing may be written: stop() and reason() tell why, findings() hold
  // the refusals. Throws nothing.
  bool firstPass(JobInput &input);
  // The second pass into `output`, after a first pass that succeeded: the
  // byte-order mark, the result, the bytes carried after a 0x1A byte. With
  // `lineEnds`, one thread and where the output of each line ends (behind
  // the mark). False on a failure (stop()). The wrap warning joins the
  // findings.
  bool secondPass(JobInput &input, ByteOutput &output,
                  std::vector<std::size_t> *lineEnds = nullptr);
  // The summary of -v, from the text read once more; false when it cannot
  // be read again.
  bool count(JobInput &input);

  JobStop stop() const { return stop_; }
  // The reason of a stop worded here ("out of memory", the file checks,
  // the refusal, a failed read as the input words it); empty for
  // writeFailed, which the front end words.
  const std::string &reason() const { return reason_; }
  // Refusals and warnings in the order of the text; the wrap warning last.
  const std::vector<JobFinding> &findings() const { return findings_; }
  // The library's rules: the warning for a text cut at a 0x1A byte with
  // bytes after it (line 0); null when there is none.
  const JobFinding *cutWarning() const;
  const TextFacts &facts() const { return facts_; }
  // The bytes of the byte-order mark the rules passed over.
  std::size_t skipped() const { return skipped_; }
  const JobSummary &summary() const { return summary_; }

private:
  bool fail(JobStop stop, std::string reason);
  bool withinControl(JobInput &input);
  bool readFirstPass(JobInput &input, std::unique_ptr<JobFirstPass> &first,
                     std::string &head);

  const JobOptions &options_;
  Sharing sharing_;
  TextFacts facts_;
  std::size_t skipped_ = 0;
  std::string head_; // the first bytes of the input, the mark included
  LabelTable labels_;
  ReferenceEdits edits_; // --rewrite
  std::uint64_t rewritten_ = 0;
  std::vector<JobFinding> findings_;
  JobFinding cut_{0, "", "", true};
  bool hasCut_ = false;
  JobSummary summary_;
  JobStop stop_ = JobStop::none;
  std::string reason_;
};

struct JobResult {
  std::string output;               // exactly the tool's standard output
  std::vector<JobFinding> findings; // check's findings, or add/del's
                                    // warnings and refusals
  JobSummary summary;
  int exit = 0;        // the tool's exit status (0, 1, 2)
  std::string error;   // a one-line reason when the job failed as a whole
  std::string refusal; // add, del: why nothing was written, when refused
  // check: the warning for a text cut at a 0x1A byte ("" for none).
  std::string cutNote;
  bool readFailed = false; // check: the source could not be read
};

// The whole job over bytes in memory, in the calling thread; `name` is
// what findings and messages call the input. Never throws.
JobResult runJob(const JobOptions &options, std::string_view input,
                 std::string_view name);

// check over the lines of `source`, as runJob() does it for a text in
// memory. Throws std::bad_alloc.
JobResult runCheck(const JobOptions &options, ByteSource &source,
                   std::string_view name);

// add or del over a text in memory (--diff, runJob()), with where the
// output of each line ends when `lineEnds` is given. False when nothing
// is written. Throws std::bad_alloc.
bool runEdit(const JobOptions &options, std::string_view input,
             JobResult &result, std::vector<std::size_t> *lineEnds);

// A finding as the tool prints it: "NAME:LINE: JUMP: message", with
// "warning: " before JUMP for a warning; no line end.
std::string formatFinding(std::string_view name, const JobFinding &finding);

// The summary line of -v, without the name and line end: "412 blocks
// numbered, 3 kept (N4, N9, N700), 0 refused".
std::string formatSummary(Operation op, const JobSummary &summary);

// The messages that more than one front end gives.
// "text ends at the 0x1A byte at offset N"
std::string ctrlZText(std::uint64_t offset);
// Why nothing was written for a hazard.
extern const char refusalReason[];
// The same when the fresh numbers would pass the control's range.
extern const char rangeRefusal[];

// The bytes of a UTF-8 byte-order mark at the start of `bytes` that the
// rules pass over (0 with the library's rules, for which it is text).
std::size_t byteOrderMarkSize(std::string_view bytes,
                              const JobOptions &options);

// Whether the output is written with CR LF line ends.
bool useCrLf(const JobOptions &options, const TextFacts &facts);
// Whether it is written with CR line ends.
bool useCr(const JobOptions &options, const TextFacts &facts);
// Whether a job reads `text` (behind its byte-order mark) as lines that end
// in a lone CR.
bool readsLoneCr(const JobOptions &options, std::string_view text);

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
