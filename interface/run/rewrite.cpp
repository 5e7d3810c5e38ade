/*
 * Plans the renumbering of a text in two stages: gathering line by line, then resolving once
 * everything is known. RewritePart::line() notes, relative to its own run, the blocks that carry
 * numbers, the references and how many blocks each segment numbers. RewritePlan::take() shifts
 * these to the lines, programs and fresh numbers of the whole text, so runs must be taken in text
 * order. RewritePlan::finish() sorts the carriers and has resolve() look each remaining reference
 * up in them, which yields an edit or a finding.
 */
#include "interface/run/rewrite.h"

#include <algorithm>
#include <iterator>

#include "interface/run/analysis.h"
#include "rules/block_head.h"
#include "rules/digits.h"
#include "rules/line_routines.h"

namespace nseq {

namespace {

// RewritePart counts blocks and RewritePlan computes their numbers with the options made here.
// Both need the same ones, or the ordinals would not match the numbers handed out.
NumberingOptions gridOptions(const JobOptions &options) {
  NumberingOptions n = ruleOptions(options);
  n.keepNumbered = false;
  n.numberLabels = true;
  return n;
}

// The number of a program line ("O1000", ":0097"), -1 for a name.
std::int64_t programNumber(std::string_view line, const BlockHead &head) {
  std::size_t p = head.start + 1;
  const std::size_t end = digitsEnd(line, p);
  std::int64_t value = -1;
  if (end > p && !digitsValue(line.substr(p, end - p), value))
    value = -1;
  return value;
}

// The P word of an M98's line outside comments: the program it calls.
std::int64_t calledProgram(std::string_view line) {
  // The first P with readable digits after it wins, so "M98 P1000 Q20" gives 1000. A P right after
  // a letter is passed over; `| 0x20` folds capitals to small letters for that test.
  int depth = 0;
  for (std::size_t p = 0; p < line.size(); ++p) {
    const char c = line[p];
    if (c == '(')
      ++depth;
    else if (c == ')' && depth > 0)
      --depth;
    else if (c == ';')
      break;
    else if (depth == 0 && (c == 'P' || c == 'p') &&
             (p == 0 ||
              !((line[p - 1] | 0x20) >= 'a' && (line[p - 1] | 0x20) <= 'z'))) {
      std::size_t v = p + 1;
      while (v < line.size() && (line[v] == ' ' || line[v] == '\t'))
        ++v;
      const std::size_t end = digitsEnd(line, v);
      std::int64_t value = -1;
      if (end > v && digitsValue(line.substr(v, end - v), value))
        return value;
    }
  }
  return -1;
}

// Shows five lines at most. resolve() collects up to six, so the sixth is not printed but makes
// the list end in ", ...".
std::string linesOf(const std::vector<std::uint64_t> &lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size() && i < 5; ++i)
    text += (i ? ", " : "") + std::to_string(lines[i]);
  if (lines.size() > 5)
    text += ", ...";
  return text;
}

} // namespace

RewritePart::RewritePart(const JobOptions &options)
    : options_(options), counter_(none_, gridOptions(options)) {
  jumpRules_.rules = RuleSet::machine;
  jumpRules_.targets = options.targets | targetGoto;
  if (options.control) {
    jumpRules_.m99OwnProgram = options.control->m99OwnProgram;
    jumpRules_.oWordSubroutines = options.control->oWordSubroutines;
  }
}

void RewritePart::clear() {
  carriers_.clear();
  references_.clear();
  // One segment must remain: line() counts into counts_.back() even before a program line has
  // come.
  counts_.assign(1, 0);
  programNumbers_.clear();
  early_.clear();
  lines_ = 0;
  oWordSubroutines_ = codeSeen_ = caseLine_ = caseThis_ = false;
}

