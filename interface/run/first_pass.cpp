#include "interface/run/first_pass.h"

#include <cstring>
#include <memory>

#include "interface/run/rewrite.h"
#include "interface/run/work_ring.h"
#include "rules/block_head.h"
#include "rules/line_routines.h"
#include "rules/numbering.h"

namespace nseq {

AnalysisOptions analysisOptions(const JobOptions &options) {
  AnalysisOptions a;
  a.rules = ruleSetOf(options);
  a.targets = options.targets;
  a.forDel = options.op == Operation::del;
  a.keepNumbered = options.keepNumbered;
  if (options.control) {
    a.m99OwnProgram = options.control->m99OwnProgram;
    a.oWordSubroutines = options.control->oWordSubroutines;
  }
  return a;
}

NumberingOptions ruleOptions(const JobOptions &options) {
  NumberingOptions n = options.numbering;
  n.rules = ruleSetOf(options);
  // The machine rules start every program at --start; the library's
  // start a program after the first at the step.
  if (!options.libraryRules)
    n.restart = n.start;
  n.keepNumbered = options.keepNumbered && options.op == Operation::add;
  n.numberLabels = options.rewrite;
  return n;
}

JobFirstPass::JobFirstPass(const JobOptions &options)
    : options_(options), analysis_(analysisOptions(options)) {
  if (options.rewrite && options.op == Operation::add)
    plan_.reset(new RewritePlan(options));
}

JobFirstPass::~JobFirstPass() = default;

std::uint64_t JobFirstPass::rewritten() const {
  return plan_ ? plan_->rewritten() : 0;
}

void JobFirstPass::line(std::string_view text) {
  ++lines_;
  if (!nulLine_ && std::memchr(text.data(), '\0', text.size()))
    nulLine_ = lines_;
  if (plan_) {
    plan_->line(text);
    return;
  }
  analysis_.feed(text);
  // Fresh numbers never equal a number that a block keeps.
  if (options_.keepNumbered) {
    bool carries = false;
    std::string_view digits = carriedNumber(text, ruleSetOf(options_), carries);
    if (carries)
      analysis_.labels().add(digits);
  }
}

void feedLines(TextReader &reader, JobFirstPass &first, TextFacts &facts) {
  std::string_view line;
  bool firstLine = true;
  while (reader.next(line)) {
    if (firstLine) {
      facts.firstLineEnded = line.back() == '\n';
      facts.firstLineCrLf = facts.firstLineEnded && reader.lastLineHadCr();
      firstLine = false;
    }
    first.line(line);
  }
  facts.endedAtCtrlZ = reader.endedAtCtrlZ();
  facts.ctrlZOffset = reader.ctrlZOffset();
  facts.bytesAfterCtrlZ = reader.bytesAfterCtrlZ();
  facts.textBytes = reader.textBytes();
}

bool JobFirstPass::finish(LabelTable &labels,
                          std::vector<JobFinding> &findings) {
  // A clean grid keeps no number: the table stays empty.
  if (plan_)
    return plan_->finish(edits_, findings);
  analysis_.finish();
  for (const std::string &number : options_.keep)
    analysis_.labels().add(number);
  bool refuse = false;
  for (const Hazard &hazard : analysis_.hazards()) {
    findings.push_back(
        {hazard.line, hazard.jump, hazard.message, options_.force});
    refuse = refuse || !options_.force;
  }
  labels = analysis_.labels().finish();
  if (!refuse && options_.op == Operation::add &&
      numberRangeExhausted(labels, ruleOptions(options_))) {
    const NumberingOptions n = ruleOptions(options_);
    findings.push_back(
        {0, "",
         "every number from " +
             std::to_string(n.restart ? *n.restart : n.step) + " to --max " +
             std::to_string(n.max) +
             " is kept for a jump or a block; no fresh number is left (raise "
             "--max)",
         false});
    refuse = true;
  }
  return !refuse;
}

namespace {

// Pieces of half a megabyte of lines: the hand-over of a piece costs little
// beside the scan of so many lines.
constexpr std::size_t sharedPiece = std::size_t(1) << 19;

// The shared first pass. Workers read pieces of whole lines at their
// offsets and keep the lines that can teach the pass anything; the calling
// thread takes the pieces in the order of the text.
class SharedFirstPass {
public:
  SharedFirstPass(PositionalSource &source, std::uint64_t size,
                  const JobOptions &options, unsigned workers)
      : source_(source), size_(size), analysis_(analysisOptions(options)),
        workers_(workers), ring_(2 * std::size_t(workers)) {}

  SharedFirstPassEnd run(JobFirstPass &first, TextFacts &facts);

private:
  static constexpr std::size_t piece = sharedPiece;

  struct Slot {
    PieceText text;
    // What the worker learnt from the lines that may hold a jump.
    std::unique_ptr<AnalysisPart> part;
    // The lines it left to the pass: O-word statements, and jumps whose
    // reading depends on the lines before the piece.
    struct Line {
      std::uint64_t index; // in the piece, from 0
      std::string text;    // with its line end
    };
    std::vector<Line> lines;
    std::uint64_t count = 0; // lines that begin in the piece
    bool plain = true;       // no NUL or 0x1A byte; read whole
    bool firstLineEnded = false, firstLineCrLf = false; // piece 0 only
  };
  using Ring = WorkRing<Slot>;

