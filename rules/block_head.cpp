#include "rules/block_head.h"

#include "rules/line_routines.h"

namespace nseq {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isNameChar(char c) { return isLetter(c) || isDigit(c) || c == '_'; }
char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

std::size_t skipBlanks(std::string_view line, std::size_t p) {
  while (p < line.size() && isBlank(line[p]))
    ++p;
  return p;
}

std::size_t skipSpaces(std::string_view line, std::size_t p) {
  while (p < line.size() && line[p] == ' ')
    ++p;
  return p;
}

std::size_t skipDigits(std::string_view line, std::size_t p) {
  while (p < line.size() && isDigit(line[p]))
    ++p;
  return p;
}

// Whether the rest from `p` is only the line end. CRs before it count as
// line end too, so a line reads the same before and after its CR LF is
// folded.
bool atLineEnd(std::string_view line, std::size_t p) {
  while (p < line.size() && line[p] == '\r')
    ++p;
  return p == line.size() || line[p] == '\n';
}

// The words of RS274/NGC control flow, behind "o100" or "o<name>".
bool isOWordKeyword(std::string_view word) {
  static const char *const keywords[] = {
      "SUB",   "ENDSUB",   "CALL",     "RETURN", "DO",
      "WHILE", "ENDWHILE", "IF",       "ELSEIF", "ELSE",
      "ENDIF", "BREAK",    "CONTINUE", "REPEAT", "ENDREPEAT"};
  for (const char *keyword : keywords) {
    std::size_t i = 0;
    while (keyword[i] != 0 && i < word.size() && upper(word[i]) == keyword[i])
      ++i;
    if (keyword[i] == 0 && i == word.size())
      return true;
  }
  return false;
}

// An "O"/"o" line at `p`: an o-word statement when a control-flow word
// follows its number or name; otherwise a program number.
HeadKind oLineKind(std::string_view line, std::size_t p) {
  std::size_t q = p + 1;
  if (q < line.size() && line[q] == '<') {
    while (q < line.size() && line[q] != '>' && line[q] != '\n')
      ++q;
    if (q == line.size() || line[q] != '>')
      return HeadKind::program;
    ++q;
  } else {
    const std::size_t digits = skipDigits(line, q);
    if (digits == q) {
      // A word that begins with O and goes on into an expression or an
      // assignment ("OPEN[0,1]", "OFS=2") is a statement, not a program.
      std::size_t end = q;
      while (end < line.size() && isNameChar(line[end]))
        ++end;
      end = skipBlanks(line, end);
      if (end > q && end < line.size() &&
          (line[end] == '[' || line[end] == '='))
        return HeadKind::block;
      return HeadKind::program;
    }
    q = digits;
  }
  q = skipBlanks(line, q);
  std::size_t end = q;
  while (end < line.size() && isLetter(line[end]))
    ++end;
  return end > q && isOWordKeyword(line.substr(q, end - q)) ? HeadKind::oword
                                                            : HeadKind::program;
}

// "[NAME]" at `p`, the $GOTO family's label: where the name ends, or `p`.
std::size_t bracketLabelEnd(std::string_view line, std::size_t p) {
  if (p + 2 >= line.size() || line[p] != '[' ||
      !(isLetter(line[p + 1]) || line[p + 1] == '_'))
    return p;
  std::size_t e = p + 2;
  while (e < line.size() && isNameChar(line[e]))
    ++e;
  return e < line.size() && line[e] == ']' ? e : p;
}

// A Fagor statement at `p`: "(RPT N..." or "(GOTO N...".
bool fagorStatement(std::string_view line, std::size_t p) {
  if (p >= line.size() || line[p] != '(')
    return false;
  std::size_t q = skipBlanks(line, p + 1);
  std::size_t after = q;
  for (const char *word : {"RPT", "GOTO"}) {
    std::size_t i = 0;
    while (word[i] != 0 && q + i < line.size() && upper(line[q + i]) == word[i])
      ++i;
    if (word[i] == 0 && (q + i >= line.size() || !isNameChar(line[q + i]))) {
      after = q + i;
      break;
    }
  }
  if (after == q)
    return false;
  after = skipBlanks(line, after);
  return after < line.size() && (line[after] == 'N' || line[after] == 'n');
}

// A line that goes on with an @111 case block: K and R words alone, the
// first a K ("K13 K400"). A number in front would make it a block of its
// own.
bool caseContinuation(std::string_view line, std::size_t p) {
  if (p >= line.size() || (line[p] != 'K' && line[p] != 'k'))
    return false;
  while (!atLineEnd(line, p)) {
    if (line[p] != 'K' && line[p] != 'k' && line[p] != 'R' && line[p] != 'r')
      return false;
    std::size_t v = skipBlanks(line, p + 1);
    if (v < line.size() && (line[v] == '-' || line[v] == '+'))
      ++v;
    const std::size_t end = skipDigits(line, v);
    if (end == v)
      return false;
    p = skipBlanks(line, end);
  }
  return true;
}

// Past the comments "(...)" (pairs nested) and blanks from `p`, when a
// number ("N" and a digit, blanks between) follows them; `p` otherwise.
std::size_t pastLeadingComments(std::string_view line, std::size_t p) {
  std::size_t q = p;
  while (q < line.size() && line[q] == '(') {
    int depth = 0;
    for (; q < line.size(); ++q) {
      if (line[q] == '(')
        ++depth;
      else if (line[q] == ')' && --depth == 0)
        break;
    }
    if (q >= line.size())
      return p; // a comment that does not end
    q = skipBlanks(line, q + 1);
  }
  if (q == p || q >= line.size() || (line[q] != 'N' && line[q] != 'n'))
    return p;
  const std::size_t digits = skipBlanks(line, q + 1);
  return digits < line.size() && isDigit(line[digits]) ? q : p;
}

// The number or name at `p` under machine rules, and the words behind it.
void readMachineNumber(std::string_view line, std::size_t p, BlockHead &head) {
  head.wordsAt = p;
  if (p >= line.size() || (line[p] != 'N' && line[p] != 'n')) {
    const std::size_t label = colonLabelEnd(line, p);
    if (label > p) {
      head.labelAt = p;
      head.labelEnd = label;
    }
    return;
  }
  if (p + 1 < line.size() && isLetter(line[p + 1])) {
    head.nameAt = p;
    std::size_t end = p + 1;
    while (end < line.size() && isNameChar(line[end]))
      ++end;
    head.nameEnd = end;
    // "NEND:" is a Siemens label too.
    const std::size_t label = colonLabelEnd(line, p);
    if (label > p) {
      head.labelAt = p;
      head.labelEnd = label;
    }
    return;
  }
  head.numberAt = p;
  // "N 20" is N20 to a control that passes over blanks inside a word.
  std::size_t digits = skipBlanks(line, p + 1);
  if (digits < line.size() && isDigit(line[digits])) {
    head.digitsAt = digits;
    head.digitsEnd = skipDigits(line, digits);
  } else {
    head.digitsAt = head.digitsEnd = p + 1;
  }
  head.wordsAt = skipBlanks(line, head.digitsEnd);
  const std::size_t w = head.wordsAt;
  // "N20:" is a label of the $GOTO family; "N99999999 %PART G71 *" the end
  // block of a Heidenhain program: both stay as they are.
  if ((head.digitsEnd < line.size() && line[head.digitsEnd] == ':' &&
       head.digitsEnd > head.digitsAt) ||
      (w < line.size() && line[w] == '%'))
    head.fixed = true;
  if (w + 1 < line.size() && (line[w] == 'N' || line[w] == 'n') &&
      isLetter(line[w + 1])) {
    head.nameAt = w;
    std::size_t end = w + 1;
    while (end < line.size() && isNameChar(line[end]))
      ++end;
    head.nameEnd = end;
  }
  const std::size_t label = colonLabelEnd(line, w);
  if (label > w) {
    head.labelAt = w;
    head.labelEnd = label;
  }
}

BlockHead readMachine(std::string_view line) {
  BlockHead head;
  const std::size_t p = skipBlanks(line, 0);
  head.start = p;
  head.wordsAt = p;
  if (atLineEnd(line, p)) {
    head.kind = HeadKind::empty;
    return head;
  }
  const char c = line[p];
  const char next = p + 1 < line.size() ? line[p + 1] : '\0';
  if (c == '%' || c == '$' || (c == ';' && next == '$')) {
    head.kind = HeadKind::header;
    return head;
  }
  if (c == '/' && next == '/') {
    head.kind = HeadKind::comment;
    return head;
  }
  if (c == ':' || c == '<') {
    head.kind = HeadKind::program;
    return head;
  }
  if (c == 'O' || c == 'o') {
    head.kind = oLineKind(line, p);
    return head;
  }
  std::size_t q = p;
  if (c == '/') {
    head.slashAt = p;
    head.levelEnd = skipDigits(line, p + 1);
    q = skipBlanks(line, head.levelEnd);
  }
  // "/%..." gets no number either: "/N1 %..." would read as an end block.
  if (fagorStatement(line, q) ||
      (head.blockDelete() ? q < line.size() && line[q] == '%'
                          : caseContinuation(line, q))) {
    head.fixed = true;
    head.wordsAt = q;
    return head;
  }
  const std::size_t bracket = bracketLabelEnd(line, q);
  if (bracket > q) {
    head.labelAt = q + 1;
    head.labelEnd = bracket;
    head.fixed = true;
    head.wordsAt = q;
    return head;
  }
  const std::size_t number = pastLeadingComments(line, q);
  if (number > q) {
    head.leadAt = q;
    q = number;
  }
  readMachineNumber(line, q, head);
  // A label stands at the head of its block: behind a comment it is none
  // (nor would it be once the number before it is stripped).
  if (head.hasLead())
    head.labelAt = BlockHead::npos;
  return head;
}

BlockHead readLibrary(std::string_view line) {
  BlockHead head;
  if (line.empty() || line[0] == '\n') {
    head.kind = HeadKind::empty;
    return head;
  }
  switch (line[0]) {
  case '%':
    head.kind = HeadKind::header;
    return head;
  case 'O':
    head.kind = HeadKind::program;
    return head;
  case '/': {
    head.slashAt = 0;
    head.levelEnd = skipDigits(line, 1);
    const std::size_t n = skipSpaces(line, head.levelEnd);
    if (n < line.size() && line[n] == 'N') {
      head.numberAt = n;
      head.digitsAt = n + 1;
      head.digitsEnd = skipDigits(line, n + 1);
    }
    head.wordsAt = skipNumPrefix(line, 1, false);
    return head;
  }
  case 'N':
    head.numberAt = 0;
    head.digitsAt = 1;
    head.digitsEnd = skipDigits(line, 1);
    head.wordsAt = skipNumPrefix(line, 0, false);
    return head;
  default:
    break;
  }
  const std::size_t p = skipSpaces(line, 0);
  head.start = p;
  head.wordsAt = p;
  if (p + 1 < line.size() && (line[p] == 'N' || line[p] == 'n') &&
      isDigit(line[p + 1])) {
    head.numberAt = p;
    head.digitsAt = p + 1;
    head.digitsEnd = skipDigits(line, p + 1);
    head.wordsAt = skipSpaces(line, head.digitsEnd);
  }
  return head;
}

} // namespace

BlockHead readBlockHead(std::string_view line, RuleSet rules) {
  return rules == RuleSet::machine ? readMachine(line) : readLibrary(line);
}

std::string_view carriedNumber(std::string_view line, RuleSet rules,
                               bool &carries) {
  const BlockHead head = readBlockHead(line, rules);
  carries = head.kind == HeadKind::block && head.hasNumber();
  return carries ? head.digits(line) : std::string_view();
}

} // namespace nseq