void RewritePart::line(std::string_view text) {
  ++lines_;
  const std::string_view bare = withoutLineEnd(text);
  const BlockHead head = readBlockHead(bare, RuleSet::machine);
  if (head.kind == HeadKind::program) {
    // The segment is opened before the line is counted or its jumps visited, so a program line
    // belongs to the program it begins. programNumbers_[k - 1] is the number of segment k.
    counts_.push_back(0);
    programNumbers_.push_back(programNumber(bare, head));
  }
  if (head.kind == HeadKind::oword && isOWordSubroutine(bare))
    oWordSubroutines_ = true;
  const std::uint32_t segment = static_cast<std::uint32_t>(counts_.size() - 1);
  // Whether the block gets a number of the grid: the numbering rule's own
  // decision.
  std::int64_t ordinal = -1;
  if (counter_.use(text) == Numbering::LineUse::number)
    ordinal = static_cast<std::int64_t>(counts_.back()++);
  if (head.kind == HeadKind::block && head.hasNumber() &&
      head.digitsEnd > head.digitsAt) {
    std::int64_t value = -1;
    if (digitsValue(head.digits(bare), value))
      carriers_.push_back({segment, ordinal, value, lines_});
  }
  // visit() measures offsets from current_, so it is set before the jumps are visited. It views
  // the caller's text and must not be used after this call.
  current_ = bare;
  caseThis_ = false;
  forEachJump(bare, jumpRules_, visitJump, this);
  if (head.kind != HeadKind::empty) {
    // Changed only after the jumps, since visit() reads caseLine_ and codeSeen_ as the state
    // before this line. Empty lines change neither, so an @111 case goes on across them.
    caseLine_ = caseThis_;
    codeSeen_ = true;
  }
}

void RewritePart::visitJump(const Jump &jump, void *self) {
  static_cast<RewritePart *>(self)->visit(jump);
}

void RewritePart::visit(const Jump &jump) {
  // Text inside a comment is never touched.
  if (jump.inComment)
    return;
  if (jump.word == targetAt && jump.head == "@111")
    caseThis_ = true;
  // The K pairs of a line that goes on with an @111 case are its targets;
  // on the run's first line that depends on the run before.
  bool ifCaseBefore = false;
  // With only empty lines before it in the run, the pair is kept and marked for take() to decide.
  // Otherwise caseLine_ decides, and a pair after a line that is no case is dropped.
  if (jump.maybe) {
    if (!codeSeen_)
      ifCaseBefore = true;
    else if (!caseLine_)
      return;
    caseThis_ = true;
  }
  const std::string shown = shownJump(current_, jump);
  if (jump.computed) {
    early_.push_back({lines_, shown,
                      "computed reference; --rewrite cannot know which "
                      "block it names (use --force to leave it as it is)",
                      options_.force});
    return;
  }
  // Names and labels stay as they are, and so do the blocks they name.
  if (jump.number.empty())
    return;
  Reference r;
  r.line = lines_;
  // jump.number has to be a view into current_, as the offset is the distance between the two
  // pointers. In "GOTO 100" the digits are at 5, with length 3.
  r.at = static_cast<std::size_t>(jump.number.data() - current_.data());
  r.length = jump.number.size();
  r.segment = static_cast<std::uint32_t>(counts_.size() - 1);
  r.calledProgram =
      jump.word == targetM98 && jump.scope == JumpScope::otherProgram
          ? calledProgram(current_)
          : -1;
  r.scope = jump.scope;
  r.word = jump.word;
  r.direction = jump.direction;
  r.wraps = jump.wraps;
  r.ifCaseBefore = ifCaseBefore;
  r.shown = shown;
  if (!digitsValue(jump.number, r.value)) {
    early_.push_back({lines_, shown,
                      "a number too long to rewrite (use --force to leave "
                      "it as it is)",
                      options_.force});
    return;
  }
  references_.push_back(std::move(r));
}

// Program 0 is what stands before the first program line: it has no number, and its grid begins at
// start. programNumbers_, gridStart_ and gridCount_ keep one entry per program.
RewritePlan::RewritePlan(const JobOptions &options)
    : options_(options), numbering_(gridOptions(options)), whole_(options),
      programNumbers_{-1}, gridStart_{numbering_.start}, gridCount_{0},
      next_(numbering_.start) {}

