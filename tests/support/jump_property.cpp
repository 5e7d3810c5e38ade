#include "tests/support/jump_property.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "interface/run/lone_cr.h"
#include "interface/run/run.h"
#include "interface/run/textio.h"
#include "rules/block_head.h"
#include "rules/targets.h"

namespace nseq_test {

namespace {

using nseq::BlockHead;
using nseq::HeadKind;
using nseq::RuleSet;

// A line without its line end. The tool writes every line end in one
// style, so "X1\r\r\n" may come out "X1\r\n": CRs before the line feed are
// no part of what the control reads.
std::string_view bare(std::string_view line) {
  if (!line.empty() && line.back() == '\n')
    line.remove_suffix(1);
  while (!line.empty() && line.back() == '\r')
    line.remove_suffix(1);
  return line;
}

bool startsWithBom(std::string_view text) {
  return text.compare(0, 3, "\xEF\xBB\xBF") == 0;
}

// The lines of `text`; the first without the byte-order mark of the input
// (`bom`). Where the input had none, the same bytes at the head of the
// output are part of its first line, as they were of the input's.
std::vector<std::string> splitLines(std::string_view text, bool crLines,
                                    bool bom) {
  if (bom && startsWithBom(text))
    text.remove_prefix(3);
  // The tool reads a lone-CR program with every CR a line feed.
  std::string crAsLineFeed;
  if (crLines) {
    crAsLineFeed.assign(text.data(), text.size());
    std::replace(crAsLineFeed.begin(), crAsLineFeed.end(), '\r', '\n');
    text = crAsLineFeed;
  }
  nseq::MemorySource source(text);
  nseq::TextReader reader(source);
  std::vector<std::string> lines;
  std::string_view line;
  while (reader.next(line))
    lines.emplace_back(bare(line));
  return lines;
}

// Blanks, then only CRs before the line end, which the rules read as the
// line end.
bool blankOnly(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
    ++i;
  for (; i < line.size(); ++i)
    if (line[i] != '\r')
      return false;
  return true;
}

// A number by value: its digits without leading zeros.
std::string valueOf(std::string_view digits) {
  std::size_t i = 0;
  while (i + 1 < digits.size() && digits[i] == '0')
    ++i;
  return std::string(digits.substr(i));
}

// What blocks a text holds: per line its program, and the value or name it
// carries.
struct Blocks {
  std::vector<unsigned> program;
  std::vector<std::string> value; // "" : none
  std::vector<std::string> name;  // "" : none
  std::vector<std::string> label; // "" : none ("MARKE1", "LABEL_1")
  std::vector<BlockHead> heads;
};

std::string upperCase(std::string_view text) {
  std::string out(text);
  for (char &c : out)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  return out;
}

Blocks blocksOf(const std::vector<std::string> &lines) {
  Blocks b;
  unsigned program = 0;
  for (const std::string &line : lines) {
    const BlockHead head = nseq::readBlockHead(line, RuleSet::machine);
    if (head.kind == HeadKind::program)
      ++program;
    b.program.push_back(program);
    b.heads.push_back(head);
    std::string value, name;
    if (head.kind == HeadKind::block) {
      if (head.hasNumber() && head.digitsEnd > head.digitsAt)
        value = valueOf(head.digits(line));
      if (head.hasName()) {
        // The name without its N: "NLOOP" is named "LOOP".
        std::string_view n(line.data() + head.nameAt + 1,
                           head.nameEnd - head.nameAt - 1);
        name.assign(n.data(), n.size());
        for (char &c : name)
          if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
      }
    }
    b.value.push_back(value);
    b.name.push_back(name);
    b.label.push_back(head.kind == HeadKind::block && head.hasLabel()
                          ? upperCase(std::string_view(line).substr(
                                head.labelAt, head.labelEnd - head.labelAt))
                          : std::string());
  }
  return b;
}

struct FoundJump {
  std::size_t line;
  std::string shown;
  std::string value, name, label; // what it names
  bool anyProgram;
  bool computed;
  int direction; // a search on one side: the nearest block there
  bool wraps;    // ... forwards, or the first from the top
  bool inComment, maybe;
  std::size_t numberAt, numberLength; // the digits in the line
};

struct Collector {
  std::size_t line;
  std::string_view text;
  std::vector<FoundJump> *jumps;
};

void collect(const nseq::Jump &jump, void *context) {
  auto *c = static_cast<Collector *>(context);
  FoundJump found;
  found.line = c->line;
  found.shown = std::string(c->text.substr(jump.at, jump.end - jump.at));
  found.computed = jump.computed;
  found.anyProgram = jump.scope == nseq::JumpScope::otherProgram;
  if (!jump.number.empty())
    found.value = valueOf(jump.number);
  std::string name(jump.name);
  for (char &ch : name)
    if (ch >= 'a' && ch <= 'z')
      ch = static_cast<char>(ch - 'a' + 'A');
  found.name = name;
  found.label = upperCase(jump.label);
  found.direction = jump.direction;
  found.wraps = jump.wraps;
  found.inComment = jump.inComment;
  found.maybe = jump.maybe;
  found.numberAt =
      jump.number.empty()
          ? 0
          : static_cast<std::size_t>(jump.number.data() - c->text.data());
  found.numberLength = jump.number.size();
  if (found.computed || !found.value.empty() || !found.name.empty() ||
      !found.label.empty())
    c->jumps->push_back(found);
}

// The lines a jump at line `from` lands on; for a search on one side, the
// nearest there (or, wrapping, the first from the top).
std::set<std::size_t> targetsOf(const FoundJump &jump, unsigned program,
                                const Blocks &blocks, std::size_t from) {
  std::set<std::size_t> lines;
  for (std::size_t i = 0; i < blocks.value.size(); ++i) {
    if (!jump.anyProgram && blocks.program[i] != program)
      continue;
    if ((!jump.value.empty() && blocks.value[i] == jump.value) ||
        (!jump.name.empty() && blocks.name[i] == jump.name) ||
        (!jump.label.empty() && blocks.label[i] == jump.label))
      lines.insert(i);
  }
  if (jump.direction == 0 || lines.empty())
    return lines;
  if (jump.direction > 0) {
    auto after = lines.upper_bound(from);
    if (after != lines.end())
      return {*after};
    return jump.wraps ? std::set<std::size_t>{*lines.begin()}
                      : std::set<std::size_t>();
  }
  auto before = lines.lower_bound(from);
  if (before == lines.begin())
    return {};
  return {*std::prev(before)};
}

std::string at(std::size_t line) {
  return "line " + std::to_string(line + 1) + ": ";
}

// A block that held only its number: it may go blank or vanish too.
bool numberOnly(const std::string &line) {
  const BlockHead head = nseq::readBlockHead(line, RuleSet::machine);
  return head.kind == HeadKind::block && head.hasNumber() &&
         blankOnly(std::string_view(line).substr(head.wordsAt));
}

// Each input line gave one output line, or none when it held only blanks:
// which output line each gave (SIZE_MAX: none), and back. Empty, or what
// does not match.
std::string mapLines(const std::vector<std::string> &inLines,
                     const std::vector<std::string> &outLines,
                     std::vector<std::size_t> &toOut,
                     std::vector<std::size_t> &toIn) {
  toOut.assign(inLines.size(), SIZE_MAX);
  toIn.clear();
  std::size_t o = 0;
  for (std::size_t i = 0; i < inLines.size(); ++i) {
    // (Only the last line can vanish so: it has no line end to keep.)
    const bool lastNumberOnly = i + 1 == inLines.size() &&
                                numberOnly(inLines[i]) && o == outLines.size();
    if (lastNumberOnly)
      continue;
    if (blankOnly(inLines[i]) &&
        (o >= outLines.size() || outLines[o] != inLines[i]) &&
        !(o < outLines.size() && blankOnly(outLines[o])))
      continue;
    if (o >= outLines.size())
      return at(i) + "has no line in the output";
    toOut[i] = o++;
    toIn.push_back(i);
  }
  if (o != outLines.size())
    return "the output has " + std::to_string(outLines.size() - o) +
           " lines more than the input gives";

  return "";
}

// The jumps of the lines of a text, as the job's rules read them.
std::vector<FoundJump> jumpsOf(const std::vector<std::string> &lines,
                               const JumpPromise &promise) {
  std::vector<FoundJump> jumps;
  nseq::JumpRules rules;
  rules.targets = promise.targets & nseq::targetAll;
  rules.m99OwnProgram = promise.m99OwnProgram;
  rules.oWordSubroutines = promise.oWordSubroutines;
  for (const std::string &line : lines)
    if (nseq::readBlockHead(line, RuleSet::machine).kind == HeadKind::oword &&
        nseq::isOWordSubroutine(line))
      rules.oWordSubroutines = true;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    Collector c{i, lines[i], &jumps};
    nseq::forEachJump(lines[i], rules, collect, &c);
  }
  return jumps;
}

} // namespace

