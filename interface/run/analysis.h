// The first pass of the tool's add and del: fed every line of a program in
// order, it learns the numbers that jumps name (to keep), the numbers that
// blocks carry (for --keep-numbered) and the hazards that make add or del
// refuse to write. It holds what it learns, never the text: memory grows
// with the numbers, not with the lines.
#ifndef NSEQ_INTERFACE_RUN_ANALYSIS_H
#define NSEQ_INTERFACE_RUN_ANALYSIS_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "interface/run/textio.h"
#include "rules/block_head.h"
#include "rules/labels.h"
#include "rules/targets.h"

namespace nseq {

struct AnalysisOptions {
  RuleSet rules = RuleSet::machine;
  unsigned targets = targetAll;
  bool forDel = false;           // the hazards of del rather than of add
  bool keepNumbered = false;     // add: every number a block carries stays
  bool collectCarried = false;   // fill carried(), for --keep-numbered
  bool m99OwnProgram = false;    // the control's reading of M99 P
  bool oWordSubroutines = false; // G70/G71 Q names a subroutine, always
};

// A jump whose target the result may move: add or del write nothing
// unless --force. Shown as "FILE:LINE: JUMP: message".
struct Hazard {
  std::uint64_t line;  // 1-based, as the text-mode reader splits lines
  std::size_t column;  // 0-based byte position of the jump in its line
  std::string jump;    // as written: "GOTO#140", "M97 P#5"
  std::string message; // "computed jump; ... use --keep-numbered (or --force)"
};

class AnalysisPart;

// The lines of a run of whole lines (the last may lack its line feed) where
// findJumpCandidate() finds a jump word or an O-word statement may stand,
// as visit(index, line): the line with its line end and its index in the
// run from 0. The lines between hold neither. Returns the number of lines
// that begin in the run.
template <class Visit>
std::uint64_t forEachCandidateLine(std::string_view run, unsigned targets,
                                   Visit &&visit) {
  constexpr std::size_t npos = std::string_view::npos;
  std::uint64_t lines = 0;
  std::size_t done = 0; // lines before this are counted or visited
  for (;;) {
    const std::size_t at = findJumpCandidate(run, done, targets);
    if (at == npos)
      break;
    std::size_t start = run.rfind('\n', at);
    start = start == npos || start + 1 < done ? done : start + 1;
    lines += countLineFeeds(run.substr(done, start - done));
    const std::size_t lf = run.find('\n', at);
    const std::size_t end = lf == npos ? run.size() : lf + 1;
    visit(lines, run.substr(start, end - start));
    ++lines;
    done = end;
  }
  const std::string_view rest = run.substr(done);
  return lines + countLineFeeds(rest) +
         (!rest.empty() && rest.back() != '\n' ? 1 : 0);
}

class Analysis {
public:
  explicit Analysis(const AnalysisOptions &options);

  // Every line of the text, in order: a whole line with or without its line
  // feed (CR LF folded or not). Throws std::bad_alloc.
  void feed(std::string_view line);
  // A run of whole lines (the last may lack its line feed; CR LF as in the
  // text, as TextReader::nextBlock() gives them): what feed() of each line
  // does, without splitting the lines that hold no jump.
  void feedBlock(std::string_view block);
  // Counts `count` lines without reading them: lines that hold no jump
  // (mayHoldJump() false) and whose first byte other than a blank is no
  // "o" or "O" teach nothing but their count.
  void skip(std::uint64_t count) { line_ += count; }
  // What `part` learnt from its lines, read apart from this pass: its labels
  // all at once, and its hazards whose index is below `upTo` from `next`
  // on (the part's lines begin after the first `base` lines of the text).
  // Feeding the lines between in order keeps the hazards in text order.
  // Throws std::bad_alloc.
  void takeLabels(const AnalysisPart &part);
  void takeHazards(const AnalysisPart &part, std::uint64_t base,
                   std::uint64_t upTo, std::size_t &next);
  // After the last line.
  void finish();

  // Every number a jump names, comments included (keeping a number that
  // names no block costs nothing). Under the library's rules exactly the
  // labels of the library's first pass. The caller may add more (--keep).
  LabelTableBuilder &labels() { return labels_; }
  // Every number a block carries (filled with collectCarried).
  LabelTableBuilder &carried() { return carried_; }
  // In the order of the text; never any under the library's rules.
  const std::vector<Hazard> &hazards() const { return hazards_; }
  // Computed jumps outside comments, whether they are hazards or not.
  std::uint64_t computedJumps() const { return computed_; }
  std::uint64_t lines() const { return line_; }
  // Whether the text is written with O-word subroutines ("o100 sub").
  bool oWordSubroutines() const { return jumpRules_.oWordSubroutines; }

private:
  friend class AnalysisPart;
  static void visitJump(const Jump &jump, void *self);

  AnalysisOptions options_;
  JumpRules jumpRules_;
  LabelTableBuilder labels_;
  LabelTableBuilder carried_;
  std::vector<Hazard> hazards_;
  std::uint64_t computed_ = 0;
  std::uint64_t line_ = 0;
  std::string_view current_;
};

// The reading of one run of lines of the machine rules' text apart from
// the pass (by another thread, say), into what Analysis::feed() would have
// learnt from them; not for the library's rules, nor with collectCarried.
class AnalysisPart {
public:
  explicit AnalysisPart(const AnalysisOptions &options);

  // Line `index` of the run (from 0, line end or not), which holds no
  // O-word statement. `oWordSubroutines`: an earlier line of the run is
  // one. False, with nothing learnt, when the line's reading depends on
  // lines before the run (a G70 or G71 where no earlier line of the run is
  // an O-word subroutine): the pass must feed that one itself. Throws
  // std::bad_alloc.
  bool feed(std::uint64_t index, std::string_view line, bool oWordSubroutines);
  void clear();

private:
  friend class Analysis;
  static void visitJump(const Jump &jump, void *self);

  AnalysisOptions options_;
  unsigned targets_;
  LabelTable::Batch labels_;
  std::vector<Hazard> hazards_; // their line: the index in the run
  std::uint64_t computed_ = 0;
  std::uint64_t index_ = 0;
  std::string_view current_;
};

// A jump as a message shows it: "GOTO 100", "GOTO#140", "M97 P5", control
// bytes as "?".
std::string shownJump(std::string_view line, const Jump &jump);

} // namespace nseq

#endif