void RewritePlan::take(const RewritePart &part) {
  // Where each segment of the run stands in the text: its program, and the
  // number its first numbered block gets.
  const std::uint32_t segments =
      static_cast<std::uint32_t>(part.counts_.size());
  std::vector<std::int64_t> base(segments);
  std::int64_t next = next_;
  for (std::uint32_t k = 0; k < segments; ++k) {
    if (k > 0) {
      // A program line begins the grid afresh at restart, or at step when none is given. With
      // start 100, step 10, no restart and counts {3, 2}, a first run has bases 100 and 10 and
      // leaves next_ at 30.
      next = numbering_.restart ? *numbering_.restart : numbering_.step;
      programNumbers_.push_back(part.programNumbers_[k - 1]);
      gridStart_.push_back(next);
      gridCount_.push_back(0);
    }
    base[k] = next;
    next += static_cast<std::int64_t>(part.counts_[k]) * numbering_.step;
    gridCount_[program_ + k] += part.counts_[k];
  }
  // A numbered block gets base plus ordinal times step: base 40, ordinal 2 and step 10 make 60.
  // Ordinal -1 marks a block the grid passes over, which keeps its value.
  for (const RewritePart::Carrier &c : part.carriers_)
    carriers_.push_back({program_ + c.segment, c.value, lines_ + c.line,
                         c.ordinal < 0
                             ? c.value
                             : base[c.segment] + c.ordinal * numbering_.step,
                         c.ordinal < 0});
  for (const RewritePart::Reference &r : part.references_) {
    // caseLine_ still tells how the runs before ended, which is why it is updated only after this
    // loop.
    if (r.ifCaseBefore && !caseLine_)
      continue;
    references_.push_back({r, program_ + r.segment});
    references_.back().at.line += lines_;
  }
  for (const JobFinding &f : part.early_) {
    early_.push_back(f);
    early_.back().line += lines_;
  }
  oWordSubroutines_ = oWordSubroutines_ || part.oWordSubroutines_;
  if (part.codeSeen_)
    caseLine_ = part.caseLine_;
  lines_ += part.lines_;
  // The last segment stays open: segment 0 of the next run is the same program, so only segments -
  // 1 programs are new. lines_ and program_ are offsets for the loops above and must move after
  // them.
  program_ += segments - 1;
  next_ = next;
}

