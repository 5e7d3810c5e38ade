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

class RewritePlan {
public:
  explicit RewritePlan(const JobOptions &options);

  // Every line of the text, in order, with or without its line end.
  // Throws std::bad_alloc.
  void line(std::string_view line);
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
  };
  struct Reference {
    std::uint64_t line;
    std::size_t at, length; // the digits in the line
    std::int64_t value;
    std::uint32_t program;
    // The program an "M98 P.. Q/H" calls, -1 for none known.
    std::int64_t calledProgram;
    JumpScope scope;
    unsigned word;
    int direction;
    bool wraps;
    std::string shown;
  };
  static void visitJump(const Jump &jump, void *self);
  void visit(const Jump &jump);
  void resolve(const Reference &r, ReferenceEdits &edits,
               std::vector<JobFinding> &findings, bool &refuse);

  const JobOptions &options_;
  NumberingOptions numbering_;
  LabelTable none_; // no number is kept
  Numbering counter_;
  JumpRules jumpRules_;
  std::vector<Carrier> carriers_;
  std::vector<Reference> references_;
  std::vector<std::int64_t> programNumbers_; // by program, -1 for none
  std::vector<JobFinding> early_;            // computed references, range
  std::uint64_t lines_ = 0;
  std::uint32_t program_ = 0;
  bool pastRange_ = false;
  bool caseLine_ = false; // the line before was an @111 case line
  bool caseThis_ = false;
  std::string_view current_;
  std::uint64_t rewritten_ = 0;
};

} // namespace nseq

#endif
