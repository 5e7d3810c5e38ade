/*
 * Pairs jumps with the blocks that carry their numbers, in two passes over the same lines. The
 * first pass keeps one shared target per number text that a jump names and queues warnings for
 * jumps it cannot resolve. The second looks up block numbers among those targets, counting exact
 * matches and noting near misses. The last step turns the counts into findings sorted by position.
 * The order matters: a block read before its target is recorded is not counted.
 */
#include "cli/check.h"

#include <algorithm>
#include <unordered_map>

#include "rules/labels.h"
#include "rules/targets.h"
#include "interface/run/run.h"
#include "interface/run/textio.h"
#include "rules/line_routines.h"

namespace nseq {
namespace cli {

namespace {

constexpr std::size_t listedLines = 5; // carriers named in a message

// Program bytes as they may appear in a message: control bytes become "?".
std::string shown(std::string_view bytes) {
  std::string text(bytes);
  for (char &c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      c = '?';
  return text;
}

// The token at `p` as a reader would name it: a bracketed expression up to
// its closing bracket, otherwise up to a blank, a comment or the line end.
std::string_view tokenAt(std::string_view line, std::size_t p) {
  // Cuts long tokens, so an unclosed bracket cannot pull the rest of the line into a message.
  const std::size_t cap = 32;
  std::size_t end = p;
  int depth = 0;
  while (end < line.size() && end - p < cap) {
    char c = line[end];
    if (c == '\n' || c == '\r')
      break;
    // Blanks and comment signs end the token only outside brackets: "[#1 + 2] X5" gives "[#1 +
    // 2]".
    if (depth == 0 && (c == ' ' || c == '\t' || c == '(' || c == ';'))
      break;
    if (c == '[')
      ++depth;
    ++end;
    if (c == ']' && depth > 0 && --depth == 0)
      break;
  }
  return line.substr(p, end - p);
}

std::size_t skipBlanks(std::string_view line, std::size_t p) {
  while (p < line.size() && line[p] == ' ')
    ++p;
  return p;
}

// Expects digits only. Returns false for an empty text or a value above INT64_MAX.
bool digitsValue(std::string_view digits, std::int64_t &value) {
  std::int64_t v = 0;
  for (char c : digits) {
    int d = c - '0';
    // Tested before multiplying, as signed overflow is undefined. With v = 922337203685477580, a
    // next digit 7 still fits and 8 does not.
    if (v > (INT64_MAX - d) / 10)
      return false;
    v = v * 10 + d;
  }
  value = v;
  return !digits.empty();
}

} // namespace

bool Finding::isError() const {
  // The remaining kinds are warnings, and their messages begin with "warning: ".
  return kind == FindingKind::missing || kind == FindingKind::leadingZeros ||
         kind == FindingKind::blockDelete || kind == FindingKind::ambiguous;
}

// Jumps and byValue point at targets inside byText. That holds because an unordered_map does not
// move its elements when it grows, and nothing is erased from it.
struct Checker::State {
  // A number that some jump names, and the blocks that carry it.
  struct Target {
    std::string text;
    std::uint64_t count = 0;
    std::uint64_t lines[listedLines] = {};
    // Line numbers start at 1, so 0 means that none was found.
    std::uint64_t zerosLine = 0; // first block with the value, not the text
    std::string zerosText;
    std::uint64_t slashLine = 0; // first block-delete line "/N<text>"
  };
  struct Jump {
    std::uint64_t line;
    std::size_t column;
    std::string shown;
    Target *target;
  };
  // Keeps the number as text instead of calling target(), which would enter it in byText and so
  // hide the very warning that findings() derives from its absence.
  struct LaterGoto {
    std::uint64_t line;
    std::size_t column;
    std::string shown;
    std::string number;
  };

  unsigned targets;
  std::uint64_t line1 = 0, line2 = 0;
  // Only a view, valid during one firstPass() call; whatever must last longer is copied into
  // strings.
  std::string_view current; // the line of the first pass being visited
  std::unordered_map<std::string, Target> byText;
  // Several texts can share a value: "50" and "050" are two targets under 50.
  std::unordered_map<std::int64_t, std::vector<Target *>> byValue;
  std::vector<Jump> jumps;
  std::vector<LaterGoto> laterGotos;
  std::vector<Finding> found;

  explicit State(unsigned t) : targets(t) {}