// Gathers candidate blocks in `found`, narrows them to one and, where the program is known, checks
// that its fresh number will be unique there. Each path ends in one edit or one finding. The
// searches are binary and need carriers_ sorted as finish() does.
void RewritePlan::resolve(const Reference &ref, ReferenceEdits &edits,
                          std::vector<JobFinding> &findings, bool &refuse) {
  const RewritePart::Reference &r = ref.at;
  // With force a refusal is only a warning and the job goes on; without it, `refuse` is set and
  // stays set for later references.
  auto refusal = [&](const std::string &message) {
    findings.push_back(
        {r.line, r.shown,
         message +
             (options_.force ? std::string("; left as it is") : std::string()),
         options_.force});
    refuse = refuse || !options_.force;
  };
  auto note = [&](const std::string &message) {
    findings.push_back({r.line, r.shown, message, true});
  };
  const std::string written = "N" + std::to_string(r.value);

  // The blocks the reference may name, as the control searches them: runs
  // of the carriers, which are sorted by value, program and line.
  using It = std::vector<Carrier>::const_iterator;
  struct Run {
    It begin, end;
    std::size_t size() const { return static_cast<std::size_t>(end - begin); }
  };
  // Comparing by value alone agrees with the sort order, so the range spans all programs. If N100
  // stands in programs 0, 1, 1 and 2, this gives four carriers and ofProgram(1) the middle two.
  auto ofValue = [&]() {
    auto range = std::equal_range(
        carriers_.cbegin(), carriers_.cend(), Carrier{0, r.value, 0, 0, false},
        [](const Carrier &x, const Carrier &y) { return x.value < y.value; });
    return Run{range.first, range.second};
  };
  auto ofProgram = [&](std::uint32_t program) {
    auto range = std::equal_range(carriers_.cbegin(), carriers_.cend(),
                                  Carrier{program, r.value, 0, 0, false},
                                  [](const Carrier &x, const Carrier &y) {
                                    return x.value != y.value
                                               ? x.value < y.value
                                               : x.program < y.program;
                                  });
    return Run{range.first, range.second};
  };
  std::vector<Run> found; // the runs that hold candidates
  bool other = false;
  if (r.scope == JumpScope::ownProgram) {
    found.push_back(ofProgram(ref.program));
  } else if (r.word == targetSequence) {
    note("names a sequence of another program; left as it is");
    return;
  } else if (r.calledProgram >= 0) {
    // M98 P.. Q/H: a block of the program it calls.
    bool inFile = false;
    // Programs may share a number; each adds its run, so a block number found in two of them
    // counts as ambiguous below.
    for (std::uint32_t p = 0; p < programNumbers_.size(); ++p)
      if (programNumbers_[p] == r.calledProgram) {
        inFile = true;
        found.push_back(ofProgram(p));
      }
    if (!inFile) {
      note("program O" + std::to_string(r.calledProgram) +
           " is not in this file; left as it is");
      return;
    }
  } else if (options_.control) {
    // M99 P on Fanuc and kin: a block of the program that called.
    other = true;
    // Cuts the own program out of the run of all: carriers in programs 0, 1, 1, 2 leave 0 and 2
    // for a reference in program 1. When the own program has none, `own` is empty at the place it
    // would stand, and the two parts still cover everything.
    const Run all = ofValue(), own = ofProgram(ref.program);
    found.push_back({all.begin, own.begin});
    found.push_back({own.end, all.end});
    if (found[0].size() + found[1].size() == 0) {
      if (own.size() != 0) {
        refusal("on " + std::string(options_.control->name) +
                " M99 P names a block of the calling program, which no "
                "other program of this file is; " +
                written + " of this program may be meant (line " +
                std::to_string(own.begin->line) + ")");
        return;
      }
      note("no block of this file carries " + written +
           "; left as it is (the calling program may be in another file)");
      return;
    }
  } else {
    // Without a control: any program of the input.
    other = true;
    found.push_back(ofValue());
    if (found[0].size() == 0) {
      note("no block of this file carries " + written +
           "; left as it is (it may be in another file)");
      return;
    }
  }

  // A search on one side finds the nearest block there (the run of its
  // program is sorted by line).
  const Carrier *pick = nullptr;
  std::size_t count = 0;
  for (const Run &run : found)
    count += run.size();
  if (r.direction != 0 && !other && count != 0) {
    const Run &run = found.front();
    auto byLine = [](const Carrier &c, std::uint64_t line) {
      return c.line < line;
    };
    if (r.direction > 0) {
      It after = std::lower_bound(run.begin, run.end, r.line + 1, byLine);
      if (after != run.end)
        pick = &*after;
      else if (r.wraps)
        pick = &*run.begin;
    } else {
      It at = std::lower_bound(run.begin, run.end, r.line, byLine);
      if (at != run.begin)
        pick = &*std::prev(at);
    }
    // The search has settled on one block or none, so further carriers of the number no longer
    // make it ambiguous.
    count = pick ? 1 : 0;
  } else if (count == 1) {
    pick = found[0].size() ? &*found[0].begin : &*found[1].begin;
  }
  if (count == 0) {
    refusal("no block " +
            std::string(r.direction < 0 && !r.wraps   ? "before it "
                        : r.direction > 0 && !r.wraps ? "after it "
                                                      : "") +
            "of its program carries " + written);
    return;
  }
  if (count > 1) {
    std::vector<std::uint64_t> lines;
    for (const Run &run : found)
      for (It it = run.begin; it != run.end && lines.size() < 6; ++it)
        lines.push_back(it->line);
    std::sort(lines.begin(), lines.end());
    if (other && !options_.control)
      refusal(written + " is carried by " + std::to_string(count) +
              " blocks of the file (lines " + linesOf(lines) +
              "); which one it names depends on the control (use "
              "--control)");
    else
      refusal(written + " is carried by " + std::to_string(count) +
              " blocks (lines " + linesOf(lines) +
              "); --rewrite cannot tell which it names");
    return;
  }
  // In its own program (or the one it calls) the block must stay the only
  // one with its number: a block that keeps its number may carry one that
  // the grid gives another block there.
  if ((r.scope == JumpScope::ownProgram || r.calledProgram >= 0) &&
      carriedAfter(pick->program, pick->fresh) > 1) {
    const std::string fresh = "N" + std::to_string(pick->fresh);
    refusal(pick->kept
                ? written + " (line " + std::to_string(pick->line) +
                      ") stays as it stands, and the fresh numbers give " +
                      fresh +
                      " to another block of its program too; "
                      "--rewrite cannot keep the jump on its block"
                : written + " becomes " + fresh +
                      ", which a block of its program that stays as it "
                      "stands keeps too; --rewrite cannot keep the jump on "
                      "its block");
    return;
  }
  edits.push_back({r.line, r.at, r.length, pick->fresh});
  ++rewritten_;
}

