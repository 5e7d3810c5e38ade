#include "rules/targets.h"

#include <cstdint>
#include <cstring>

#include "rules/compiler.h"
#include "rules/line_routines.h"

namespace nseq {

const TargetWordName targetWordNames[] = {
    {"GOTO", targetGoto}, {"M96", targetM96}, {"M97", targetM97},
    {"M98", targetM98},   {"M99", targetM99}, {"G70", targetG70},
    {"G71", targetG71},   {"G72", targetG72}, {"G73", targetG73},
    {"all", targetAll}};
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

// Which bytes of a line are comment: "(" to its ")" (nested pairs count,
// as in the expressions of some dialects), and ";" or "//" to the end.
class CommentTracker {
public:
  // Steps over the byte at `p`; true when it belongs to a comment.
  bool step(std::string_view line, std::size_t p) {
    if (rest_)
      return true;
    char c = line[p];
    if (c == '(') {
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

private:
  int depth_ = 0;
  bool rest_ = false;
};

// The bytes that may begin a GOTO or change what is comment.
inline bool gotoOrComment(char c) {
  return (c | 0x20) == 'g' || c == '(' || c == ')' || c == ';' || c == '/';
}

bool isGotoAt(std::string_view line, std::size_t p) {
  return p + 4 <= line.size() && upper(line[p]) == 'G' &&
         upper(line[p + 1]) == 'O' && upper(line[p + 2]) == 'T' &&
         upper(line[p + 3]) == 'O';
}

std::size_t skipBlanks(std::string_view line, std::size_t p) {
  while (p < line.size() && isBlank(line[p]))
    ++p;
  return p;
}

// The jump of a "GOTO" at `at` under the machine rules.
Jump machineGoto(std::string_view line, std::size_t at, bool inComment) {
  Jump jump{targetGoto,           0, at, at + 4, {}, {}, false, inComment,
            JumpScope::ownProgram};
  std::size_t p = at + 4;
  // "GOTOF N100", "GOTOB", "GOTOC": a jump searched forwards, backwards or
  // both ways names its block as a GOTO does.
  if (p + 1 < line.size() &&
      (upper(line[p]) == 'F' || upper(line[p]) == 'B' ||
       upper(line[p]) == 'C') &&
      !isLetter(line[p + 1]) && line[p + 1] != '_')
    ++p;
  p = skipBlanks(line, p);
  if (p >= line.size())
    return jump;
  char c = line[p];
  if (isDigit(c)) {
    jump.end = digitRunEnd(line, p);
    jump.number = line.substr(p, jump.end - p);
  } else if (c == '#' || c == '[') {
    jump.computed = true;
    jump.end = expressionEnd(line, p);
  } else if (upper(c) == 'N' && p + 1 < line.size()) {
    // "GOTO N10" names N10; "GOTO NLOOP" the block named LOOP.
    std::size_t q = skipBlanks(line, p + 1);
    if (q < line.size() && isDigit(line[q])) {
      jump.end = digitRunEnd(line, q);
      jump.number = line.substr(q, jump.end - q);
    } else if (q == p + 1 && isLetter(line[q])) {
      std::size_t e = q;
      while (e < line.size() &&
             (isLetter(line[e]) || isDigit(line[e]) || line[e] == '_'))
        ++e;
      jump.end = e;
      jump.name = line.substr(q, e - q);
    }
  }
  return jump;
}

struct WordScan {
  unsigned wantP = 0, wantQ = 0;
  bool codeP = false, codeQ = false, anyP = false, anyQ = false;
};

// A P or Q word at `p` (not behind a letter: "STOP" holds none) whose value
// is a number or computed: where its value begins, else npos.
std::size_t valueOfWord(std::string_view line, std::size_t p) {
  if (p > 0 &&
      (isLetter(line[p - 1]) || line[p - 1] == '_' || line[p - 1] == '#'))
    return std::string_view::npos;
  std::size_t v = skipBlanks(line, p + 1);
  if (v < line.size() && (isDigit(line[v]) || line[v] == '#' || line[v] == '['))
    return v;
  return std::string_view::npos;
}

void machineWords(std::string_view line, const JumpRules &rules,
                  WordScan &scan) {
  CommentTracker comments;
  unsigned cycleInCode = 0, cycleInComment = 0;
  for (std::size_t p = 0; p < line.size(); ++p) {
    const bool comment = comments.step(line, p);
    const char letter = upper(line[p]);
    if (letter == 'P' || letter == 'Q') {
      if (valueOfWord(line, p) != std::string_view::npos) {
        bool &code = letter == 'P' ? scan.codeP : scan.codeQ;
        bool &any = letter == 'P' ? scan.anyP : scan.anyQ;
        code = code || !comment;
        any = true;
      }
      continue;
    }
    if ((letter != 'M' && letter != 'G') || p + 1 >= line.size() ||
        !isDigit(line[p + 1]))
      continue;
    const std::size_t end = digitRunEnd(line, p + 1);
    // "M97" but not "M970" or "G70.1"
    if (end < line.size() && line[end] == '.') {
      for (; p + 1 < end; ++p)
        comments.step(line, p + 1);
      continue;
    }
    unsigned word = wordOf(letter, wordCode(line.substr(p + 1, end - p - 1)));
    for (; p + 1 < end; ++p)
      comments.step(line, p + 1);
    if (!(word & rules.targets))
      continue;
    if (rules.oWordSubroutines && (word & (targetG70 | targetG71)))
      continue;
    if (word & targetCycles) {
      (comment ? cycleInComment : cycleInCode) |= word;
      continue;
    }
    if ((word & (targetM96 | targetM97 | targetM99)) && !scan.wantP)
      scan.wantP = word;
    if ((word & targetM98) && !scan.wantQ)
      scan.wantQ = word;
  }
  // A cycle names its shape's first and last block only with both words:
  // a milling G73's Q alone is a peck depth.
  unsigned cycle = 0;
  if (cycleInCode && scan.codeP && scan.codeQ)
    cycle = cycleInCode & (~cycleInCode + 1);
  else if (cycleInComment && scan.anyP && scan.anyQ)
    cycle = cycleInComment & (~cycleInComment + 1);
  if (cycle) {
    if (!scan.wantP)
      scan.wantP = cycle;
    if (!scan.wantQ)
      scan.wantQ = cycle;
  }
}

// Whether the byte at `p` begins a jump's word: the "T" of a "GOTO", or a
// chosen target word's letter.
NSEQ_ALWAYS_INLINE bool jumpWordAt(std::string_view line, std::size_t p,
                                   bool words, unsigned targets) {
  const std::size_t n = line.size();
  const char c = upper(line[p]);
  if (c == 'T')
    return p >= 2 && p + 1 < n && upper(line[p - 2]) == 'G' &&
           upper(line[p - 1]) == 'O' && upper(line[p + 1]) == 'O';
  if (!words || (c != 'M' && c != 'G'))
    return false;
  // M96..M99 and G70..G73, behind leading zeros, as a whole word.
  std::size_t q = p + 1;
  while (q < n && line[q] == '0')
    ++q;
  if (q + 1 >= n || line[q] != (c == 'M' ? '9' : '7') || !isDigit(line[q + 1]))
    return false;
  if (q + 2 < n && (isDigit(line[q + 2]) || line[q + 2] == '.'))
    return false;
  return (wordOf(c, (line[q] - '0') * 10 + (line[q + 1] - '0')) & targets) != 0;
}

// Eight bytes that may hold a "T", "M", "G" or "O" in either case.
bool anyCandidateLetter(std::uint64_t bytes) {
  const std::uint64_t ones = 0x0101010101010101ull;
  const std::uint64_t highs = 0x8080808080808080ull;
  const std::uint64_t folded = bytes | (ones * 0x20);
  auto holdsZero = [&](std::uint64_t v) { return (v - ones) & ~v & highs; };
  return (holdsZero(folded ^ (ones * 't')) | holdsZero(folded ^ (ones * 'm')) |
          holdsZero(folded ^ (ones * 'g')) |
          holdsZero(folded ^ (ones * 'o'))) != 0;
}

// An "O" with nothing but blanks before it in its line.
bool oAtLineHead(std::string_view text, std::size_t p) {
  while (p > 0 && isBlank(text[p - 1]))
    --p;
  return p == 0 || text[p - 1] == '\n';
}

inline bool isCandidateLetter(char c, bool withO) {
  const char u = static_cast<char>(c | 0x20);
  return u == 't' || u == 'm' || u == 'g' || (withO && u == 'o');
}

// The first position at or after `from` whose byte is a "T", "M", "G"
// (or "O", with `withO`) in either case and for which `hit` holds; npos
// when none is. Sixteen or eight bytes at a time are passed over when none
// of them is such a letter.
template <class Hit>
NSEQ_ALWAYS_INLINE std::size_t
findLetter(std::string_view text, std::size_t from, bool withO, Hit hit) {
  const std::size_t n = text.size();
  std::size_t p = from;
#ifdef NSEQ_BYTE_MASKS
  const __m128i caseBit = _mm_set1_epi8(0x20);
  const __m128i t = _mm_set1_epi8('t'), m = _mm_set1_epi8('m'),
                g = _mm_set1_epi8('g'), o = _mm_set1_epi8(withO ? 'o' : 't');
  for (; p + 16 <= n; p += 16) {
    const __m128i bytes = _mm_or_si128(
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(text.data() + p)),
        caseBit);
    const __m128i any = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, t), _mm_cmpeq_epi8(bytes, m)),
        _mm_or_si128(_mm_cmpeq_epi8(bytes, g), _mm_cmpeq_epi8(bytes, o)));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(any));
    while (mask) {
      const std::size_t k = p + lowestBit(mask);
      if (hit(k))
        return k;
      mask &= mask - 1;
    }
  }
