#include "rules/targets.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "rules/compiler.h"
#include "rules/line_routines.h"

namespace nseq {

const TargetWordName targetWordNames[] = {
    {"GOTO", targetGoto, "GOTO n, GOTOF/GOTOB/GOTOC n or LABEL, $GOTO N n"},
    {"M96", targetM96, "M96 P n"},
    {"M97", targetM97, "M97 P n"},
    {"M98", targetM98, "M98 Q n, M98 H n"},
    {"M99", targetM99, "M99 P n"},
    {"G70", targetG70, "G70 P n Q m"},
    {"G71", targetG71, "G71 P n Q m"},
    {"G72", targetG72, "G72 P n Q m"},
    {"G73", targetG73, "G73 P n Q m"},
    {"G65", targetG65, "G65 H80..H86 P n"},
    {"IF", targetIf, "IF [...] N n"},
    {"@", targetAt, "@1xx ... K+-n"},
    {"RPT", targetRpt, "(RPT N a, N b)"},
    {"SEQUENCE", targetSequence, "L SEQUENCE N a N b"},
    {"G20", targetG20, "G20 L n"},
    {"all", targetAll, ""}};
const std::size_t targetWordCount =
    sizeof targetWordNames / sizeof targetWordNames[0];

const char *targetWordName(unsigned word) {
  for (std::size_t i = 1; i + 1 < targetWordCount; ++i)
    if (targetWordNames[i].bits == word)
      return targetWordNames[i].name;
  return "GOTO";
}

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
bool isLetter(char c) { return upper(c) >= 'A' && upper(c) <= 'Z'; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::size_t digitRunEnd(std::string_view line, std::size_t p) {
  while (p < line.size() && isDigit(line[p]))
    ++p;
  return p;
}

// The code of an M or G word ("097" is 97); -1 when it is too long to be
// one of the target words.
int wordCode(std::string_view digits) {
  std::size_t p = 0;
  while (p < digits.size() && digits[p] == '0')
    ++p;
  if (digits.size() - p > 2)
    return -1;
  int code = 0;
  for (; p < digits.size(); ++p)
    code = code * 10 + (digits[p] - '0');
  return code;
}

// The target word of the letter (capital) and code, 0 for none.
unsigned wordOf(char letter, int code) {
  if (letter == 'M' && code >= 96 && code <= 99)
    return targetM96 << (code - 96);
  if (letter == 'G' && code >= 70 && code <= 73)
    return targetG70 << (code - 70);
  return 0;
}

} // namespace

bool targetWordBits(std::string_view name, unsigned &bits) {
  for (std::size_t i = 0; i < targetWordCount; ++i) {
    std::string_view known = targetWordNames[i].name;
    if (known.size() != name.size())
      continue;
    std::size_t k = 0;
    while (k < name.size() && upper(name[k]) == upper(known[k]))
      ++k;
    if (k == name.size()) {
      bits = targetWordNames[i].bits;
      return true;
    }
  }
  return false;
}

// Searches for the "T": most blocks hold a "G" word, few a "T".
std::size_t findGoto(std::string_view line) {
  const char *base = line.data();
  const char *end = base + line.size();
  if (line.size() < 4)
    return std::string_view::npos;
  const char *p = base + 2;
  while (end - p >= 2) {
    p = static_cast<const char *>(std::memchr(p, 'T', (end - p) - 1));
    if (!p)
      break;
    if (p[-2] == 'G' && p[-1] == 'O' && p[1] == 'O')
      return static_cast<std::size_t>(p - 2 - base);
    ++p;
  }
  return std::string_view::npos;
}

std::string_view pickupNum(std::string_view line, std::size_t at) {
  std::size_t p = at + 4;
  while (p < line.size() && line[p] == ' ')
    ++p;
  std::size_t end = digitRunEnd(line, p);
  return line.substr(p < line.size() ? p : line.size(), end - p);
}

namespace {

// Which of the chosen target words the line holds: for the "P" and the "Q"
// word, the first word that makes it a block number (0: none).
void scanTargetWords(std::string_view line, unsigned targets, unsigned &wantP,
                     unsigned &wantQ) {
  for (std::size_t p = 0; p + 1 < line.size(); ++p) {
    char letter = line[p];
    if ((letter != 'M' && letter != 'G') || !isDigit(line[p + 1]))
      continue;
    std::size_t end = digitRunEnd(line, p + 1);
    // "M97" but not "M970" or "G70.1"
    if (end < line.size() && line[end] == '.') {
      p = end;
      continue;
    }
    const int code = wordCode(line.substr(p + 1, end - p - 1));
    unsigned word = 0;
    word = wordOf(letter, code);
    if (word & targets) {
      if ((word & (targetM96 | targetM97 | targetM99 | targetCycles)) && !wantP)
        wantP = word;
      if ((word & (targetM98 | targetCycles)) && !wantQ)
        wantQ = word;
    }
    p = end - 1;
  }
}

void addTarget(const LineTarget &target, void *context) {
  if (!target.computed)
    static_cast<LabelTableBuilder *>(context)->add(target.number);
}

} // namespace

void forEachLineTarget(std::string_view line, unsigned targets,
                       LineTargetVisitor visit, void *context) {
  if (targets & targetGoto) {
    std::size_t at = findGoto(line);
    if (at != std::string_view::npos)
      visit({targetGoto, 0, at, pickupNum(line, at), false}, context);
  }
  if (!(targets & ~static_cast<unsigned>(targetGoto)))
    return;
  unsigned wantP = 0, wantQ = 0;
  scanTargetWords(line, targets, wantP, wantQ);
  if (!wantP && !wantQ)
    return;
  for (std::size_t p = 0; p + 1 < line.size(); ++p) {
    char letter = line[p];
    unsigned word = letter == 'P' ? wantP : letter == 'Q' ? wantQ : 0;
    if (!word)
      continue;
    char first = line[p + 1];
    if (first == '#' || first == '[') {
      visit({word, letter, p, line.substr(p + 1, 0), true}, context);
      continue;
    }
    if (!isDigit(first))
      continue;
    std::size_t end = digitRunEnd(line, p + 1);
    // Only a whole number names a block: the peck depth "Q0.5" does not.
    if (end >= line.size() || line[end] != '.')
      visit({word, letter, p, line.substr(p + 1, end - p - 1), false}, context);
    p = end - 1;
  }
}

void collectLineLabels(std::string_view line, unsigned targets,
                       LabelTableBuilder &labels) {
  forEachLineTarget(line, targets, addTarget, &labels);
}

namespace {

// Where the text of a computed value ends: a bracketed expression up to its
// closing bracket, otherwise up to a blank, a comment or the line end; at
// most 32 bytes, enough to show it.
std::size_t expressionEnd(std::string_view line, std::size_t p) {
  const std::size_t cap = 32;
  const std::size_t start = p;
  int depth = 0;
  while (p < line.size() && p - start < cap) {
    char c = line[p];
    if (c == '\n' || c == '\r')
      break;
    if (depth == 0 && (isBlank(c) || c == '(' || c == ';'))
      break;
    if (c == '[')
      ++depth;
    ++p;
    if (c == ']' && depth > 0 && --depth == 0)
      break;
  }
  return p;
}

std::size_t skipBlanks(std::string_view line, std::size_t p) {
  while (p < line.size() && isBlank(line[p]))
    ++p;
  return p;
}

bool isNameChar(char c) { return isLetter(c) || isDigit(c) || c == '_'; }

// Whether the letters of `word` (capitals) stand at `p`, in any case.
bool wordAt(std::string_view line, std::size_t p, const char *word) {
  std::size_t i = 0;
  for (; word[i] != 0; ++i)
    if (p + i >= line.size() || upper(line[p + i]) != word[i])
      return false;
  return true;
}

// Whether a word may begin behind `before`: a word's number ends where
// the next word's letter begins ("N4REPEAT", "N4L SEQUENCE").
bool beginsWord(char before) { return !isLetter(before) && before != '_'; }

// The same, as a whole word: no letter or "_" just before it, and no
// letter, digit or "_" just after.
bool keywordAt(std::string_view line, std::size_t p, const char *word) {
  const std::size_t n = std::strlen(word);
  return wordAt(line, p, word) && (p == 0 || beginsWord(line[p - 1])) &&
         (p + n >= line.size() || !isNameChar(line[p + n]));
}

// A Fagor statement in parentheses, "(RPT N10,N20)" or "(GOTO N10)": no
// comment to that control.
bool fagorStatementAt(std::string_view line, std::size_t p) {
  if (p >= line.size() || line[p] != '(')
    return false;
  std::size_t q = skipBlanks(line, p + 1);
  std::size_t after;
  if (keywordAt(line, q, "RPT"))
    after = q + 3;
  else if (keywordAt(line, q, "GOTO"))
    after = q + 4;
  else
    return false;
  after = skipBlanks(line, after);
  return after < line.size() && upper(line[after]) == 'N';
}

// Which bytes of a line are comment: "(" to its ")" (nested pairs count,
// as in the expressions of some dialects), and ";" or "//" to the end. A
// Fagor statement's parentheses, where that control is read, are none.
class CommentTracker {
public:
  explicit CommentTracker(bool fagor = false) : fagor_(fagor) {}
  // Steps over the byte at `p`; true when it belongs to a comment.
  bool step(std::string_view line, std::size_t p) {
    if (rest_)
      return true;
    char c = line[p];
    if (c == '(') {
      if (depth_ == 0 && fagor_ && fagorStatementAt(line, p))
        return false;
      ++depth_;
      return true;
    }
    if (depth_ > 0) {
      if (c == ')')
        --depth_;
      return true;
    }
    if (c == ';' || (c == '/' && p + 1 < line.size() && line[p + 1] == '/')) {
      rest_ = true;
      return true;
    }
    return false;
  }
  // Steps over the bytes in [from, to).
  void skip(std::string_view line, std::size_t from, std::size_t to) {
    for (; from < to; ++from)
      step(line, from);
  }

private:
  int depth_ = 0;
  bool rest_ = false;
  bool fagor_;
};

Jump jumpOf(unsigned word, char letter, std::size_t at, bool inComment,
            JumpScope scope = JumpScope::ownProgram) {
  Jump jump{};
  jump.word = word;
  jump.letter = letter;
  jump.at = at;
  jump.end = at + 1;
  jump.inComment = inComment;
  jump.scope = scope;
  return jump;
}

// A label as Siemens and the $GOTO family write it: at least two
// characters, the first a letter or "_" ("M1", "MARKE1", "_END"); a single
// letter is none.
std::size_t labelEnd(std::string_view line, std::size_t p) {
  if (p + 1 >= line.size() || !(isLetter(line[p]) || line[p] == '_') ||
      !isNameChar(line[p + 1]))
    return p;
  std::size_t e = p + 2;
  while (e < line.size() && isNameChar(line[e]))
    ++e;
  return e;
}

// What follows a block-naming "N" at `p` (blanks allowed before the
// digits): its digits, a sequence name, or a computed expression. False
// when nothing of the kind follows.
bool readNTarget(std::string_view line, std::size_t p, Jump &jump) {
  if (p >= line.size() || upper(line[p]) != 'N')
    return false;
  const std::size_t q = skipBlanks(line, p + 1);
  if (q < line.size() && isDigit(line[q])) {
    jump.end = digitRunEnd(line, q);
    jump.number = line.substr(q, jump.end - q);
    return true;
  }
  if (q == p + 1 && q < line.size() && isLetter(line[q])) {
    std::size_t e = q;
    while (e < line.size() && isNameChar(line[e]))
      ++e;
    jump.end = e;
    jump.name = line.substr(q, e - q);
    jump.label = line.substr(p, e - p);
    return true;
  }
  if (q < line.size() && (line[q] == '[' || line[q] == '#')) {
    jump.computed = true;
    jump.end = expressionEnd(line, q);
    return true;
  }
  return false;
}

// The jump of a "GOTO" at `at` under the machine rules.
Jump machineGoto(std::string_view line, std::size_t at, bool inComment) {
  Jump jump = jumpOf(targetGoto, 0, at, inComment);
  jump.end = at + 4;
  std::size_t p = at + 4;
  // "GOTOF N100", "GOTOB", "GOTOC": a jump searched forwards, backwards or
  // both ways names its block as a GOTO does.
  if (p + 1 < line.size() &&
      (upper(line[p]) == 'F' || upper(line[p]) == 'B' ||
       upper(line[p]) == 'C') &&
      !isNameChar(line[p + 1])) {
    // The nearest block on that side is the one: labels may repeat.
    jump.direction = upper(line[p]) == 'F' ? 1 : upper(line[p]) == 'B' ? -1 : 0;
    jump.end = ++p;
  }
  // "$GOTO": the $GOTO family's jump, to "N20:" or to "[NAME]".
  const bool dollar = at > 0 && line[at - 1] == '$';
  p = skipBlanks(line, p);
  if (p >= line.size())
    return jump;
  const char c = line[p];
  if (isDigit(c)) {
    jump.end = digitRunEnd(line, p);
    jump.number = line.substr(p, jump.end - p);
  } else if (c == '[' && dollar) {
    const std::size_t close = line.find(']', p);
    const std::size_t e = labelEnd(line, p + 1);
    if (close != std::string_view::npos && e == close) {
      jump.label = line.substr(p + 1, e - p - 1);
      jump.end = close + 1;
    } else {
      jump.computed = true;
      jump.end = expressionEnd(line, p);
    }
  } else if (c == '#' || c == '[') {
    jump.computed = true;
    jump.end = expressionEnd(line, p);
  } else if (dollar && (wordAt(line, p, "V.") || wordAt(line, p, "NV."))) {
    // "$GOTO V.E.NAME", "$GOTO NV.E.NUMBER": taken from a variable.
    jump.computed = true;
    jump.end = expressionEnd(line, p);
  } else if (upper(c) == 'N' && readNTarget(line, p, jump)) {
    // "GOTO N10" names N10; "GOTO NLOOP" the block named LOOP (or the
    // label NLOOP).
  } else {
    // "GOTOF MARKE1": a label.
    const std::size_t e = labelEnd(line, p);
    if (e > p) {
      jump.label = line.substr(p, e - p);
      jump.end = e;
    }
  }
  return jump;
}

// The code of an M, G or @ word at `p` (its digits behind blanks and
// leading zeros, whole: no digit or "." behind), or -1. A control reads
// "M 97" as M97, as it reads "P 5" as P5.
int codeAt(std::string_view line, std::size_t p, std::size_t &end) {
  std::size_t q = skipBlanks(line, p + 1);
  if (q >= line.size() || !isDigit(line[q]))
    return -1;
  end = digitRunEnd(line, q);
  if (end < line.size() && line[end] == '.')
    return -1;
  return wordCode(line.substr(q, end - q));
}

// The construct of a word in the machine rules: M96..M99, G70..G73, G65,
// G20, 0 for none.
NSEQ_ALWAYS_INLINE constexpr unsigned machineWordOf(char letter, int code) {
  if (letter == 'G') {
    if (code >= 70 && code <= 73)
      return targetG70 << (code - 70);
    return code == 65   ? unsigned(targetG65)
           : code == 20 ? unsigned(targetG20)
                        : 0u;
  }
  return letter == 'M' && code >= 96 && code <= 99 ? targetM96 << (code - 96)
                                                   : 0;
}

// A value behind a word's letter: a number (a sign allowed), a variable or
// an expression.
bool startsValue(std::string_view line, std::size_t v) {
  return v < line.size() &&
         (isDigit(line[v]) || line[v] == '#' || line[v] == '[' ||
          line[v] == '-' || line[v] == '+' || line[v] == '.');
}

// A P, Q, H, L, Z or R word at `p` (not behind a letter: "STOP" holds
// none): where its value begins, else npos.
std::size_t valueOfWord(std::string_view line, std::size_t p) {
  if (p > 0 &&
      (isLetter(line[p - 1]) || line[p - 1] == '_' || line[p - 1] == '#'))
    return std::string_view::npos;
  const std::size_t v = skipBlanks(line, p + 1);
  if (v < line.size() && (isDigit(line[v]) || line[v] == '#' || line[v] == '['))
    return v;
  return std::string_view::npos;
}

// The letters whose numbers a line's words name blocks, and with which
// construct: what the M and G words of a line ask for.
struct WordScan {
  unsigned wantP = 0, wantQ = 0, wantH = 0, wantL = 0;
  JumpScope scopeH = JumpScope::ownProgram;
  // A Macro A G65's H code, "H80".."H86", as written, for the message.
  std::string_view macroA;
};

void machineWords(std::string_view line, const JumpRules &rules,
                  WordScan &scan) {
  CommentTracker comments(rules.targets & targetRpt);
  unsigned cycleInCode = 0, cycleInComment = 0;
  bool codeP = false, codeQ = false, anyP = false, anyQ = false;
  bool codeZ = false, codeR = false, m98 = false, m98InComment = false;
  bool g65 = false, g20 = false;
  std::string_view macroA;
  for (std::size_t p = 0; p < line.size(); ++p) {
    const bool comment = comments.step(line, p);
    const char letter = upper(line[p]);
    if (letter == 'P' || letter == 'Q' || letter == 'Z' || letter == 'R' ||
        letter == 'H') {
      const std::size_t v = skipBlanks(line, p + 1);
      const bool valued =
          letter == 'P' || letter == 'Q'
              ? valueOfWord(line, p) != std::string_view::npos
              : (p == 0 || !(isLetter(line[p - 1]) || line[p - 1] == '_' ||
                             line[p - 1] == '#')) &&
                    startsValue(line, v);
      if (!valued)
        continue;
      if (letter == 'P') {
        codeP = codeP || !comment;
        anyP = true;
      } else if (letter == 'Q') {
        codeQ = codeQ || !comment;
        anyQ = true;
      } else if (letter == 'Z') {
        codeZ = codeZ || !comment;
      } else if (letter == 'R') {
        codeR = codeR || !comment;
      } else if (!comment && macroA.empty() && isDigit(line[v])) {
        // Macro A's H80..H86 name the jumps among its H codes.
        const std::size_t e = digitRunEnd(line, v);
        const int h = wordCode(line.substr(v, e - v));
        if (h >= 80 && h <= 86 && (e >= line.size() || line[e] != '.'))
          macroA = line.substr(p, e - p);
      }
      continue;
    }
    if (letter != 'M' && letter != 'G')
      continue;
    std::size_t end = p;
    const int code = codeAt(line, p, end);
    if (code < 0)
      continue;
    const unsigned word = machineWordOf(letter, code);
    comments.skip(line, p + 1, end);
    p = end - 1;
    if (!(word & rules.targets))
      continue;
    if (rules.oWordSubroutines && (word & (targetG70 | targetG71)))
      continue;
    if (word & targetCycles) {
      (comment ? cycleInComment : cycleInCode) |= word;
      continue;
    }
    if (word == targetG65) {
      g65 = g65 || !comment;
      continue;
    }
    if (word == targetG20) {
      g20 = g20 || !comment;
      continue;
    }
    if ((word & (targetM96 | targetM97 | targetM99)) && !scan.wantP)
      scan.wantP = word;
    if (word & targetM98) {
      if (!scan.wantQ)
        scan.wantQ = word;
      m98 = true;
      m98InComment = comment;
    }
  }
  // Macro A: G65 with an H80..H86 names a block with its P.
  if (g65 && !macroA.empty() && !scan.wantP) {
    scan.wantP = targetG65;
    scan.macroA = macroA;
  }
  // M98 H: a block of this program without P, of the called one with P.
  if (m98) {
    scan.wantH = targetM98;
    scan.scopeH = (m98InComment ? anyP : codeP) ? JumpScope::otherProgram
                                                : JumpScope::ownProgram;
  }
  if (g20)
    scan.wantL = targetG20;
  // A cycle names its shape's first and last block only with both words:
  // a milling G73's Q alone is a peck depth, and a G73 with Z and R is a
  // peck cycle whatever it holds.
  if (codeZ && codeR)
    cycleInCode &= ~static_cast<unsigned>(targetG73);
  unsigned cycle = 0;
  if (cycleInCode && codeP && codeQ)
    cycle = cycleInCode & (~cycleInCode + 1);
  else if (cycleInComment && anyP && anyQ)
    cycle = cycleInComment & (~cycleInComment + 1);
  if (cycle) {
    if (!scan.wantP)
      scan.wantP = cycle;
    if (!scan.wantQ)
      scan.wantQ = cycle;
  }
}

// The jumps of one line in the order of the line: collected, then sorted.
class LineJumps {
public:
  void add(const Jump &jump) { jumps_.push_back(jump); }
  void visitAll(JumpVisitor visit, void *context) {
    // Mostly one or two, already in order.
    for (std::size_t i = 1; i < jumps_.size(); ++i)
      for (std::size_t k = i; k > 0 && jumps_[k].at < jumps_[k - 1].at; --k)
        std::swap(jumps_[k], jumps_[k - 1]);
    for (const Jump &jump : jumps_)
      visit(jump, context);
  }

private:
  std::vector<Jump> jumps_;
};

// The words of an @-code's line from `p` on: the letter and the value of
// each K or R word, up to a comment, a block end or any other word.
struct AtWord {
  char letter; // 'K' or 'R'
  std::size_t at, value, end;
};

std::size_t atWords(std::string_view line, std::size_t p, AtWord *words,
                    std::size_t most) {
  std::size_t count = 0;
  for (;;) {
    p = skipBlanks(line, p);
    if (p >= line.size() || count == most)
      return count;
    const char letter = upper(line[p]);
    if (letter != 'K' && letter != 'R')
      return count;
    std::size_t v = skipBlanks(line, p + 1);
    std::size_t e = v;
    if (e < line.size() && (line[e] == '-' || line[e] == '+'))
      ++e;
    const std::size_t digits = e;
    e = digitRunEnd(line, e);
    if (e == digits)
      return count;
    words[count++] = {letter, p, v, e};
    p = e;
  }
}

// The jump of an @-code's K word (a sign gives the direction), or of an R
// word whose parameter holds the target.
Jump atJump(std::string_view line, const AtWord &word, std::string_view head,
            bool maybe) {
  Jump jump = jumpOf(targetAt, line[word.at], word.at, false);
  jump.end = word.end;
  jump.head = head;
  jump.maybe = maybe;
  if (word.letter == 'R') {
    jump.computed = true;
    return jump;
  }
  std::size_t v = word.value;
  if (line[v] == '-' || line[v] == '+') {
    jump.direction = line[v] == '-' ? -1 : 1;
    ++v;
  } else {
    // Without a sign: forwards, then from the top.
    jump.direction = 1;
    jump.wraps = true;
  }
  jump.number = line.substr(v, word.end - v);
  return jump;
}

// The code of an @-code at `p`, "@100".."@199" (three digits, whole), with
// `end` past it; -1 for none.
int atCodeAt(std::string_view line, std::size_t p, std::size_t &end) {
  if (p + 4 > line.size() || line[p] != '@' || line[p + 1] != '1' ||
      !isDigit(line[p + 2]) || !isDigit(line[p + 3]) ||
      (p + 4 < line.size() && (isDigit(line[p + 4]) || line[p + 4] == '.')))
    return -1;
  end = p + 4;
  return 100 + (line[p + 2] - '0') * 10 + (line[p + 3] - '0');
}

// @1xx at `p`: @100 K+-n (or R), @121..@126 R K|R K+-n, @111 R and pairs of
// a comparison value and a target; the other @1xx of the family name their
// block with the last K word.
void atCodeJumps(std::string_view line, std::size_t p, std::size_t end,
                 int code, LineJumps &jumps) {
  AtWord words[32];
  const std::size_t count = atWords(line, end, words, 32);
  if (count == 0)
    return;
  const std::string_view head = line.substr(p, end - p);
  if (code == 111) {
    // Parameter 1 the value compared; then comparison value, target, ...
    for (std::size_t i = 2; i < count; i += 2)
      jumps.add(atJump(line, words[i], head, false));
    return;
  }
  jumps.add(atJump(line, words[count - 1], head, false));
}

// Okuma's "IF [..] N20" at `p` (the "I"): a jump without a GOTO.
void okumaIfJump(std::string_view line, std::size_t p, bool inComment,
                 LineJumps &jumps) {
  std::size_t q = skipBlanks(line, p + 2);
  if (q >= line.size() || line[q] != '[')
    return;
  int depth = 0;
  for (; q < line.size(); ++q) {
    if (line[q] == '[')
      ++depth;
    else if (line[q] == ']' && --depth == 0)
      break;
  }
  if (q >= line.size())
    return;
  const std::size_t n = skipBlanks(line, q + 1);
  Jump jump = jumpOf(targetIf, 'N', n, inComment);
  jump.head = line.substr(p, 2);
  // "IF [..] NLOOP" names the block called LOOP; "IF [..] GOTO" is none.
  if (n < line.size() && upper(line[n]) == 'N' && !keywordAt(line, n, "NE") &&
      readNTarget(line, n, jump))
    jumps.add(jump);
}

// "L SEQUENCE [NAME=..] N a [N b]" with "SEQUENCE" at `p`.
void sequenceJumps(std::string_view line, std::size_t p, bool inComment,
                   LineJumps &jumps) {
  std::size_t l = p;
  while (l > 0 && isBlank(line[l - 1]))
    --l;
  if (l == p || l == 0 || upper(line[l - 1]) != 'L' ||
      (l >= 2 && !beginsWord(line[l - 2])))
    return;
  const std::string_view head = line.substr(l - 1, p + 8 - (l - 1));
  std::size_t q = skipBlanks(line, p + 8);
  JumpScope scope = JumpScope::ownProgram;
  if (wordAt(line, q, "NAME")) {
    // A sequence of another program.
    scope = JumpScope::otherProgram;
    q = skipBlanks(line, q + 4);
    if (q < line.size() && line[q] == '=')
      ++q;
    q = skipBlanks(line, q);
    while (q < line.size() && !isBlank(line[q]))
      ++q;
  }
  for (int i = 0; i < 2; ++i) {
    q = skipBlanks(line, q);
    Jump jump = jumpOf(targetSequence, 'N', q, inComment, scope);
    jump.head = head;
    if (q < line.size() && line[q] == '[') {
      const std::size_t e = labelEnd(line, q + 1);
      if (e == q + 1 || e >= line.size() || line[e] != ']')
        return;
      jump.label = line.substr(q + 1, e - q - 1);
      jump.end = e + 1;
    } else if (q < line.size() && upper(line[q]) == 'N' &&
               !wordAt(line, q, "NAME") && readNTarget(line, q, jump)) {
      if (!jump.name.empty()) {
        jump.computed = true; // "N<expr>" with a variable
        jump.name = {};
        jump.label = {};
      }
    } else {
      return;
    }
    jumps.add(jump);
    q = jump.end;
  }
}

// Fagor's "(RPT N a, N b)" and "(GOTO N n)" at `p` (the "(").
void fagorJumps(std::string_view line, std::size_t p, LineJumps &jumps) {
  std::size_t q = skipBlanks(line, p + 1);
  if (!keywordAt(line, q, "RPT"))
    return; // "(GOTO N10)" is read as a GOTO
  const std::string_view head = line.substr(q, 3);
  q += 3;
  for (int i = 0; i < 2; ++i) {
    q = skipBlanks(line, q);
    if (i == 1) {
      if (q >= line.size() || line[q] != ',')
        return;
      q = skipBlanks(line, q + 1);
    }
    Jump jump = jumpOf(targetRpt, 'N', q, false);
    jump.head = head;
    if (!readNTarget(line, q, jump))
      return;
    jumps.add(jump);
    q = jump.end;
  }
}

// Siemens "REPEAT LABEL", "REPEATB LABEL", "REPEAT L1 L2" at `p`.
void repeatJumps(std::string_view line, std::size_t p, std::size_t end,
                 bool inComment, LineJumps &jumps) {
  std::size_t q = end;
  for (int i = 0; i < 2; ++i) {
    const std::size_t start = skipBlanks(line, q);
    if (start == q)
      return;
    const std::size_t e = labelEnd(line, start);
    // "REPEAT Begin P=3": a label; "P=3" is the count.
    if (e == start || (e < line.size() && line[e] == '='))
      return;
    Jump jump = jumpOf(targetGoto, 0, start, inComment);
    jump.label = line.substr(start, e - start);
    jump.end = e;
    jump.head = line.substr(p, end - p);
    jumps.add(jump);
    q = e;
  }
}

// An @111 case line's continuation: a line of K (and R) words only, in
// pairs of a comparison value and a target.
void caseContinuationJumps(std::string_view line, LineJumps &jumps) {
  const std::size_t p = skipBlanks(line, 0);
  if (p >= line.size() || upper(line[p]) != 'K')
    return;
  AtWord words[32];
  const std::size_t count = atWords(line, p, words, 32);
  if (count < 2 || skipBlanks(line, words[count - 1].end) < line.size())
    return;
  for (std::size_t i = 1; i < count; i += 2)
    jumps.add(atJump(line, words[i], std::string_view(), true));
}

// Whether the byte at `p` begins a jump's word: the "T" of a "GOTO",
// "RPT" or "REPEAT", a chosen target word's letter, "@1..", the "I" of
// "IF", the "Q" of "SEQUENCE", or a "K" at the head of a line.
NSEQ_ALWAYS_INLINE bool jumpWordAt(std::string_view line, std::size_t p,
                                   bool words, unsigned targets) {
  const std::size_t n = line.size();
  const char c = upper(line[p]);
  switch (c) {
  case 'T':
    if (p >= 2 && p + 1 < n && upper(line[p - 2]) == 'G' &&
        upper(line[p - 1]) == 'O' && upper(line[p + 1]) == 'O')
      return true;
    if ((targets & targetRpt) && p >= 2 && upper(line[p - 2]) == 'R' &&
        upper(line[p - 1]) == 'P')
      return true;
    return p >= 5 && wordAt(line, p - 5, "REPEAT");
  case 'M':
  case 'G': {
    if (!words)
      return false;
    // M96..M99, G70..G73, G65 and G20, behind blanks and leading zeros,
    // as a whole word: most words (G01, M03) fail at their digits.
    std::size_t q = skipBlanks(line, p + 1);
    while (q < n && line[q] == '0')
      ++q;
    if (q + 1 >= n || !isDigit(line[q + 1]) ||
        (q + 2 < n && (isDigit(line[q + 2]) || line[q + 2] == '.')))
      return false;
    const int code = (line[q] - '0') * 10 + (line[q + 1] - '0');
    return (machineWordOf(c, code) & targets) != 0;
  }
  case '@': {
    std::size_t end = p;
    return (targets & targetAt) && atCodeAt(line, p, end) >= 0;
  }
  case 'I':
    return (targets & targetIf) && p + 1 < n && upper(line[p + 1]) == 'F';
  case 'Q':
    return (targets & targetSequence) && p >= 2 &&
           wordAt(line, p - 2, "SEQUENCE");
  case 'K': {
    if (!(targets & targetAt))
      return false;
    std::size_t b = p;
    while (b > 0 && isBlank(line[b - 1]))
      --b;
    return b == 0 || line[b - 1] == '\n';
  }
  default:
    return false;
  }
}

// The bytes that may stand first past a G or an M and one leading zero in
// a code that machineWordOf() knows: another zero, or the first digit of
// one of its codes (2, 6, 7, 9: G20, G65, G70..G73, M96..M99).
struct CodeStarts {
  bool of[256];
  constexpr CodeStarts() : of() {
    of[static_cast<unsigned char>('0')] = true;
    for (int code = 10; code < 100; ++code)
      if (machineWordOf('G', code) || machineWordOf('M', code))
        of[static_cast<unsigned char>('0' + code / 10)] = true;
  }
};
constexpr CodeStarts codeStarts;

// jumpWordAt(), most G and M words turned down first by their digits (G01,
// G1, M03 on most lines): the first digit past leading zeros begins none
// of the codes. A blank behind the letter is left to jumpWordAt().
NSEQ_ALWAYS_INLINE bool jumpWordAtQuick(std::string_view line, std::size_t p,
                                        bool words, unsigned targets) {
  const char u = static_cast<char>(line[p] | 0x20);
  if ((u == 'g' || u == 'm') && p + 2 < line.size()) {
    if (!words)
      return false;
    const char d = line[p + 1] == '0' ? line[p + 2] : line[p + 1];
    if (!isBlank(line[p + 1]) && !codeStarts.of[static_cast<unsigned char>(d)])
      return false;
  }
  return jumpWordAt(line, p, words, targets);
}

// Bytes that may begin a jump's word, in either case: t m g i q k, "@",
// and o at the head of a line. Feed words (F) are on most lines, the "I"
// of IF on few.
inline bool isCandidateByte(char c, bool withO) {
  const char u = static_cast<char>(c | 0x20);
  return u == 't' || u == 'm' || u == 'g' || u == 'i' || u == 'q' || u == 'k' ||
         c == '@' || (withO && u == 'o');
}

#ifndef NSEQ_BYTE_MASKS

NSEQ_ALWAYS_INLINE bool anyCandidateByte(std::uint64_t bytes) {
  const std::uint64_t ones = 0x0101010101010101ull;
  const std::uint64_t highs = 0x8080808080808080ull;
  const std::uint64_t folded = bytes | (ones * 0x20);
  auto holdsZero = [&](std::uint64_t v) { return (v - ones) & ~v & highs; };
  return (holdsZero(folded ^ (ones * 't')) | holdsZero(folded ^ (ones * 'm')) |
          holdsZero(folded ^ (ones * 'g')) | holdsZero(folded ^ (ones * 'o')) |
          holdsZero(folded ^ (ones * 'i')) | holdsZero(folded ^ (ones * 'q')) |
          holdsZero(folded ^ (ones * 'k')) | holdsZero(bytes ^ (ones * '@'))) !=
         0;
}
#endif

// An "O" with nothing but blanks before it in its line.
bool oAtLineHead(std::string_view text, std::size_t p) {
  while (p > 0 && isBlank(text[p - 1]))
    --p;
  return p == 0 || text[p - 1] == '\n';
}

// The first position at or after `from` whose byte may begin a jump's word
// (isCandidateByte) and for which `hit` holds; npos when none is. Sixteen
// bytes at a time (eight without SSE2) are passed over when none of them is
// such a byte.
template <class Hit>
NSEQ_ALWAYS_INLINE std::size_t
findLetter(std::string_view text, std::size_t from, bool withO, Hit hit) {
  const std::size_t n = text.size();
  std::size_t p = from;
#ifdef NSEQ_BYTE_MASKS
  // g i k m o q are the odd bytes from 'g' to 'q': one range and one bit
  // test instead of six comparisons. The "o" is found even when it is not
  // asked for; `hit` then turns it down, as it does any other letter.
  (void)withO;
  const __m128i caseBit = _mm_set1_epi8(0x20), g = _mm_set1_epi8('g'),
                span = _mm_set1_epi8('q' - 'g'), one = _mm_set1_epi8(1),
                zero = _mm_setzero_si128(), t = _mm_set1_epi8('t'),
                at = _mm_set1_epi8('@');
  const auto candidates = [&](const char *at16) {
    const __m128i raw =
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(at16));
    const __m128i bytes = _mm_or_si128(raw, caseBit);
    const __m128i past = _mm_sub_epi8(bytes, g);
    const __m128i odd =
        _mm_and_si128(_mm_cmpeq_epi8(_mm_min_epu8(past, span), past),
                      _mm_cmpeq_epi8(_mm_and_si128(past, one), zero));
    const __m128i any = _mm_or_si128(
        odd, _mm_or_si128(_mm_cmpeq_epi8(bytes, t), _mm_cmpeq_epi8(raw, at)));
    return static_cast<unsigned>(_mm_movemask_epi8(any));
  };
  for (; p + 16 <= n; p += 16) {
    for (unsigned mask = candidates(text.data() + p); mask; mask &= mask - 1) {
      const std::size_t i = p + lowestBit(mask);
      if (hit(i))
        return i;
    }
  }
  // The rest, shorter than sixteen bytes: in the last sixteen bytes of the
  // text when it has so many (a copy of the rest would cost a stalled load
  // on every line), else byte by byte.
  if (p < n && n >= 16) {
    const std::size_t base = n - 16;
    const unsigned before = (1u << (p - base)) - 1;
    for (unsigned mask = candidates(text.data() + base) & ~before; mask;
         mask &= mask - 1) {
      const std::size_t i = base + lowestBit(mask);
      if (hit(i))
        return i;
    }
    return std::string_view::npos;
  }
  for (; p < n; ++p)
    if (isCandidateByte(text[p], withO) && hit(p))
      return p;
  return std::string_view::npos;
#else
  for (; p + 8 <= n; p += 8) {
    std::uint64_t bytes;
    std::memcpy(&bytes, text.data() + p, 8);
    if (!anyCandidateByte(bytes))
      continue;
    for (std::size_t i = p; i < p + 8; ++i)
      if (isCandidateByte(text[i], withO) && hit(i))
        return i;
  }
  for (; p < n; ++p)
    if (isCandidateByte(text[p], withO) && hit(p))
      return p;
  return std::string_view::npos;
#endif
}

bool wordsChosen(unsigned targets) {
  return (targets & ~static_cast<unsigned>(targetGoto)) != 0;
}

} // namespace