std::string checkJumpPromise(std::string_view in, std::string_view out,
                             const JumpPromise &promise) {
  const bool crLines = nseq::endsLinesWithCr(in), bom = startsWithBom(in);
  const std::vector<std::string> inLines = splitLines(in, crLines, bom);
  const std::vector<std::string> outLines = splitLines(out, crLines, bom);

  std::vector<std::size_t> toOut, toIn;
  const std::string unmatched = mapLines(inLines, outLines, toOut, toIn);
  if (!unmatched.empty())
    return unmatched;

  const Blocks before = blocksOf(inLines);
  // The output's blocks, indexed by the input lines they came from.
  Blocks after = blocksOf(outLines);

  // The heads: kinds, skip levels, unchanged lines.
  for (std::size_t i = 0; i < inLines.size(); ++i) {
    if (toOut[i] == SIZE_MAX)
      continue;
    const std::string &a = inLines[i], &b = outLines[toOut[i]];
    const BlockHead &ha = before.heads[i], &hb = after.heads[toOut[i]];
    if (ha.kind != HeadKind::block && ha.kind != HeadKind::empty && a != b)
      return at(i) + "a header, comment or program line changed: '" + a +
             "' -> '" + b + "'";
    if (ha.kind == HeadKind::block && ha.fixed && a != b)
      return at(i) + "a block that stays as it stands changed: '" + a +
             "' -> '" + b + "'";
    if (ha.kind != hb.kind &&
        !((ha.kind == HeadKind::empty || numberOnly(a)) && blankOnly(b)))
      return at(i) + "the line changed its kind: '" + a + "' -> '" + b + "'";
    if (ha.blockDelete() != hb.blockDelete() || ha.level(a) != hb.level(b))
      return at(i) + "the skip level changed: '" + a + "' -> '" + b + "'";
    if (ha.kind == HeadKind::block && hb.hasNumber()) {
      // A second number right behind the first.
      std::string_view words(b);
      words.remove_prefix(hb.wordsAt);
      std::string_view was(a);
      was.remove_prefix(ha.wordsAt);
      const bool twice = words.size() >= 2 &&
                         (words[0] == 'N' || words[0] == 'n') &&
                         words[1] >= '0' && words[1] <= '9';
      const bool wasTwice = was.size() >= 2 &&
                            (was[0] == 'N' || was[0] == 'n') && was[1] >= '0' &&
                            was[1] <= '9';
      if (twice && !(wasTwice && !ha.hasNumber()) && !wasTwice)
        return at(i) + "the block carries two numbers: '" + b + "'";
    }
    if (before.name[i] != after.name[toOut[i]])
      return at(i) + "the block's name changed: '" + a + "' -> '" + b + "'";
    if (before.label[i] != after.label[toOut[i]])
      return at(i) + "the block's label changed: '" + a + "' -> '" + b + "'";
  }

  // The jumps of the input, and where they land before and after.
  const std::vector<FoundJump> jumps = jumpsOf(inLines, promise);
  bool computed = false;
  for (const FoundJump &jump : jumps) {
    // A computed jump in a comment is none (the tool keeps its numbers
    // nonetheless).
    if (jump.computed) {
      computed = computed || !jump.inComment;
      continue;
    }
    const std::set<std::size_t> was =
        targetsOf(jump, before.program[jump.line], before, jump.line);
    std::set<std::size_t> now;
    if (toOut[jump.line] == SIZE_MAX)
      return at(jump.line) + "the line of " + jump.shown + " is gone";
    for (std::size_t line : targetsOf(jump, after.program[toOut[jump.line]],
                                      after, toOut[jump.line]))
      now.insert(toIn[line]);
    if (was != now)
      return at(jump.line) + jump.shown + " landed on " +
             std::to_string(was.size()) + " block(s) and now on " +
             std::to_string(now.size()) +
             (now.empty() || was.empty() ? std::string() : ", not the same");
  }
  if (computed && !promise.forced) {
    if (!promise.numbersKept)
      return "a computed jump was let through without --keep-numbered";
    for (std::size_t i = 0; i < inLines.size(); ++i)
      if (!before.value[i].empty() &&
          (toOut[i] == SIZE_MAX || after.value[toOut[i]] != before.value[i]))
        return at(i) + "the number of a block that a computed jump may "
                       "reach changed";
  }
  return "";
}

