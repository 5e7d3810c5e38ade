#include "interface/run/check.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "interface/run/analysis.h"
#include "interface/run/carrier_index.h"
#include "interface/run/run.h"
#include "interface/run/textio.h"
#include "rules/digits.h"
#include "rules/line_routines.h"

namespace nseq {

namespace {

constexpr std::size_t listedLines = Carriers::listed;

// A number by its value, as a control compares them: "0100" is "100".
std::string valueKey(std::string_view digits) {
  std::size_t p = 0;
  while (p + 1 < digits.size() && digits[p] == '0')
    ++p;
  return std::string(digits.substr(p));
}

std::string upperName(std::string_view name) {
  std::string key(name);
  for (char &c : key)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  return key;
}

Finding makeFinding(std::uint64_t line, std::size_t column, FindingKind kind,
                    std::string jump, std::string what) {
  Finding f{line, column, kind, std::move(jump), std::move(what), {}};
  if (!f.isError())
    f.message = "warning: ";
  if (!f.jump.empty())
    f.message += f.jump + ": ";
  f.message += f.what;
  return f;
}

} // namespace

bool Finding::isError() const {
  return kind == FindingKind::missing || kind == FindingKind::blockDelete ||
         kind == FindingKind::ambiguous || kind == FindingKind::control;
}

struct Checker::State {
  struct Pending {
    std::uint64_t line;
    std::size_t column;
    unsigned word;
    std::string shown;
    std::string key; // the value's digits, or the name
    bool byName;
    std::string written; // "N0100", "NLOOP": how the jump names it
    // A label ("MARKE1"), or for a name the label it may be too ("NLOOP"
    // of "GOTO NLOOP"), in capitals; empty for none.
    std::string label;
    bool byLabel = false;
    int direction = 0;  // a search on one side: the nearest block there
    bool wraps = false; // ... or, forwards, the first from the top
    std::uint64_t otherSide = 0; // missing on its side: a carrier on the other
  };
  struct LaterGoto {
    std::uint64_t line;
    std::size_t column;
    std::string shown;
    std::string key;
    std::string digits;
  };

  CheckOptions options;
  JumpRules jumpRules;
  std::uint64_t line = 0;
  std::string_view current;

  // The program being read.
  CarrierIndex numbers;
  std::unordered_map<std::string, Carriers> names;
  // Labels by name (Siemens, [NAME]), every line that defines each: a
  // search on one side finds the nearest.
  std::unordered_map<std::string, std::vector<std::uint64_t>> labels;
  bool haveNumber = false;    // a block of the program carries a number
  std::int64_t lastValue = 0; // ... and the last one's value
  std::unordered_map<std::string, std::uint64_t> slashNumbers; // library
  std::vector<Pending> pending;
  // The whole file.
  CarrierIndex firstNumber;
  std::unordered_map<std::string, std::uint64_t> firstName;
  std::unordered_map<std::string, std::uint64_t> firstLabel;
  std::vector<Pending> elsewhere;            // M99 P, M98 Q
  std::vector<Pending> missing;              // decided at the end of the file
  std::vector<LaterGoto> laterGotos;         // library rules
  std::unordered_set<std::string> namedKeys; // library rules
  std::vector<Finding> found;
  std::uint64_t computed = 0, firstComputedLine = 0;

  explicit State(const CheckOptions &o) : options(o) {
    jumpRules.rules = o.rules;
    jumpRules.targets = o.targets | targetGoto;
    if (o.control) {
      jumpRules.m99OwnProgram = o.control->m99OwnProgram;
      jumpRules.oWordSubroutines = o.control->oWordSubroutines;
    }
  }

  bool machine() const { return options.rules == RuleSet::machine; }

  void carryName(std::string key, std::uint64_t at) {
    firstName.emplace(key, at);
    names[std::move(key)].add(at);
  }
  void carryLabel(std::string key, std::uint64_t at) {
    firstLabel.emplace(key, at);
    labels[std::move(key)].push_back(at);
  }