// Most lines hold no jump word: they are passed over sixteen or eight bytes
// at a time.
bool mayHoldJump(std::string_view line, unsigned targets) {
  const bool words = wordsChosen(targets);
  return findLetter(line, 0, false, [&](std::size_t k) {
           return jumpWordAtQuick(line, k, words, targets);
         }) != std::string_view::npos;
}

namespace {

struct LibraryRelay {
  std::string_view line;
  JumpVisitor visit;
  void *context;
};

void relayLibraryTarget(const LineTarget &t, void *relay) {
  auto &r = *static_cast<LibraryRelay *>(relay);
  Jump jump = jumpOf(t.word, t.letter, t.at, false,
                     (t.word == targetM99 && t.letter == 'P') ||
                             (t.word == targetM98 && t.letter == 'Q')
                         ? JumpScope::otherProgram
                         : JumpScope::ownProgram);
  jump.number = t.number;
  jump.computed = t.computed;
  if (!t.number.empty())
    jump.end = static_cast<std::size_t>(t.number.data() - r.line.data()) +
               t.number.size();
  else if (t.computed)
    jump.end = expressionEnd(r.line, t.at + 1);
  else
    jump.end = t.at + (t.word == targetGoto ? 4 : 1);
  if (t.word == targetGoto && t.number.empty()) {
    // What follows is shown with the jump: "GOTO #1", "GOTO NEND".
    std::size_t p = t.at + 4;
    while (p < r.line.size() && r.line[p] == ' ')
      ++p;
    const std::size_t e = expressionEnd(r.line, p);
    if (e > p)
      jump.end = e;
    jump.computed = p < r.line.size() && (r.line[p] == '#' || r.line[p] == '[');
  }
  r.visit(jump, r.context);
}

} // namespace