  Target &target(std::string_view number) {
    auto inserted = byText.emplace(std::string(number), Target());
    Target &t = inserted.first->second;
    if (inserted.second) {
      t.text = std::string(number);
      // Drops leading zeros but keeps the last digit: "0050" becomes "50" and "000" becomes "0". A
      // number too large for the value is still matched by its text.
      std::size_t p = 0;
      while (p + 1 < number.size() && number[p] == '0')
        ++p;
      std::int64_t value;
      if (digitsValue(number.substr(p), value))
        byValue[value].push_back(&t);
    }
    return t;
  }

  // Takes the line number from line1, so it is correct only during the first pass.
  void warn(std::size_t column, FindingKind kind, std::string jump,
            const std::string &what) {
    Finding f{line1, column, kind, jump, "warning: " + jump + ": " + what};
    found.push_back(std::move(f));
  }

  void visit(const LineTarget &t) {
    std::string_view line = current;
    if (t.word == targetGoto) {
      visitGoto(t);
      return;
    }
    std::string name = std::string(targetWordName(t.word)) + " " + t.letter;
    if (t.computed) {
      // A computed P of M96..M99 is a jump nobody can follow; a G73's "Q#1"
      // is a peck depth more often than a block.
      if (t.word & (targetM96 | targetM97 | targetM98 | targetM99))
        warn(t.at, FindingKind::computed,
             name + shown(tokenAt(line, t.at + 1)),
             "computed target; it cannot be checked");
      return;
    }
    // Not judged yet, since the block may come later in the program; findings() reads the target's
    // count after the second pass.
    jumps.push_back({line1, t.at, name + std::string(t.number),
                     &target(t.number)});
  }

  void visitGoto(const LineTarget &t) {
    std::string_view line = current;
    std::size_t after = t.at + 4;
    if (!t.number.empty()) {
      // Pointer arithmetic turns the end of the number into a position in the line, so t.number
      // must be a view into that same line.
      std::size_t end = static_cast<std::size_t>(t.number.data() +
                                                 t.number.size() -
                                                 line.data());
      jumps.push_back({line1, t.at, shown(line.substr(t.at, end - t.at)),
                       &target(t.number)});
      after = end;
    } else {
      std::size_t p = skipBlanks(line, after);
      char next = p < line.size() ? line[p] : '\n';
      std::string_view token = tokenAt(line, p);
      std::string jump = "GOTO";
      // Puts the original blanks back between the word and its token, so the message shows the
      // jump as written.
      if (!token.empty())
        jump += shown(line.substr(after, p - after)) + shown(token);
      if (next == '#' || next == '[')
        warn(t.at, FindingKind::computed, jump,
             "computed jump; its target cannot be checked");
      else
        warn(t.at, FindingKind::noNumber, jump,
             "no block number follows; the target cannot be checked");
      after = p + token.size();
    }
    // Only the first GOTO of a line is a label for nseq.
    while (after < line.size()) {
      std::size_t at = findGoto(line.substr(after));
      if (at == std::string_view::npos)
        break;
      // findGoto() searched a shortened view; this makes the position relative to the whole line
      // again.
      at += after;
      std::string_view number = pickupNum(line, at);
      if (number.empty()) {
        // Steps past this word, otherwise the loop would find it forever.
        after = at + 4;
        continue;
      }
      std::size_t end = static_cast<std::size_t>(number.data() +
                                                 number.size() - line.data());
      laterGotos.push_back({line1, at, shown(line.substr(at, end - at)),
                            std::string(number)});
      after = end;
    }
  }

  // A static function, so it can be passed as a plain callback; the State travels through the
  // context pointer.
  static void visitThunk(const LineTarget &t, void *context) {
    static_cast<State *>(context)->visit(t);
  }