  void work();
  void scan(std::uint64_t n, Slot &slot);
  Ring::Consumed feed(std::uint64_t from, std::uint64_t to);

  PositionalSource &source_;
  std::uint64_t size_;
  AnalysisOptions analysis_;
  unsigned workers_;
  JobFirstPass *first_ = nullptr;
  TextFacts *facts_ = nullptr;
  bool fed_ = false;     // some piece was fed to first_
  bool unplain_ = false; // a piece was not plain: the pass stopped there
  Ring ring_;            // last: its threads use the members above until joined
};

void SharedFirstPass::scan(std::uint64_t n, Slot &slot) {
  slot.lines.clear();
  slot.count = 0;
  slot.plain = true;
  if (!slot.part)
    slot.part.reset(new AnalysisPart(analysis_));
  slot.part->clear();
  if (!readPieceAt(source_, size_, n * piece, piece, slot.text)) {
    slot.plain = false;
    return;
  }
  const std::string_view text = slot.text.lines();
  if (std::memchr(text.data(), '\0', text.size()) ||
      std::memchr(text.data(), 0x1A, text.size())) {
    slot.plain = false;
    return;
  }
  const unsigned targets = analysis_.targets | targetGoto;
  AnalysisPart &part = *slot.part;
  bool oWordSubroutines = false; // a line of the piece before is one
  for (std::size_t a = 0; a < text.size();) {
    const std::size_t lf = text.find('\n', a);
    const std::size_t stop =
        lf == std::string_view::npos ? text.size() : lf + 1;
    const std::string_view line = text.substr(a, stop - a);
    if (n == 0 && slot.count == 0) {
      slot.firstLineEnded = lf != std::string_view::npos;
      slot.firstLineCrLf =
          slot.firstLineEnded && lf > a && text[lf - 1] == '\r';
    }
    std::size_t b = 0;
    while (b < line.size() && (line[b] == ' ' || line[b] == '\t'))
      ++b;
    if (b < line.size() && (line[b] | 0x20) == 'o') {
      slot.lines.push_back({slot.count, std::string(line)});
      oWordSubroutines =
          oWordSubroutines || isOWordSubroutine(withoutLineEnd(line));
    } else if (mayHoldJump(line, targets) &&
               !part.feed(slot.count, line, oWordSubroutines)) {
      slot.lines.push_back({slot.count, std::string(line)});
    }
    ++slot.count;
    a = stop;
  }
}

void SharedFirstPass::work() {
  std::uint64_t n;
  while (ring_.claim(n, [](Slot &) {})) {
    scan(n, ring_.slot(n));
    ring_.finish(n);
  }
}

// The pieces [from, to) into the pass, in order: the lines each worker
// left, between the hazards it found, and the count of the others.
SharedFirstPass::Ring::Consumed SharedFirstPass::feed(std::uint64_t from,
                                                      std::uint64_t to) {
  JobFirstPass &first = *first_;
  for (std::uint64_t n = from; n < to; ++n) {
    const Slot &slot = ring_.slot(n);
    if (!slot.plain) {
      unplain_ = true;
      return {RunStatus::ok, true};
    }
    if (n == 0) {
      facts_->firstLineEnded = slot.firstLineEnded;
      facts_->firstLineCrLf = slot.firstLineCrLf;
    }
    fed_ = true;
    const std::uint64_t base = first.lines();
    std::uint64_t at = 0;
    std::size_t hazard = 0;
    for (const Slot::Line &line : slot.lines) {
      first.takeHazards(*slot.part, base, line.index, hazard);
      if (line.index > at)
        first.skip(line.index - at);
      first.line(line.text);
      at = line.index + 1;
    }
    first.takeHazards(*slot.part, base, slot.count, hazard);
    if (slot.count > at)
      first.skip(slot.count - at);
    first.take(*slot.part);
  }
  return {};
}

SharedFirstPassEnd SharedFirstPass::run(JobFirstPass &first, TextFacts &facts) {
  first_ = &first;
  facts_ = &facts;
  ring_.supplyAll((size_ + piece - 1) / piece);
  if (!ring_.start(workers_, [this] { work(); }))
    return SharedFirstPassEnd::alone;
  ring_.guarded([this] {
    ring_.consumeInTurn([this](std::uint64_t from, std::uint64_t to) {
      return feed(from, to);
    });
  });
  if (ring_.join() != RunStatus::ok)
    throw std::bad_alloc(); // the only failure a worker's scan can have
  if (unplain_)
    return fed_ ? SharedFirstPassEnd::readAgain : SharedFirstPassEnd::alone;
  facts.endedAtCtrlZ = false;
  facts.bytesAfterCtrlZ = false;
  facts.textBytes = size_;
  return SharedFirstPassEnd::done;
}

} // namespace

SharedFirstPassEnd firstPassShared(PositionalSource &source, std::uint64_t size,
                                   const JobOptions &options, unsigned workers,
                                   JobFirstPass &first, TextFacts &facts) {
  if (options.libraryRules || options.keepNumbered || options.rewrite ||
      workers == 0 || size < 2 * sharedPiece)
    return SharedFirstPassEnd::alone;
  SharedFirstPass pass(source, size, options, workers);
  return pass.run(first, facts);
}

} // namespace nseq
