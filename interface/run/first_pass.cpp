#include "interface/run/first_pass.h"

#include <cstring>
#include <memory>
#include <new>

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

bool JobFirstPass::readsBlocks() const {
  return !plan_ && !options_.keepNumbered && !options_.libraryRules;
}

void JobFirstPass::block(std::string_view block) {
  if (!nulLine_)
    if (const std::uint64_t line = lineHolding(block, '\0'))
      nulLine_ = lines_ + line;
  analysis_.feedBlock(block);
  lines_ = analysis_.lines();
}

namespace {

// A run of lines copied out of the reader's buffer, which moves on.
struct CopiedRun {
  std::vector<char> text;
};

} // namespace

void feedLines(TextReader &reader, JobFirstPass &first, TextFacts &facts,
               bool aside) {
  bool firstLine = true;
  if (first.readsBlocks()) {
    const auto noteFirstLine = [&](std::string_view block) {
      if (!firstLine)
        return;
      const std::size_t lf = block.find('\n');
      facts.firstLineEnded = lf != std::string_view::npos;
      facts.firstLineCrLf =
          facts.firstLineEnded && lf > 0 && block[lf - 1] == '\r';
      firstLine = false;
    };
    std::string_view block;
    // Aside: one worker feeds the runs in order while this thread reads
    // the next (a pipe, say, whose reading is half the pass).
    WorkRing<CopiedRun> ring(4);
    if (aside && ring.start(1, [&] {
          std::uint64_t n;
          while (ring.claim(n, [](CopiedRun &) {})) {
            const std::vector<char> &text = ring.slot(n).text;
            first.block(std::string_view(text.data(), text.size()));
            ring.finish(n, [](std::uint64_t, std::uint64_t) {
              return WorkRing<CopiedRun>::Consumed{};
            });
          }
        })) {
      ring.guarded([&] {
        while (reader.nextBlock(block) && ring.waitForRoom()) {
          noteFirstLine(block);
          ring.nextToSupply().text.assign(block.begin(), block.end());
          ring.supplied(true);
        }
        ring.supplied(false);
      });
      if (ring.join() != RunStatus::ok)
        throw std::bad_alloc(); // the only failure a feed or a copy has
    } else {
      while (reader.nextBlock(block)) {
        noteFirstLine(block);
        first.block(block);
      }
    }
  } else {
    std::string_view line;
    while (reader.next(line)) {
      if (firstLine) {
        facts.firstLineEnded = line.back() == '\n';
        facts.firstLineCrLf = facts.firstLineEnded && reader.lastLineHadCr();
        firstLine = false;
      }
      first.line(line);
    }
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

// A first pass shared out: workers read pieces of whole lines at their
// offsets and turn each into a `Part` (scan(n, lines, part)); the parts are
// taken in the order of the text (take(n, part)). A piece that is not
// plain text (a NUL or 0x1A byte, a failed read) stops the pass there:
// what the caller then reads line by line.
template <class Part> class SharedPieces {
public:
  SharedPieces(PositionalSource &source, std::uint64_t size, unsigned workers)
      : source_(source), size_(size), workers_(workers),
        ring_(2 * std::size_t(workers)) {}

  template <class Make, class Scan, class Take>
  SharedFirstPassEnd run(TextFacts &facts, Make make, Scan scan, Take take) {
    ring_.supplyAll((size_ + sharedPiece - 1) / sharedPiece);
    bool fed = false, unplain = false;
    // The parts are taken in order by the worker that finishes the first
    // one not yet taken: the calling thread only waits, where waking it
    // for every piece took a processor from a worker.
    const auto consume = [&](std::uint64_t from, std::uint64_t to) {
      for (std::uint64_t n = from; n < to; ++n) {
        const Slot &slot = ring_.slot(n);
        if (!slot.plain) {
          unplain = true;
          return typename Ring::Consumed{RunStatus::ok, true};
        }
        if (n == 0) {
          facts.firstLineEnded = slot.firstLineEnded;
          facts.firstLineCrLf = slot.firstLineCrLf;
        }
        fed = true;
        take(n, *slot.part);
      }
      return typename Ring::Consumed{};
    };
    if (!ring_.start(workers_, [&] { work(make, scan, consume); }))
      return SharedFirstPassEnd::alone;
    if (ring_.join() != RunStatus::ok)
      throw std::bad_alloc(); // the only failure a scan can have
    if (unplain)
      return fed ? SharedFirstPassEnd::readAgain : SharedFirstPassEnd::alone;
    facts.endedAtCtrlZ = false;
    facts.bytesAfterCtrlZ = false;
    facts.textBytes = size_;
    return SharedFirstPassEnd::done;
  }

private:
  struct Slot {
    std::unique_ptr<Part> part;
    bool plain = true; // no NUL or 0x1A byte; read whole
    bool firstLineEnded = false, firstLineCrLf = false; // piece 0 only
  };
  using Ring = WorkRing<Slot>;

  template <class Make, class Scan, class Consume>
  void work(Make &make, Scan &scan, const Consume &consume) {
    // The worker's own buffer, read into piece after piece: it stays in the
    // processor's cache, where a buffer per slot of the ring would not.
    PieceText text;
    std::uint64_t n;
    while (ring_.claim(n, [](Slot &) {})) {
      Slot &slot = ring_.slot(n);
      if (!slot.part)
        slot.part = make();
      slot.plain =
          readPieceAt(source_, size_, n * sharedPiece, sharedPiece, text);
      const std::string_view lines = text.lines();
      if (slot.plain && (std::memchr(lines.data(), '\0', lines.size()) ||
                         std::memchr(lines.data(), 0x1A, lines.size())))
        slot.plain = false;
      if (slot.plain) {
        if (n == 0) {
          const std::size_t lf = lines.find('\n');
          slot.firstLineEnded = lf != std::string_view::npos;
          slot.firstLineCrLf =
              slot.firstLineEnded && lf > 0 && lines[lf - 1] == '\r';
        }
        scan(n, lines, *slot.part);
      }
      ring_.finish(n, consume);
    }
  }

  PositionalSource &source_;
  std::uint64_t size_;
  unsigned workers_;
  Ring ring_; // last: its threads use the members above until joined
};

// The lines of a piece, each with its line end (the last may lack one).
template <class Visit> void eachLineOf(std::string_view text, Visit visit) {
  for (std::size_t a = 0; a < text.size();) {
    const std::size_t lf = text.find('\n', a);
    const std::size_t stop =
        lf == std::string_view::npos ? text.size() : lf + 1;
    visit(text.substr(a, stop - a));
    a = stop;
  }
}

// What a worker of the machine rules' first pass learns from its piece:
// the jumps of the lines that may hold one, and the lines it leaves to the
// pass (o-word statements, and G70/G71 lines whose reading depends on the
// lines before the piece).
struct JumpPiece {
  explicit JumpPiece(const AnalysisOptions &options) : part(options) {}
  AnalysisPart part;
  struct Line {
    std::uint64_t index; // in the piece, from 0
    std::string text;    // with its line end
  };
  std::vector<Line> lines;
  std::uint64_t count = 0; // lines that begin in the piece
};

} // namespace

SharedFirstPassEnd firstPassShared(PositionalSource &source, std::uint64_t size,
                                   const JobOptions &options, unsigned workers,
                                   JobFirstPass &first, TextFacts &facts) {
  if (options.keepNumbered || workers == 0 || size < 2 * sharedPiece)
    return SharedFirstPassEnd::alone;
  const AnalysisOptions analysis = analysisOptions(options);
  if (options.libraryRules) {
    // The library's labels, as its own first pass finds them; a NUL byte
    // sends the text back to be read line by line, for its line.
    struct Labels {
      LabelTable::Batch batch;
      std::uint64_t lines = 0;
    };
    const unsigned targets = analysis.targets | targetGoto;
    SharedPieces<Labels> pieces(source, size, workers);
    return pieces.run(
        facts, [] { return std::unique_ptr<Labels>(new Labels); },
        [&](std::uint64_t, std::string_view lines, Labels &part) {
          part.batch.clear();
          part.lines = countLineFeeds(lines) +
                       (!lines.empty() && lines.back() != '\n' ? 1 : 0);
          forEachLabel(
              lines, targets,
              [](std::string_view label, void *batch) {
                static_cast<LabelTable::Batch *>(batch)->add(label);
              },
              &part.batch);
        },
        [&](std::uint64_t, const Labels &part) {
          first.take(part.batch);
          first.skip(part.lines);
        });
  }
  if (RewritePlan *plan = first.plan()) {
    SharedPieces<RewritePart> pieces(source, size, workers);
    return pieces.run(
        facts,
        [&] { return std::unique_ptr<RewritePart>(new RewritePart(options)); },
        [](std::uint64_t, std::string_view lines, RewritePart &part) {
          part.clear();
          eachLineOf(lines, [&](std::string_view line) { part.line(line); });
        },
        [&](std::uint64_t, const RewritePart &part) {
          plan->take(part);
          first.skip(part.lines());
        });
  }
  const unsigned targets = analysis.targets | targetGoto;
  SharedPieces<JumpPiece> pieces(source, size, workers);
  return pieces.run(
      facts,
      [&] { return std::unique_ptr<JumpPiece>(new JumpPiece(analysis)); },
      [&](std::uint64_t, std::string_view lines, JumpPiece &piece) {
        piece.part.clear();
        piece.lines.clear();
        bool oWordSubroutines = false; // a line of the piece before is one
        piece.count = forEachCandidateLine(
            lines, targets, [&](std::uint64_t index, std::string_view line) {
              std::size_t b = 0;
              while (b < line.size() && (line[b] == ' ' || line[b] == '\t'))
                ++b;
              if (b < line.size() && (line[b] | 0x20) == 'o') {
                piece.lines.push_back({index, std::string(line)});
                oWordSubroutines =
                    oWordSubroutines || isOWordSubroutine(withoutLineEnd(line));
              } else if (!piece.part.feed(index, line, oWordSubroutines)) {
                piece.lines.push_back({index, std::string(line)});
              }
            });
      },
      [&](std::uint64_t, const JumpPiece &piece) {
        // The lines the worker could not read alone are fed here, its
        // findings kept in the order of the text around them.
        const std::uint64_t base = first.lines();
        std::uint64_t at = 0;
        std::size_t hazard = 0;
        for (const JumpPiece::Line &line : piece.lines) {
          first.takeHazards(piece.part, base, line.index, hazard);
          if (line.index > at)
            first.skip(line.index - at);
          first.line(line.text);
          at = line.index + 1;
        }
        first.takeHazards(piece.part, base, piece.count, hazard);
        if (piece.count > at)
          first.skip(piece.count - at);
        first.take(piece.part);
      });
}

} // namespace nseq