  Carriers labelCarriers(const std::string &key, int direction,
                         std::uint64_t from) {
    Carriers c;
    auto it = labels.find(key);
    if (it != labels.end())
      for (std::uint64_t at : it->second)
        if (direction == 0 || (direction < 0 ? at < from : at > from))
          c.add(at);
    return c;
  }

  Carriers carriersOf(const Pending &p) {
    Carriers c = carriersOn(p, p.direction);
    if (c.count == 0 && p.wraps)
      c = carriersOn(p, -p.direction);
    return c;
  }
  Carriers carriersOn(const Pending &p, int direction) {
    if (p.byLabel)
      return labelCarriers(p.key, direction, p.line);
    if (p.byName) {
      auto it = names.find(p.key);
      if (it != names.end())
        return it->second;
      return p.label.empty() ? Carriers()
                             : labelCarriers(p.label, direction, p.line);
    }
    return numbers.find(p.key, direction, p.line);
  }

  // The end of a program: its jumps against its blocks.
  void closeProgram() {
    for (Pending &p : pending) {
      const Carriers c = carriersOf(p);
      if (c.count == 0) {
        if (p.direction != 0)
          p.otherSide = carriersOn(p, 0).lines[0];
        missing.push_back(std::move(p));
        continue;
      }
      // A search on one side finds the nearest block there.
      if (c.count < 2 || p.direction != 0)
        continue;
      std::string lines;
      for (std::size_t i = 0; i < c.count && i < listedLines; ++i)
        lines += (i ? ", " : "") + std::to_string(c.lines[i]);
      if (c.count > listedLines)
        lines += ", ...";
      found.push_back(makeFinding(
          p.line, p.column, FindingKind::ambiguous, p.shown,
          (p.byName || p.byLabel ? p.written : "N" + p.key) +
              " is carried by " + std::to_string(c.count) + " blocks (lines " +
              lines + "); the jump is ambiguous"));
      wordOfFinding.push_back({found.size() - 1, p.word});
    }
    pending.clear();
    if (options.control && options.control->unique)
      numbers.forEachRepeated([&](const std::string &key, const Carriers &c) {
        for (std::size_t i = 1; i < c.count && i < listedLines; ++i)
          found.push_back(makeFinding(
              c.lines[i], 0, FindingKind::control, {},
              "N" + key + " is carried by " + std::to_string(c.count) +
                  " blocks of this program (first at line " +
                  std::to_string(c.lines[0]) + "); " + options.control->name +
                  " needs each number once"));
      });
    numbers.firstsInto(firstNumber);
    numbers.clear();
    names.clear();
    labels.clear();
    haveNumber = false;
  }

  // What the control asks of the numbers themselves.
  void checkNumber(const BlockHead &head, std::string_view text) {
    const Control &control = *options.control;
    const std::string digits(head.digits(text));
    std::int64_t value = 0;
    const bool fits = digitsValue(digits, value);
    const std::string shownNumber = "N" + digits;
    if (!fits || value > control.maxNumber)
      found.push_back(makeFinding(line, head.numberAt, FindingKind::control, {},
                                  shownNumber + " passes " + control.name +
                                      "'s largest number " +
                                      std::to_string(control.maxNumber)));
    else if (value < control.minNumber)
      found.push_back(makeFinding(line, head.numberAt, FindingKind::control, {},
                                  shownNumber + ": " + control.name +
                                      " numbers blocks from " +
                                      std::to_string(control.minNumber)));
    if (control.ascending && fits && haveNumber && value <= lastValue)
      found.push_back(makeFinding(
          line, head.numberAt, FindingKind::control, {},
          shownNumber + " follows N" + std::to_string(lastValue) + "; " +
              control.name + " needs the numbers of a program to ascend"));
    if (fits) {
      haveNumber = true;
      lastValue = value;
    }
    const std::size_t w = head.wordsAt;
    if (w + 1 < text.size() && (text[w] == 'N' || text[w] == 'n') &&
        isDigit(text[w + 1]))
      found.push_back(
          makeFinding(line, w, FindingKind::twoNumbers, {},
                      "a second number in the block (" + shownNumber + " " +
                          shown(text.substr(w, digitsEnd(text, w + 1) - w)) +
                          "); only the first is the block's"));
  }
  struct WordOf {
    std::size_t finding;
    unsigned word;
  };
  std::vector<WordOf> wordOfFinding; // findings of cycle jumps