#endif
  for (; p + 8 <= n; p += 8) {
    std::uint64_t bytes;
    std::memcpy(&bytes, text.data() + p, 8);
    if (!anyCandidateLetter(bytes))
      continue;
    for (std::size_t k = p; k < p + 8; ++k)
      if (isCandidateLetter(text[k], withO) && hit(k))
        return k;
  }
  for (; p < n; ++p)
    if (isCandidateLetter(text[p], withO) && hit(p))
      return p;
  return std::string_view::npos;
}

} // namespace

// Most lines hold no jump word: they are passed over sixteen or eight bytes
// at a time.
bool mayHoldJump(std::string_view line, unsigned targets) {
  const bool words = (targets & ~static_cast<unsigned>(targetGoto)) != 0;
  return findLetter(line, 0, false, [&](std::size_t k) {
           return jumpWordAt(line, k, words, targets);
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
  Jump jump{t.word,
            t.letter,
            t.at,
            0,
            t.number,
            {},
            t.computed,
            false,
            (t.word == targetM99 && t.letter == 'P') ||
                    (t.word == targetM98 && t.letter == 'Q')
                ? JumpScope::otherProgram
                : JumpScope::ownProgram};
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
  // One look for the words, as mayHoldJump() finds them. Most jump lines
  // hold a GOTO alone: no target word, no P or Q to read.
  const bool words = (rules.targets & ~static_cast<unsigned>(targetGoto)) != 0;
  bool anyGoto = false;
  const bool anyWord =
      findLetter(line, 0, false,
                 [&](std::size_t k) {
                   if (!jumpWordAt(line, k, words, rules.targets))
                     return false;
                   if (upper(line[k]) != 'T')
                     return true;
                   anyGoto = true;
                   return !words;
                 }) != std::string_view::npos &&
      words;
  if (!anyGoto && !anyWord)
    return;
  WordScan scan;
  if (anyWord)
    machineWords(line, rules, scan);
  // Without a P or Q to read, only a GOTO's "G" and the bytes that open or
  // close a comment need a look.
  const bool gotoOnly = !scan.wantP && !scan.wantQ;
  CommentTracker comments;
  for (std::size_t p = 0; p < line.size(); ++p) {
    if (gotoOnly) {
      while (p < line.size() && !gotoOrComment(line[p]))
        ++p;
      if (p >= line.size())
        break;
    }
    const bool comment = comments.step(line, p);
    const char letter = upper(line[p]);
    if (letter == 'G' && isGotoAt(line, p)) {
      Jump jump = machineGoto(line, p, comment);
      visit(jump, context);
      // The jump's own bytes hold no further jump; comment state follows.
      for (; p + 1 < jump.end; ++p)
        comments.step(line, p + 1);
      continue;
    }
    const unsigned word = letter == 'P'   ? scan.wantP
                          : letter == 'Q' ? scan.wantQ
                                          : 0;
    if (!word)
      continue;
    const std::size_t v = valueOfWord(line, p);
    if (v == std::string_view::npos)
      continue;
    const JumpScope scope = (word == targetM99 && letter == 'P') ||
                                    (word == targetM98 && letter == 'Q')
                                ? JumpScope::otherProgram
                                : JumpScope::ownProgram;
    Jump jump{word, line[p], p, v, {}, {}, false, comment, scope};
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
    visit(jump, context);
    for (; p + 1 < jump.end; ++p)
      comments.step(line, p + 1);
  }
}

std::size_t findJumpCandidate(std::string_view text, std::size_t from,
                              unsigned targets) {
  const bool words = (targets & ~static_cast<unsigned>(targetGoto)) != 0;
  return findLetter(text, from, true, [&](std::size_t k) {
    if ((text[k] | 0x20) == 'o')
      return oAtLineHead(text, k);
    return jumpWordAt(text, k, words, targets);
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