  // The line must hold at least one byte, as the first is read unchecked. Lines that carry no
  // number are still counted, to keep line2 in step with the text.
  void carrier(std::string_view line) {
    ++line2;
    if (line[0] == 'N') {
      std::string_view text = pickupNNum(line);
      if (text.empty())
        return;
      auto it = byText.find(std::string(text));
      if (it != byText.end()) {
        Target &t = it->second;
        // Only the first few line numbers are stored, while the count goes on, so findings() can
        // tell that more exist.
        if (t.count < listedLines)
          t.lines[t.count] = line2;
        ++t.count;
      }
      std::size_t p = 0;
      while (p + 1 < text.size() && text[p] == '0')
        ++p;
      std::int64_t value;
      if (byValue.empty() || !digitsValue(text.substr(p), value))
        return;
      auto same = byValue.find(value);
      if (same == byValue.end())
        return;
      // For a jump to 50, "N0050" fails the text lookup but meets the target here by value. Only
      // the first such block is remembered.
      for (Target *t : same->second)
        if (t->zerosLine == 0 && t->text != text) {
          t->zerosLine = line2;
          t->zerosText = std::string(text);
        }
    } else if (line[0] == '/' && line.size() > 1 && line[1] == 'N') {
      std::size_t end = 2;
      while (end < line.size() && isDigit(line[end]))
        ++end;
      if (end == 2)
        return;
      auto it = byText.find(std::string(line.substr(2, end - 2)));
      if (it != byText.end() && it->second.slashLine == 0)
        it->second.slashLine = line2;
    }
  }
};

Checker::Checker(unsigned targets) : state_(new State(targets)) {}
// Defined here because unique_ptr needs the complete State to delete it.
Checker::~Checker() = default;

void Checker::firstPass(std::string_view line) {
  State &s = *state_;
  ++s.line1;
  s.current = line;
  forEachLineTarget(line, s.targets, State::visitThunk, &s);
}

void Checker::secondPass(std::string_view line) { state_->carrier(line); }

std::vector<Finding> Checker::findings() {
  State &s = *state_;
  // Moves the queued warnings out, so call this once, after both passes.
  std::vector<Finding> out = std::move(s.found);
  for (const State::Jump &j : s.jumps) {
    const State::Target &t = *j.target;
    const std::string head = j.shown + ": ";
    const std::string block = "N" + t.text;
    // With no exact carrier, the closest explanation wins: leading zeros first, then a
    // block-delete line, then plainly missing. Exactly one carrier gives no finding.
    if (t.count == 0) {
      if (t.zerosLine != 0)
        out.push_back({j.line, j.column, FindingKind::leadingZeros, j.shown,
                       head + "no block carries " + block + "; N" +
                           t.zerosText + " at line " +
                           std::to_string(t.zerosLine) +
                           " differs only in leading zeros"});
      else if (t.slashLine != 0)
        out.push_back({j.line, j.column, FindingKind::blockDelete, j.shown,
                       head + "no block carries " + block + "; /" + block +
                           " at line " + std::to_string(t.slashLine) +
                           " is a block-delete line, which nseq does not "
                           "keep"});
      else
        out.push_back({j.line, j.column, FindingKind::missing, j.shown,
                       head + "no block carries " + block});
    } else if (t.count > 1) {
      std::string lines;
      // Seven carriers print as five line numbers followed by ", ...".
      for (std::size_t i = 0; i < t.count && i < listedLines; ++i)
        lines += (i ? ", " : "") + std::to_string(t.lines[i]);
      if (t.count > listedLines)
        lines += ", ...";
      out.push_back({j.line, j.column, FindingKind::ambiguous, j.shown,
                     head + block + " is carried by " +
                         std::to_string(t.count) + " blocks (lines " + lines +
                         "); the jump is ambiguous"});
    }
  }
  // A later GOTO needs no warning when another recorded jump names the same number text.
  for (const State::LaterGoto &g : s.laterGotos)
    if (s.byText.find(g.number) == s.byText.end())
      out.push_back({g.line, g.column, FindingKind::laterGoto, g.shown,
                     "warning: " + g.shown +
                         ": not the first GOTO of its line; nseq does not "
                         "keep N" + g.number + " for it"});
  // Warnings and errors were gathered separately; the stable sort merges them by position and
  // keeps the order of equal ones.
  std::stable_sort(out.begin(), out.end(),
                   [](const Finding &a, const Finding &b) {
                     return a.line != b.line ? a.line < b.line
                                             : a.column < b.column;
                   });
  return out;
}

std::vector<Finding> checkText(std::string_view text, unsigned targets) {
  Checker checker(targets);
  std::string_view line;
  {
    MemorySource source(text);
    TextReader reader(source);
    while (reader.next(line))
      checker.firstPass(line);
  }
  // A fresh source and reader start the second pass at the beginning of the text again.
  MemorySource source(text);
  TextReader reader(source);
  while (reader.next(line))
    checker.secondPass(line);
  return checker.findings();
}

} // namespace cli
} // namespace nseq