// With start 10, step 10 and 5 blocks, the grid holds 30 (20 / 10 = 2, below 5) but neither 35 nor
// 60 (50 / 10 = 5). step must not be zero, as it divides.
std::uint64_t RewritePlan::carriedAfter(std::uint32_t program,
                                        std::int64_t number) const {
  std::uint64_t count = 0;
  const std::int64_t start = gridStart_[program], step = numbering_.step;
  if (number >= start && (number - start) % step == 0 &&
      static_cast<std::uint64_t>((number - start) / step) < gridCount_[program])
    ++count;
  // The carriers are sorted by value, program and line.
  auto range = std::equal_range(carriers_.cbegin(), carriers_.cend(),
                                Carrier{program, number, 0, 0, false},
                                [](const Carrier &x, const Carrier &y) {
                                  return x.value != y.value
                                             ? x.value < y.value
                                             : x.program < y.program;
                                });
  // Renumbered carriers lose this number, and their fresh ones are already in the grid's count, so
  // only kept ones are added.
  for (auto it = range.first; it != range.second; ++it)
    count += it->kept ? 1 : 0;
  return count;
}

bool RewritePlan::finish(ReferenceEdits &edits,
                         std::vector<JobFinding> &findings) {
  // Lines fed through line() wait in whole_ and join the plan only here, before anything below
  // reads the carriers or references.
  if (whole_.lines() != 0) {
    take(whole_);
    whole_.clear();
  }
  // Written with O-word subroutines, a G70/G71 names a subroutine, no
  // block, wherever the file shows it.
  if (oWordSubroutines_)
    references_.erase(std::remove_if(references_.begin(), references_.end(),
                                     [](const Reference &r) {
                                       return (r.at.word &
                                               (targetG70 | targetG71)) != 0;
                                     }),
                      references_.end());
  bool refuse = false;
  std::vector<JobFinding> all;
  for (const JobFinding &f : early_) {
    all.push_back(f);
    refuse = refuse || !f.warning;
  }
  // resolve() and carriedAfter() search by value, then program, and resolve() by line within
  // these, so the order must be in place before the first call.
  std::sort(carriers_.begin(), carriers_.end(),
            [](const Carrier &a, const Carrier &b) {
              return a.value != b.value       ? a.value < b.value
                     : a.program != b.program ? a.program < b.program
                                              : a.line < b.line;
            });
  for (const Reference &r : references_)
    resolve(r, edits, all, refuse);
  std::stable_sort(
      all.begin(), all.end(),
      [](const JobFinding &a, const JobFinding &b) { return a.line < b.line; });
  findings.insert(findings.end(), all.begin(), all.end());
  std::sort(edits.begin(), edits.end(),
            [](const ReferenceEdit &a, const ReferenceEdit &b) {
              return a.line != b.line ? a.line < b.line : a.at < b.at;
            });
  // The loop goes on after a refusal, so all refusals are reported; `edits` may then be partly
  // filled and is no complete plan.
  return !refuse;
}

} // namespace nseq
