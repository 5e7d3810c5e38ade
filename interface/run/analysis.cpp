/*
 * Learns from a program's lines which numbers to keep and which jumps are hazards.
 * Analysis::feed() records the line and its number, then forEachJump() calls visitJump() for each
 * jump, which reads both back from the object. feedBlock() gets the same result while passing over
 * lines that cannot matter. An AnalysisPart reads a run of lines separately through the same
 * learnJump(), and takeLabels() and takeHazards() merge its findings, turning indexes in the run
 * into line numbers of the text.
 */
#include "interface/run/analysis.h"

#include <algorithm>

#include "interface/run/textio.h"
#include "rules/line_routines.h"

namespace nseq {

namespace {} // namespace

std::string shownJump(std::string_view line, const Jump &jump) {
  // Both ends are clamped, the start to the end, so that substr() neither throws nor gets a
  // negative length.
  const std::size_t end = jump.end < line.size() ? jump.end : line.size();
  const std::size_t at = jump.at < end ? jump.at : end;
  std::string text = shown(line.substr(at, end - at));
  // Macro A shows its G65 with the H code that makes it a jump.
  if (jump.word == targetG65)
    return "G65 " + shown(jump.head) + " " + text;
  if (!jump.head.empty())
    return shown(jump.head) + " " + text;
  if (jump.word == targetGoto)
    return text;
  return std::string(targetWordName(jump.word)) + " " + text;
}

Analysis::Analysis(const AnalysisOptions &options) : options_(options) {
  jumpRules_.rules = options.rules;
  // GOTO is added whatever the options say, so it cannot be switched off.
  jumpRules_.targets = options.targets | targetGoto;
  jumpRules_.m99OwnProgram = options.m99OwnProgram;
  jumpRules_.oWordSubroutines = options.oWordSubroutines;
}

void Analysis::feed(std::string_view line) {
  // Counted before anything is read, so hazards found in this line carry its 1-based number.
  ++line_;
  line = withoutLineEnd(line);
  if (options_.rules == RuleSet::machine) {
    if (options_.collectCarried) {
      const BlockHead head = readBlockHead(line, RuleSet::machine);
      if (head.kind == HeadKind::block && head.hasNumber())
        carried_.add(head.digits(line));
    }
    // This comes before forEachJump() so that the line itself is already read under the new
    // setting. Once set, it holds for every later line, which is why lines must arrive in order.
    if (!jumpRules_.oWordSubroutines && isOWordSubroutine(line))
      jumpRules_.oWordSubroutines = true;
  } else if (options_.collectCarried) {
    bool carries = false;
    std::string_view digits = carriedNumber(line, RuleSet::library, carries);
    if (carries)
      carried_.add(digits);
  }
  // visitJump() quotes the jump from this view, so it must be set before the jumps are visited.
  current_ = line;
  forEachJump(line, jumpRules_, visitJump, this);
}

void Analysis::feedBlock(std::string_view block) {
  const auto feedLines = [&](std::string_view lines) {
    while (!lines.empty()) {
      std::size_t lf = lines.find('\n');
      std::size_t size = lf == std::string_view::npos ? lines.size() : lf + 1;
      feed(lines.substr(0, size));
      lines.remove_prefix(size);
    }
  };
  // Every line counts there: no line may be passed over.
  if (options_.rules == RuleSet::library || options_.collectCarried) {
    feedLines(block);
    return;
  }
  const std::uint64_t base = line_;
  const std::uint64_t lines =
      forEachCandidateLine(block, jumpRules_.targets,
                           [&](std::uint64_t index, std::string_view line) {
                             line_ = base + index;
                             feed(line);
                           });
  // Counts the lines after the last candidate too, so the next block starts from the right number.
  line_ = base + lines;
}

namespace {

// What one jump of the machine rules teaches: the same for the pass and
// for a part read apart, whatever table the labels go into.
template <class Labels>
void learnJump(const AnalysisOptions &options, const Jump &jump,
               std::uint64_t line, std::string_view current, Labels &labels,
               std::vector<Hazard> &hazards, std::uint64_t &computed) {
  // A plain number is kept even when it stands in a comment, whereas a computed jump in a comment
  // is neither counted nor reported.
  if (!jump.computed) {
    if (!jump.number.empty())
      labels.add(jump.number);
    return;
  }
  if (jump.inComment)
    return;
  ++computed;
  // A computed GOTO also keeps an "N" that no digit follows, as the
  // library's empty label does.
  if (jump.word == targetGoto)
    labels.add(std::string_view());
  // For del a computed jump is a hazard even with keepNumbered; for add that option removes it,
  // since the numbers it could land on all stay.
  if (options.forDel) {
    hazards.push_back(
        {line, jump.at, shownJump(current, jump),
         "computed jump; it may land on any numbered block, and del strips "
         "them: use --force"});
  } else if (!options.keepNumbered) {
    hazards.push_back({line, jump.at, shownJump(current, jump),
                       "computed jump; it may land on any numbered block: "
                       "use --keep-numbered (or --force)"});
  }
}

} // namespace

void Analysis::visitJump(const Jump &jump, void *self) {
  Analysis &a = *static_cast<Analysis *>(self);
  if (a.options_.rules == RuleSet::library) {
    // The library's first pass: the digits of every label, computed or not
    // (a computed GOTO's empty label keeps the blocks without digits).
    if (jump.word == targetGoto || !jump.computed)
      a.labels_.add(jump.number);
    if (jump.computed)
      ++a.computed_;
    return;
  }
  learnJump(a.options_, jump, a.line_, a.current_, a.labels_, a.hazards_,
            a.computed_);
}

// Labels have no order to keep, so they and the count of computed jumps can be merged in one go.
// Call it once per part, or the jumps are counted twice.
void Analysis::takeLabels(const AnalysisPart &part) {
  labels_.add(part.labels_);
  computed_ += part.computed_;
}

// `next` is the caller's cursor and carries over between calls. To slot in a line that the part
// refused, take the hazards up to its index, feed that line to the pass, then go on. The part's
// hazards must be in ascending order, as the loop stops at the first one not below `upTo`.
void Analysis::takeHazards(const AnalysisPart &part, std::uint64_t base,
                           std::uint64_t upTo, std::size_t &next) {
  for (; next < part.hazards_.size() && part.hazards_[next].line < upTo;
       ++next) {
    hazards_.push_back(part.hazards_[next]);
    hazards_.back().line += base + 1;
  }
}

AnalysisPart::AnalysisPart(const AnalysisOptions &options)
    : options_(options), targets_(options.targets | targetGoto) {}

bool AnalysisPart::feed(std::uint64_t index, std::string_view line,
                        bool oWordSubroutines) {
  line = withoutLineEnd(line);
  // Refused before any member changes, so the caller can give the same line to Analysis::feed()
  // without learning it twice.
  if (!oWordSubroutines && readsOWordSubroutines(line, targets_))
    return false;
  JumpRules rules;
  rules.rules = RuleSet::machine;
  rules.targets = targets_;
  rules.oWordSubroutines = oWordSubroutines || options_.oWordSubroutines;
  rules.m99OwnProgram = options_.m99OwnProgram;
  // Set before the visit, as visitJump() stores this index as the hazard's line.
  index_ = index;
  current_ = line;
  forEachJump(line, rules, visitJump, this);
  return true;
}

void AnalysisPart::visitJump(const Jump &jump, void *self) {
  AnalysisPart &a = *static_cast<AnalysisPart *>(self);
  learnJump(a.options_, jump, a.index_, a.current_, a.labels_, a.hazards_,
            a.computed_);
}

// Options and targets stay, so the part can read another run under the same rules. Take its labels
// and hazards first.
void AnalysisPart::clear() {
  labels_.clear();
  hazards_.clear();
  computed_ = 0;
  index_ = 0;
  current_ = {};
}

// Drops the view of the last line, whose text belongs to the caller; all results stay readable.
void Analysis::finish() { current_ = {}; }

} // namespace nseq
