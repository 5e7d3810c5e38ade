// The first pass of the tool's add and del: every line of the text read
// once, for the labels to keep, the hazards to refuse and the facts of the
// text itself (its line ends, a 0x1A byte, a NUL byte). Read line by line
// in the calling thread, or, for a text that can be read at offsets,
// shared out among worker threads.
#ifndef NSEQ_INTERFACE_RUN_FIRST_PASS_H
#define NSEQ_INTERFACE_RUN_FIRST_PASS_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "interface/run/analysis.h"
#include "interface/run/options.h"
#include "interface/run/pieces.h"
#include "interface/run/run.h"
#include "interface/run/textio.h"
#include "rules/labels.h"

namespace nseq {

class RewritePlan;

struct JobFinding {
  std::uint64_t line;  // 1-based; 0 for a finding about the whole text
  std::string jump;    // the jump as written ("GOTO#140"), or empty
  std::string message; // the text after "FILE:LINE: JUMP: "
  bool warning;
};

// The options that the line rules get for a job.
NumberingOptions ruleOptions(const JobOptions &options);
// The options of the first pass's Analysis for a job.
AnalysisOptions analysisOptions(const JobOptions &options);

// What the first pass learns, fed every line of the text in order (as
// TextReader gives them). Memory grows with the labels, not with the text.
class JobFirstPass {
public:
  explicit JobFirstPass(const JobOptions &options);
  ~JobFirstPass();
  JobFirstPass(const JobFirstPass &) = delete;
  JobFirstPass &operator=(const JobFirstPass &) = delete;

  void line(std::string_view line); // throws std::bad_alloc
  // A run of whole lines instead (CR LF as in the text, as
  // TextReader::nextBlock() gives them), read line by line only where a
  // jump may stand; not with --keep-numbered, --rewrite or the library's
  // rules (blocksRead()). Throws std::bad_alloc.
  void block(std::string_view block);
  bool readsBlocks() const;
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
  // The labels of lines read apart under the library's rules.
  void take(const LabelTable::Batch &labels) { analysis_.labels().add(labels); }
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
  // --rewrite: the plan the lines go to (null without), the references the
  // second pass changes once finished, and how many.
  RewritePlan *plan() { return plan_.get(); }
  ReferenceEdits &edits() { return edits_; }
  std::uint64_t rewritten() const;

private:
  const JobOptions &options_;
  Analysis analysis_;
  std::unique_ptr<RewritePlan> plan_; // --rewrite
  ReferenceEdits edits_;
  std::uint64_t lines_ = 0;
  std::uint64_t nulLine_ = 0;
};

// Feeds every line of `reader` to `first` (in runs of lines where it reads
// them so), and what the reader saw of the text into `facts`. With
// `aside`, a thread of its own feeds the runs, in order, while the calling
// thread reads the next (where no thread can be started, the calling
// thread feeds them). Throws std::bad_alloc.
void feedLines(TextReader &reader, JobFirstPass &first, TextFacts &facts,
               bool aside = false);

// How a first pass shared out ended.
enum class SharedFirstPassEnd {
  done,     // every line is fed, the facts are set
  alone,    // nothing fed: read the text line by line instead
  readAgain // lines were fed but the text is not plain enough (a NUL or
            // 0x1A byte, a failed read): read it line by line into a new
            // JobFirstPass
};

// The machine rules' first pass over the `size` bytes of `source`, read
// at offsets by `workers` threads: they keep only the lines that can teach
// the pass anything (those that may hold a jump or begin with an o-word)
// and read the jump lines themselves; `first` is fed in the order of the
// text, by the worker that finishes the first piece not yet fed. With
// --rewrite the workers plan their pieces and the plan takes them in
// order; under the library's rules they list the library's labels. Not
// with --keep-numbered (alone). Throws std::bad_alloc.
SharedFirstPassEnd firstPassShared(PositionalSource &source, std::uint64_t size,
                                   const JobOptions &options, unsigned workers,
                                   JobFirstPass &first, TextFacts &facts);

} // namespace nseq

#endif