void forEachJump(std::string_view line, const JumpRules &rules,
                 JumpVisitor visit, void *context) {
  if (rules.rules == RuleSet::library) {
    LibraryRelay relay{line, visit, context};
    forEachLineTarget(line, rules.targets | targetGoto, relayLibraryTarget,
                      &relay);
    return;
  }
  const unsigned targets = rules.targets | targetGoto;
  if (!mayHoldJump(line, targets))
    return;
  WordScan scan;
  if (wordsChosen(targets))
    machineWords(line, rules, scan);
  const bool fagor = (targets & targetRpt) != 0;
  LineJumps jumps;
  if (targets & targetAt)
    caseContinuationJumps(line, jumps);
  CommentTracker comments(fagor);
  for (std::size_t p = 0; p < line.size(); ++p) {
    const bool comment = comments.step(line, p);
    const char c = line[p];
    const char letter = upper(c);
    if (letter == 'G' && wordAt(line, p, "GOTO")) {
      Jump jump = machineGoto(line, p, comment);
      jumps.add(jump);
      // The jump's own bytes hold no further jump; comment state follows.
      comments.skip(line, p + 1, jump.end);
      p = jump.end - 1;
      continue;
    }
    if (c == '(' && fagor && !comment) {
      fagorJumps(line, p, jumps);
      continue;
    }
    if (c == '@' && (targets & targetAt) && !comment) {
      std::size_t end = p;
      const int code = atCodeAt(line, p, end);
      if (code >= 0) {
        atCodeJumps(line, p, end, code, jumps);
        comments.skip(line, p + 1, end);
        p = end - 1;
      }
      continue;
    }
    if (letter == 'I' && (targets & targetIf) && keywordAt(line, p, "IF")) {
      okumaIfJump(line, p, comment, jumps);
      continue;
    }
    if (letter == 'S' && (targets & targetSequence) &&
        keywordAt(line, p, "SEQUENCE")) {
      sequenceJumps(line, p, comment, jumps);
      continue;
    }
    if (letter == 'R' &&
        (keywordAt(line, p, "REPEAT") || keywordAt(line, p, "REPEATB"))) {
      const std::size_t end = p + (keywordAt(line, p, "REPEAT") ? 6 : 7);
      repeatJumps(line, p, end, comment, jumps);
      comments.skip(line, p + 1, end);
      p = end - 1;
      continue;
    }
    unsigned word = 0;
    JumpScope scope = JumpScope::ownProgram;
    switch (letter) {
    case 'P':
      word = scan.wantP;
      if (word == targetM99 && !rules.m99OwnProgram)
        scope = JumpScope::otherProgram;
      break;
    case 'Q':
      word = scan.wantQ;
      if (word == targetM98)
        scope = JumpScope::otherProgram;
      break;
    case 'H':
      word = scan.wantH;
      scope = scan.scopeH;
      break;
    case 'L':
      word = scan.wantL;
      break;
    default:
      break;
    }
    if (!word)
      continue;
    const std::size_t v = valueOfWord(line, p);
    if (v == std::string_view::npos)
      continue;
    Jump jump = jumpOf(word, c, p, comment, scope);
    if (word == targetG65)
      jump.head = scan.macroA;
    if (line[v] == '#' || line[v] == '[') {
      jump.computed = true;
      jump.end = expressionEnd(line, v);
    } else {
      jump.end = digitRunEnd(line, v);
      // Only a whole number names a block: "P5." and "Q0.5" do not.
      if (jump.end < line.size() && line[jump.end] == '.')
        continue;
      jump.number = line.substr(v, jump.end - v);
    }
    jumps.add(jump);
    comments.skip(line, p + 1, jump.end);
    p = jump.end - 1;
  }
  jumps.visitAll(visit, context);
}