  void feed(std::string_view raw, bool colons = true) {
    const std::string_view text = head(raw, colons);
    current = text;
    forEachJump(text, jumpRules, visitThunk, this);
  }

  // The head of every line; the jumps of those lines only where
  // findJumpCandidate() sees that one may stand (the machine rules), as
  // the first pass of add reads a run: most lines hold none, and looking
  // for a jump line by line cost more than the rest of the check.
  std::uint64_t feedBlock(std::string_view block) {
    constexpr std::size_t npos = std::string_view::npos;
    const std::uint64_t before = line;
    LineFeedCursor feeds(block);
    // One look for a ':' in the run: most hold none, and then no line of
    // them is a "NAME:" label.
    const bool colons = block.find(':') != npos;
    std::size_t at =
        machine() ? findJumpCandidate(block, 0, jumpRules.targets) : 0;
    for (std::size_t done = 0; done < block.size();) {
      const std::size_t lf = feeds.next();
      const std::size_t end = lf == npos ? block.size() : lf + 1;
      const std::string_view text = folded(block.substr(done, end - done));
      if (at < end) {
        feed(text, colons);
        at = machine() ? findJumpCandidate(block, end, jumpRules.targets) : end;
      } else {
        head(text, colons);
      }
      done = end;
    }
    return line - before;
  }

  // A line of a run without its line end, as feed() takes it off a line
  // of TextReader::next(), whose CR LF is folded to LF first: a CR before
  // the CR LF goes too.
  static std::string_view folded(std::string_view raw) {
    std::string_view text = withoutLineEnd(raw);
    if (text.size() + 2 == raw.size() && !text.empty() && text.back() == '\r')
      text.remove_suffix(1);
    return text;
  }

  // What a line's head tells; the line without its line end.
  std::string_view head(std::string_view raw, bool colons) {
    ++line;
    std::string_view text = withoutLineEnd(raw);
    // A UTF-8 byte-order mark is no part of the first line to a control.
    if (line == 1 && machine() && text.substr(0, 3) == "\xEF\xBB\xBF")
      text.remove_prefix(3);
    if (!quickHead(text, colons))
      readHead(text);
    return text;
  }

  // Most lines of a program, read without readBlockHead(): a block that
  // begins with a plain word, or with "N", its digits and a plain word (no
  // name, no label, no second number). What readHead() would do with them;
  // false for any other line. Without `colons` the line holds no ':', so
  // no "NAME:" label either.
  bool quickHead(std::string_view text, bool colons) {
    if (!machine() || options.control || text.empty())
      return false;
    NNumber number;
    std::size_t w = 0;
    switch (quickMachineHead(text, number, w)) {
    case QuickHead::unknown:
      return false;
    case QuickHead::plain:
      return !colons || colonLabelEnd(text, 0) == 0;
    case QuickHead::numbered:
      break;
    }
    if (number.end - 1 > 18 ||
        (w < text.size() && (text[w] == 'N' || text[w] == 'n')) ||
        (colons && colonLabelEnd(text, w) != w))
      return false;
    numbers.addValue(number.value, line);
    return true;
  }