namespace {

// A line as the rewrite may change it: its text between the head's number
// and the digits of its references, as (kind, text) pieces: 'T' text
// without its blanks (numbering puts a blank behind a fresh number, drops
// those before it), 'H' the head's number, 'R' a reference. Without
// `head` the head's number is left out, for a block that had none.
using Pieces = std::vector<std::pair<char, std::string>>;
Pieces piecesOf(const std::string &line, const BlockHead &head,
                const std::vector<const FoundJump *> &jumps, bool withHead) {
  std::vector<std::tuple<std::size_t, std::size_t, char>> spans;
  if (head.kind == HeadKind::block && head.hasNumber())
    spans.emplace_back(head.numberAt, head.digitsEnd - head.numberAt, 'H');
  for (const FoundJump *j : jumps)
    spans.emplace_back(j->numberAt, j->numberLength, 'R');
  std::sort(spans.begin(), spans.end());
  Pieces pieces;
  auto text = [&](std::size_t from, std::size_t to) {
    std::string t;
    for (std::size_t k = from; k < to; ++k)
      if (line[k] != ' ' && line[k] != '\t')
        t += line[k];
    if (t.empty())
      return;
    if (!pieces.empty() && pieces.back().first == 'T')
      pieces.back().second += t;
    else
      pieces.push_back({'T', t});
  };
  std::size_t done = 0;
  for (const auto &span : spans) {
    const std::size_t at = std::get<0>(span);
    if (at < done)
      continue;
    text(done, at);
    if (std::get<2>(span) == 'R' || withHead)
      pieces.push_back({std::get<2>(span), std::string()});
    done = at + std::get<1>(span);
  }
  text(done, line.size());
  return pieces;
}

} // namespace