std::size_t findJumpCandidate(std::string_view text, std::size_t from,
                              unsigned targets) {
  const bool words = wordsChosen(targets);
  return findLetter(text, from, true, [&](std::size_t k) {
    if ((text[k] | 0x20) == 'o')
      return oAtLineHead(text, k);
    return jumpWordAtQuick(text, k, words, targets);
  });
}

bool readsOWordSubroutines(std::string_view line, unsigned targets) {
  const unsigned cycles = targets & (targetG70 | targetG71);
  // A G70 or G71 as machineWords() reads it, found as mayHoldJump() finds
  // the words.
  return cycles && findLetter(line, 0, false, [&](std::size_t k) {
                     return upper(line[k]) == 'G' &&
                            jumpWordAt(line, k, true, cycles);
                   }) != std::string_view::npos;
}

bool isOWordSubroutine(std::string_view line) {
  std::size_t p = skipBlanks(line, 0);
  if (p >= line.size() || upper(line[p]) != 'O')
    return false;
  ++p;
  if (p < line.size() && line[p] == '<') {
    std::size_t close = line.find('>', p);
    if (close == std::string_view::npos)
      return false;
    p = close + 1;
  } else {
    std::size_t end = digitRunEnd(line, p);
    if (end == p)
      return false;
    p = end;
  }
  std::size_t word = skipBlanks(line, p);
  if (word == p || word + 3 > line.size())
    return false;
  if (upper(line[word]) != 'S' || upper(line[word + 1]) != 'U' ||
      upper(line[word + 2]) != 'B')
    return false;
  return word + 3 == line.size() || !isLetter(line[word + 3]);
}

} // namespace nseq