  void readHead(std::string_view text) {
    const BlockHead head = readBlockHead(text, options.rules);
    if (machine()) {
      if (head.kind == HeadKind::program)
        closeProgram();
      if (head.kind == HeadKind::oword && isOWordSubroutine(text))
        jumpRules.oWordSubroutines = true;
    }
    if (head.kind == HeadKind::block) {
      if (head.hasNumber() && head.digitsEnd > head.digitsAt) {
        std::string key = valueKey(head.digits(text));
        if (!machine() && head.blockDelete())
          slashNumbers.emplace(std::move(key), line);
        else
          numbers.add(key, line);
        if (machine() && options.control)
          checkNumber(head, text);
      }
      if (machine() && head.hasName())
        carryName(upperName(text.substr(head.nameAt + 1,
                                        head.nameEnd - head.nameAt - 1)),
                  line);
      if (machine() && head.hasLabel())
        carryLabel(
            upperName(text.substr(head.labelAt, head.labelEnd - head.labelAt)),
            line);
    }
  }

  static void visitThunk(const Jump &jump, void *self) {
    static_cast<State *>(self)->visit(jump);
  }

  void warn(const Jump &jump, FindingKind kind, const std::string &what) {
    found.push_back(
        makeFinding(line, jump.at, kind, shownJump(current, jump), what));
  }

  void visit(const Jump &jump) {
    // Text inside a comment is no jump to a control; a jump read only to
    // keep its number is too uncertain to check.
    if (machine() && (jump.inComment || jump.maybe))
      return;
    if (jump.computed) {
      // A library-rules cycle's "Q#1" is a peck depth more often than not.
      if (!machine() && (jump.word & targetCycles))
        return;
      ++computed;
      if (firstComputedLine == 0)
        firstComputedLine = line;
      warn(jump, FindingKind::computed,
           jump.word == targetGoto
               ? "computed jump; its target cannot be checked"
               : "computed target; it cannot be checked");
      if (!machine() && jump.word == targetGoto)
        laterGotosOf(jump.end);
      return;
    }
    Pending p{line,  jump.at,        jump.word, shownJump(current, jump),
              {},    false,          {},        {},
              false, jump.direction, jump.wraps};
    if (!jump.name.empty()) {
      p.key = upperName(jump.name);
      p.byName = true;
      p.written = "N" + shown(jump.name);
      p.label = upperName(jump.label);
    } else if (!jump.label.empty()) {
      p.key = upperName(jump.label);
      p.byLabel = true;
      p.written = "the label " + shown(jump.label);
    } else if (!jump.number.empty()) {
      p.key = valueKey(jump.number);
      p.written = "N" + std::string(jump.number);
    } else {
      warn(jump, FindingKind::noNumber,
           "no block number follows; the target cannot be checked");
      if (!machine())
        laterGotosOf(jump.end);
      return;
    }
    if (!machine()) {
      namedKeys.insert(p.key);
      if (jump.word == targetGoto)
        laterGotosOf(jump.end);
    }
    if (jump.scope == JumpScope::otherProgram && machine())
      elsewhere.push_back(std::move(p));
    else
      pending.push_back(std::move(p));
  }

  // The library keeps only the first GOTO of a line.
  void laterGotosOf(std::size_t after) {
    std::string_view text = current;
    while (after < text.size()) {
      std::size_t at = findGoto(text.substr(after));
      if (at == std::string_view::npos)
        break;
      at += after;
      std::string_view number = pickupNum(text, at);
      if (number.empty()) {
        after = at + 4;
        continue;
      }
      std::size_t end =
          static_cast<std::size_t>(number.data() - text.data()) + number.size();
      laterGotos.push_back({line, at, shown(text.substr(at, end - at)),
                            valueKey(number), std::string(number)});
      after = end;
    }
  }

