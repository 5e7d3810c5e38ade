// add --rewrite: the first pass that plans a clean grid. Fed every line
// in order, it learns the number each block will get (start, start+step,
// ... per program), the numbers blocks carry now, and every literal
// reference of every construct; at the end each reference is resolved to
// the block it names and becomes an edit of the second pass, or a refusal
// when its block cannot be told from the text.
#ifndef NSEQ_INTERFACE_RUN_REWRITE_H
#define NSEQ_INTERFACE_RUN_REWRITE_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "interface/run/first_pass.h"
#include "interface/run/options.h"
#include "rules/labels.h"
#include "rules/numbering.h"
#include "rules/targets.h"

namespace nseq {

class RewritePlan;

// What one run of whole lines teaches the plan, read apart from the others
// (by a worker, or in turn for the whole text): its blocks, numbered within
// the run, its program lines, its references. Lines count from 1 in the run.
class RewritePart {
public:
  explicit RewritePart(const JobOptions &options);
  RewritePart(const RewritePart &) = delete;
  RewritePart &operator=(const RewritePart &) = delete;

  // Every line of the run in order, with or without its line end. Throws
  // std::bad_alloc.
  void line(std::string_view line);
  void clear();
  std::uint64_t lines() const { return lines_; }

private:
  friend class RewritePlan;
  struct Carrier {
    std::uint32_t segment; // 0 before the run's first program line, ...
    std::int64_t ordinal;  // among the blocks numbered in the segment; -1:
                           // the block keeps its number
    std::int64_t value;
    std::uint64_t line;
  };
  struct Reference {
    std::uint64_t line;
    std::size_t at, length; // the digits in the line
    std::int64_t value;
    std::uint32_t segment;
    // The program an "M98 P.. Q/H" calls, -1 for none known.
    std::int64_t calledProgram;
    JumpScope scope;
    unsigned word;
    int direction;
    bool wraps;
    // A K pair of the run's first line, which counts only when the line
    // before the run opened an @111 case.
    bool ifCaseBefore;
    std::string shown;
  };
  static void visitJump(const Jump &jump, void *self);
  void visit(const Jump &jump);

  const JobOptions &options_;
  LabelTable none_; // no number is kept
  Numbering counter_;
  JumpRules jumpRules_;
  std::vector<Carrier> carriers_;
  std::vector<Reference> references_;
  std::vector<std::uint64_t> counts_{0};     // numbered, per segment
  std::vector<std::int64_t> programNumbers_; // per segment from 1
  std::vector<JobFinding> early_;            // computed references
  std::uint64_t lines_ = 0;
  bool oWordSubroutines_ = false;
  bool codeSeen_ = false; // a line of the run not empty
  bool caseLine_ = false; // the last such line opened or went on with @111
  bool caseThis_ = false;
  std::string_view current_;
};

// The plan of the whole text: the runs taken in order, then every
// reference resolved to the block it names.
class RewritePlan {
public:
  explicit RewritePlan(const JobOptions &options);

  // Every line of the text, in order, for a plan read in turn. Throws
  // std::bad_alloc.
  void line(std::string_view line) { whole_.line(line); }
  // The next run of lines read apart, in the order of the text; it may be
  // cleared for reuse afterwards. Throws std::bad_alloc.
  void take(const RewritePart &part);
  // After the last line: the edits of the second pass, the refusals and
  // notes in `findings`. False when the job must refuse.
  bool finish(ReferenceEdits &edits, std::vector<JobFinding> &findings);
  // References rewritten, for the summary.
  std::uint64_t rewritten() const { return rewritten_; }

private:
  struct Carrier {
    std::uint32_t program;
    std::int64_t value;
    std::uint64_t line;
    std::int64_t fresh; // the number it gets (its own when it keeps it)
    bool kept;          // it stands as it is: no number of the grid
  };
  // The blocks of `program` that carry `number` once renumbered: the grid's
  // and those that keep theirs.
  std::uint64_t carriedAfter(std::uint32_t program, std::int64_t number) const;
  struct Reference {
    RewritePart::Reference at; // with the line and program of the text
    std::uint32_t program;
  };
  void resolve(const Reference &r, ReferenceEdits &edits,
               std::vector<JobFinding> &findings, bool &refuse);

  const JobOptions &options_;
  NumberingOptions numbering_;
  RewritePart whole_;
  std::vector<Carrier> carriers_;
  std::vector<Reference> references_;
  std::vector<std::int64_t> programNumbers_; // by program, -1 for none
  // By program: the first number of its grid and how many it hands out.
  std::vector<std::int64_t> gridStart_;
  std::vector<std::uint64_t> gridCount_;
  std::vector<JobFinding> early_;
  std::uint64_t lines_ = 0;   // lines taken
  std::uint32_t program_ = 0; // the program the next run begins in
  std::int64_t next_;         // the number the next run begins with
  bool oWordSubroutines_ = false;
  bool caseLine_ = false; // the last run ended in an @111 case
  std::uint64_t rewritten_ = 0;
};

} // namespace nseq

#endif