std::string checkRewritePromise(std::string_view in, std::string_view out,
                                std::int64_t start, std::int64_t step,
                                const JumpPromise &promise) {
  const bool crLines = nseq::endsLinesWithCr(in), bom = startsWithBom(in);
  const std::vector<std::string> inLines = splitLines(in, crLines, bom);
  const std::vector<std::string> outLines = splitLines(out, crLines, bom);
  std::vector<std::size_t> toOut, toIn;
  const std::string unmatched = mapLines(inLines, outLines, toOut, toIn);
  if (!unmatched.empty())
    return unmatched;
  const Blocks before = blocksOf(inLines);
  const Blocks after = blocksOf(outLines);

  // (a) The grid: every number a block carries in the output, in each
  // program, but a block that stays as it stands.
  std::int64_t expected = start;
  unsigned program = 0;
  for (std::size_t o = 0; o < outLines.size(); ++o) {
    if (after.program[o] != program) {
      program = after.program[o];
      expected = start;
    }
    const BlockHead &h = after.heads[o];
    if (h.kind != HeadKind::block || !h.hasNumber() ||
        h.digitsEnd == h.digitsAt)
      continue;
    const bool label =
        h.digitsEnd < outLines[o].size() && outLines[o][h.digitsEnd] == ':';
    if (h.fixed && !label)
      continue;
    if (after.value[o] != std::to_string(expected))
      return at(toIn[o]) + "carries N" + after.value[o] + ", not N" +
             std::to_string(expected) + ": '" + outLines[o] + "'";
    expected += step;
  }

  // (b) and (c), line by line.
  const std::vector<FoundJump> was = jumpsOf(inLines, promise);
  const std::vector<FoundJump> now = jumpsOf(outLines, promise);
  std::vector<std::vector<const FoundJump *>> wasAt(inLines.size()),
      nowAt(outLines.size());
  for (const FoundJump &j : was)
    if (!j.inComment && !j.computed && !j.value.empty())
      wasAt[j.line].push_back(&j);
  for (const FoundJump &j : now)
    if (!j.inComment && !j.computed && !j.value.empty())
      nowAt[j.line].push_back(&j);
  for (std::size_t i = 0; i < inLines.size(); ++i) {
    const std::size_t o = toOut[i];
    if (o == SIZE_MAX)
      continue;
    if (wasAt[i].size() != nowAt[o].size())
      return at(i) + "holds " + std::to_string(wasAt[i].size()) +
             " jumps, and " + std::to_string(nowAt[o].size()) + " after: '" +
             outLines[o] + "'";
    const bool fresh =
        before.heads[i].kind == HeadKind::block && !before.heads[i].hasNumber();
    if (piecesOf(inLines[i], before.heads[i], wasAt[i], true) !=
        piecesOf(outLines[o], after.heads[o], nowAt[o], !fresh))
      return at(i) + "changed beyond its numbers: '" + inLines[i] + "' -> '" +
             outLines[o] + "'";
    for (std::size_t k = 0; k < wasAt[i].size(); ++k) {
      const FoundJump &a = *wasAt[i][k], &b = *nowAt[o][k];
      if (a.maybe)
        continue;
      const std::set<std::size_t> target =
          targetsOf(a, before.program[i], before, i);
      std::set<std::size_t> landed;
      for (std::size_t line : targetsOf(b, after.program[o], after, o))
        landed.insert(toIn[line]);
      // A jump left as it is keeps its number: its block is in no program
      // of the file, or (M99 P, M98 Q) in another file.
      if ((target.empty() || a.anyProgram) && a.value == b.value)
        continue;
      // A jump into another program names one of the blocks it may have
      // named (the program an M98 P calls, the caller of an M99 P): every
      // program of the output numbers from the start, so others may carry
      // its number too, as its callers may.
      bool among = false;
      for (std::size_t line : landed)
        among = among || target.count(line) != 0;
      if (a.anyProgram && among)
        continue;
      if (target.size() != 1 || landed != target)
        return at(i) + a.shown + " named " + std::to_string(target.size()) +
               " block(s), and " + b.shown + " names " +
               std::to_string(landed.size()) +
               (landed == target ? "" : ", not the same");
    }
  }
  return "";
}

} // namespace nseq_test