  std::vector<Finding> finish() {
    closeProgram();
    // Written with O-word subroutines, a G70/G71 names no block: drop what
    // was said of them before the file showed it.
    const unsigned subroutineWords = targetG70 | targetG71;
    std::vector<bool> drop(found.size(), false);
    if (jumpRules.oWordSubroutines)
      for (const WordOf &w : wordOfFinding)
        if (w.word & subroutineWords)
          drop[w.finding] = true;
    std::vector<Finding> out;
    for (std::size_t i = 0; i < found.size(); ++i)
      if (!drop[i])
        out.push_back(std::move(found[i]));
    for (const Pending &p : missing) {
      if (jumpRules.oWordSubroutines && (p.word & subroutineWords))
        continue;
      const std::string head = "no block " +
                               std::string(p.wraps           ? ""
                                           : p.direction < 0 ? "before it "
                                           : p.direction > 0 ? "after it "
                                                             : "") +
                               "carries " + p.written;
      auto slash = slashNumbers.find(p.key);
      std::uint64_t other = 0;
      if (p.byLabel) {
        auto it = firstLabel.find(p.key);
        other = it == firstLabel.end() ? 0 : it->second;
      } else if (p.byName) {
        auto it = firstName.find(p.key);
        other = it == firstName.end() ? 0 : it->second;
      } else {
        other = firstNumber.find(p.key).lines[0];
      }
      if (p.otherSide != 0)
        out.push_back(
            makeFinding(p.line, p.column, FindingKind::missing, p.shown,
                        head + "; line " + std::to_string(p.otherSide) +
                            " on the other side does"));
      else if (slash != slashNumbers.end())
        out.push_back(makeFinding(
            p.line, p.column, FindingKind::blockDelete, p.shown,
            head + "; /N" + p.written.substr(1) + " at line " +
                std::to_string(slash->second) +
                " is a block-delete line, which nseq does not keep"));
      else if (other != 0)
        out.push_back(makeFinding(
            p.line, p.column, FindingKind::missing, p.shown,
            head + " in its program; line " + std::to_string(other) +
                " of another program does"));
      else
        out.push_back(
            makeFinding(p.line, p.column, FindingKind::missing, p.shown, head));
    }
    for (const Pending &p : elsewhere) {
      const bool carried = p.byLabel  ? firstLabel.count(p.key) != 0
                           : p.byName ? firstName.count(p.key) != 0
                                      : firstNumber.find(p.key).count != 0;
      if (!carried)
        out.push_back(makeFinding(p.line, p.column, FindingKind::elsewhere,
                                  p.shown,
                                  "no block of this file carries " + p.written +
                                      "; it may be in another file"));
    }
    for (const LaterGoto &g : laterGotos)
      if (namedKeys.find(g.key) == namedKeys.end())
        out.push_back(
            makeFinding(g.line, g.column, FindingKind::laterGoto, g.shown,
                        "not the first GOTO of its line; nseq does not keep N" +
                            g.digits + " for it"));
    std::stable_sort(
        out.begin(), out.end(), [](const Finding &a, const Finding &b) {
          return a.line != b.line ? a.line < b.line : a.column < b.column;
        });
    if (machine() && computed != 0)
      out.push_back(makeFinding(
          firstComputedLine, 0, FindingKind::refusal, {},
          std::to_string(computed) +
              (computed == 1 ? " computed jump" : " computed jumps") +
              ": nseq add refuses this program without --keep-numbered or "
              "--force, nseq del without --force"));
    return out;
  }
};

Checker::Checker(const CheckOptions &options) : state_(new State(options)) {}
Checker::~Checker() = default;

void Checker::feed(std::string_view line) { state_->feed(line); }

std::uint64_t Checker::feedBlock(std::string_view block) {
  return state_->feedBlock(block);
}

std::vector<Finding> Checker::findings() { return state_->finish(); }

std::vector<Finding> checkText(std::string_view text,
                               const CheckOptions &options) {
  Checker checker(options);
  MemorySource source(text);
  TextReader reader(source);
  std::string_view line;
  while (reader.next(line))
    checker.feed(line);
  return checker.findings();
}

} // namespace nseq
