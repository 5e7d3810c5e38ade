// Fuzz target over the run: the core's two passes with every numbering
// option, shared out among threads as well, and the library route (stand-in
// clipboard, ADD_N / DEL_N, the result file) on the same text. The first bytes
// choose what runs; the rest is the program.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <sys/stat.h>

#include "fuzz_support.h"
#include "interface/clipboard_standin.h"
#include "interface/exports.h"
#include "interface/run/analysis.h"
#include "interface/run/check.h"
#include "interface/run/pieces.h"
#include "interface/run/run.h"
#include "rules/block_head.h"
#include "rules/labels.h"
#include "rules/line_routines.h"
#include "tests/support/case_tables.h"
#include "tests/support/invariants.h"
#include "tests/support/tables.h"
#include "tests/support/treat_text.h"

namespace {

using nseq::Operation;

// Header bytes:
//   0     bit 0: removal; bit 1: the options below apply (else defaults);
//         bit 2: cbtobuff a user's text before the library run;
//         bit 3: a wide start number
//   1..4  the start number: byte 1 as a signed byte, so that small numbers
//         near the labels are common, or with bit 3 all four bytes as a
//         32-bit signed integer, little-endian
//   5     step: one of eight values (low three bits)
//   6     width: 0..18
//   7     max: 0 for none, else step + (byte - 1)
//   8, 9  bit 0 of byte 8: only numbered blocks; bits 1..7 of byte 8 and
//         bit 0 of byte 9: the target words beside GOTO; bit 1 of byte 9:
//         the machine rules, bit 2: keep every carried number (the
//         carried numbers then join the labels), bit 3: every program
//         starts at the start number
// Missing header bytes count as zero.
constexpr std::size_t headerSize = 10;

struct Choice {
  Operation op = Operation::add;
  bool custom = false;
  bool saveFirst = false;
  nseq::NumberingOptions numbering;
  unsigned targets = nseq::targetGoto;
};

Choice decode(const std::uint8_t *data, std::size_t size) {
  std::uint8_t h[headerSize] = {};
  std::memcpy(h, data, size < headerSize ? size : headerSize);
  Choice c;
  c.op = (h[0] & 1) ? Operation::del : Operation::add;
  c.custom = (h[0] & 2) != 0;
  c.saveFirst = (h[0] & 4) != 0;
  if (h[0] & 8) {
    std::uint32_t bits =
        h[1] | h[2] << 8 | h[3] << 16 | static_cast<std::uint32_t>(h[4]) << 24;
    std::int32_t start;
    std::memcpy(&start, &bits, sizeof start);
    c.numbering.start = start;
  } else {
    c.numbering.start = static_cast<std::int8_t>(h[1]);
  }
  if (c.custom) {
    static const std::int64_t steps[] = {1, 1, 2, 5, 10, 100, 1000, INT_MAX};
    c.numbering.step = steps[h[5] & 7];
    c.numbering.width = h[6] % 19;
    if (h[7] != 0)
      c.numbering.max = c.numbering.step + (h[7] - 1);
    c.numbering.onlyNumbered = (h[8] & 1) != 0;
    c.targets = nseq::targetGoto | (h[8] & 0xFEu) | ((h[9] & 1u) << 8);
    if (h[9] & 2)
      c.numbering.rules = nseq::RuleSet::machine;
    c.numbering.keepNumbered = (h[9] & 4) != 0;
    // A restart value above the limit is refused before any run.
    if ((h[9] & 8) && c.numbering.start <= c.numbering.max)
      c.numbering.restart = c.numbering.start;
  }
  return c;
}

std::string encode(const Choice &c) {
  std::string h(headerSize, '\0');
  h[0] = static_cast<char>((c.op == Operation::del ? 1 : 0) |
                           (c.custom ? 2 : 0) | (c.saveFirst ? 4 : 0) | 8);
  std::int32_t start = static_cast<std::int32_t>(c.numbering.start);
  std::uint32_t bits;
  std::memcpy(&bits, &start, sizeof bits);
  for (int i = 0; i < 4; ++i)
    h[1 + i] = static_cast<char>(bits >> (8 * i));
  static const std::int64_t steps[] = {1, 1, 2, 5, 10, 100, 1000, INT_MAX};
  for (int i = 1; i < 8; ++i)
    if (steps[i] == c.numbering.step)
      h[5] = static_cast<char>(i);
  h[6] = static_cast<char>(c.numbering.width);
  if (c.numbering.max != std::numeric_limits<std::int64_t>::max())
    h[7] = static_cast<char>(c.numbering.max - c.numbering.step + 1);
  h[8] = static_cast<char>((c.numbering.onlyNumbered ? 1 : 0) |
                           (c.targets & 0xFEu));
  h[9] = static_cast<char>(
      ((c.targets >> 8) & 1u) |
      (c.numbering.rules == nseq::RuleSet::machine ? 2 : 0) |
      (c.numbering.keepNumbered ? 4 : 0) | (c.numbering.restart ? 8 : 0));
  return h;
}

// The number of a fresh "N<num> " head: sign, digits (at least `width`).
bool freshHead(std::string_view line, int width, std::int64_t &value,
               std::size_t &headSize) {
  if (line.size() < 3 || line[0] != 'N')
    return false;
  std::size_t p = 1;
  bool negative = line[p] == '-';
  if (negative)
    ++p;
  std::size_t first = p;
  std::uint64_t v = 0;
  while (p < line.size() && nseq::isDigit(line[p])) {
    if (v > (std::numeric_limits<std::uint64_t>::max() - 9) / 10)
      return false;
    v = v * 10 + static_cast<unsigned>(line[p] - '0');
    ++p;
  }
  if (p == first || p >= line.size() || line[p] != ' ')
    return false;
  if (static_cast<int>(p - first) < width)
    return false;
  const std::uint64_t limit =
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (v > limit + (negative ? 1 : 0))
    return false;
  value = negative ? static_cast<std::int64_t>(0 - v)
                   : static_cast<std::int64_t>(v);
  headSize = p + 1;
  return true;
}

// Whether `text` begins with a character of a number prefix (digit, "N",
// space, and "/" when `slash`): a rule that strips or replaces the prefix
// must leave none behind.
bool prefixLeft(std::string_view text, bool slash) {
  if (text.empty())
    return false;
  char c = text[0];
  return nseq::isDigit(c) || c == 'N' || c == ' ' || (slash && c == '/');
}

bool endsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// `out` split exactly at its line feeds (it was written with bare ones, so
// a CR before a line feed is a character of its line).
std::vector<std::string_view> outputLines(std::string_view out) {
  std::vector<std::string_view> lines;
  while (!out.empty()) {
    std::size_t lf = out.find('\n');
    std::size_t size = lf == std::string_view::npos ? out.size() : lf + 1;
    lines.push_back(out.substr(0, size));
    out.remove_prefix(size);
  }
  return lines;
}

std::string where(std::size_t index, std::string_view src,
                  std::string_view dst) {
  return "line " + std::to_string(index + 1) + ": in '" + std::string(src) +
         "' out '" + std::string(dst) + "'";
}

// The labels of a text kept in plain ordered sets, to check the label table
// against: the digits behind the first "GOTO" of each line (blanks passed
// over), and the P/Q numbers of the other target words as the label scan
// lists them.
struct ReferenceLabels {
  std::set<std::string> texts;
  std::set<std::int64_t> values;
  std::set<std::string> numbers; // non-empty labels without leading zeros
  bool any = false;

  static std::string withoutZeros(std::string_view digits) {
    std::size_t p = digits.find_first_not_of('0');
    return p == std::string_view::npos ? "0" : std::string(digits.substr(p));
  }
  void add(std::string_view digits) {
    any = true;
    texts.emplace(digits);
    if (!digits.empty())
      numbers.insert(withoutZeros(digits));
    std::size_t p = digits.find_first_not_of('0');
    std::string_view significant =
        p == std::string_view::npos ? std::string_view() : digits.substr(p);
    std::uint64_t v = 0;
    for (char d : significant) {
      if (v > (static_cast<std::uint64_t>(
                   std::numeric_limits<std::int64_t>::max()) -
               static_cast<unsigned>(d - '0')) /
                  10)
        return; // beyond 64 bits: no value
      v = v * 10 + static_cast<unsigned>(d - '0');
    }
    values.insert(static_cast<std::int64_t>(v));
  }
  bool isText(std::string_view t) const {
    return texts.count(std::string(t)) != 0;
  }
  bool isValue(std::int64_t v) const { return values.count(v) != 0; }
  // The keep check: by value, and the empty number by the empty label.
  bool keeps(std::string_view digits) const {
    return digits.empty() ? isText(digits)
                          : numbers.count(withoutZeros(digits)) != 0;
  }
};

// The number a line carries under the library's rules: behind an "N" at
// its head, or behind spaces and an "N" or "n" followed by a digit. `after`
// is where its digits end.
bool ownNumber(std::string_view line, std::string_view &digits,
               std::size_t &after) {
  std::size_t p = 0;
  if (line[0] != 'N') {
    while (p < line.size() && line[p] == ' ')
      ++p;
    if (p + 1 >= line.size() || (line[p] != 'N' && line[p] != 'n') ||
        !nseq::isDigit(line[p + 1]))
      return false;
  }
  std::size_t end = p + 1;
  while (end < line.size() && nseq::isDigit(line[end]))
    ++end;
  digits = line.substr(p + 1, end - p - 1);
  after = end;
  return true;
}

void addOtherTarget(const nseq::LineTarget &target, void *context) {
  if (target.word != nseq::targetGoto && !target.computed)
    static_cast<ReferenceLabels *>(context)->add(target.number);
}

ReferenceLabels referenceLabels(const std::vector<std::string> &lines,
                                unsigned targets) {
  ReferenceLabels ref;
  for (const std::string &line : lines) {
    std::size_t at = line.find("GOTO");
    if (at != std::string::npos) {
      std::size_t p = at + 4;
      while (p < line.size() && line[p] == ' ')
        ++p;
      std::size_t end = p;
      while (end < line.size() && nseq::isDigit(line[end]))
        ++end;
      ref.add(std::string_view(line).substr(p, end - p));
    }
    if (targets != nseq::targetGoto)
      nseq::forEachLineTarget(line, targets, addOtherTarget, &ref);
  }
  return ref;
}

// The label table answers as the plain sets do, for its own labels, their
// neighbours, and texts that differ from them only in leading zeros.
void checkLabelTable(const nseq::LabelTable &labels,
                     const ReferenceLabels &ref) {
  FUZZ_CHECK(labels.any() == ref.any, "the table is wrong about any()");
  for (const std::string &t : ref.texts) {
    FUZZ_CHECK(labels.isLabelStr(t), "label text '" + t + "' not found");
    FUZZ_CHECK(labels.isLabelStr("0" + t) == ref.isText("0" + t),
               "label text '0" + t + "' answered wrongly");
    if (!t.empty())
      FUZZ_CHECK(labels.isLabelStr(t.substr(1)) == ref.isText(t.substr(1)),
                 "label text '" + t.substr(1) + "' answered wrongly");
  }
  for (std::int64_t v : ref.values)
    for (std::int64_t d : {-1, 0, 1}) {
      if ((d < 0 && v == std::numeric_limits<std::int64_t>::min()) ||
          (d > 0 && v == std::numeric_limits<std::int64_t>::max()))
        continue;
      FUZZ_CHECK(labels.isLabelNum(v + d) == ref.isValue(v + d),
                 "label value " + std::to_string(v + d) + " answered wrongly");
    }
}

// The smallest value from `from` to `to` that no label has.
bool freeValue(const ReferenceLabels &ref, std::int64_t from, std::int64_t to,
               std::int64_t &found) {
  if (from > to)
    return false;
  for (std::int64_t v = from;; ++v) {
    if (!ref.isValue(v)) {
      found = v;
      return true;
    }
    if (v == to)
      return false;
  }
}

// "N<value> ": the sign, zeros up to `width` digits, the digits.
std::string headText(std::int64_t value, int width) {
  std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value)
                                      : static_cast<std::uint64_t>(value);
  std::string digits = std::to_string(magnitude);
  if (digits.size() < static_cast<std::size_t>(width))
    digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
  return std::string("N") + (value < 0 ? "-" : "") + digits + " ";
}

// The labels of a run: what the jumps name, and with keepNumbered the
// numbers the blocks carry.
void runLabels(std::string_view in, const Choice &c, nseq::LabelTable &labels) {
  nseq::LabelTableBuilder fill;
  nseq::MemorySource source(in);
  FUZZ_CHECK(nseq::collectLabels(source, c.targets, fill) ==
                 nseq::RunStatus::ok,
             "first pass failed");
  if (c.op == Operation::add && c.numbering.keepNumbered) {
    nseq::MemorySource again(in);
    nseq::collectCarriedNumbers(again, c.numbering.rules, fill);
  }
  labels = fill.finish();
}

// Under the machine rules: every line the rules do not number is written
// as it was; a numbered one keeps its block-delete mark and skip level at
// the head and every word behind its old number, and takes one fresh
// number that no label has (unless the range ran out); removal leaves the
// head and the words and drops the number alone.
void checkMachineResult(std::string_view in, std::string_view out,
                        const Choice &c) {
  nseq::LabelTable labels;
  runLabels(in, c, labels);
  const bool add = c.op == Operation::add;
  const nseq::NumberingOptions &n = c.numbering;
  std::vector<std::string> inLines = nseq_test::linesOf(in);
  std::vector<std::string_view> outLines = outputLines(out);
  const ReferenceLabels ref = referenceLabels(inLines, c.targets);
  std::size_t o = 0;
  bool rangeFull = false;
  for (std::size_t i = 0; i < inLines.size(); ++i) {
    const std::string &src = inLines[i];
    const nseq::BlockHead head =
        nseq::readBlockHead(src, nseq::RuleSet::machine);
    if (add && !n.onlyNumbered && head.kind == nseq::HeadKind::empty)
      continue; // numbering drops empty lines
    // The last line, without a line feed, that held only its number.
    if (!add && head.kind == nseq::HeadKind::block && head.hasNumber() &&
        !head.blockDelete() && head.wordsAt == src.size() &&
        !labels.keepsNumber(head.digits(src))) {
      FUZZ_CHECK(i + 1 == inLines.size() && o == outLines.size(),
                 "removal wrote something for a bare number, " +
                     where(i, src, src));
      continue;
    }
    FUZZ_CHECK(o < outLines.size(), "fewer output lines than input lines");
    std::string_view dst = outLines[o++];
    const std::string_view digits = head.digits(src);
    bool plain = head.kind != nseq::HeadKind::block || head.named() ||
                 head.fixed ||
                 (head.hasNumber() &&
                  ((add && n.keepNumbered) || labels.keepsNumber(digits)));
    FUZZ_CHECK(!head.hasNumber() ||
                   labels.keepsNumber(digits) ==
                       (ref.keeps(digits) ||
                        (add && n.keepNumbered && !digits.empty())),
               "the table is wrong about the number of " + where(i, src, src));
    // Removal keeps a number whose stripping would make the words behind
    // it read as another head ("N100 /M01", "N60 N50").
    if (!add)
      plain = plain || !head.hasNumber() ||
              ((!head.blockDelete() || head.hasLead()) &&
               nseq::strippingChangesKind(
                   std::string_view(src).substr(head.wordsAt))) ||
              // "(C) N70 NEND": behind the comment NEND would be no name.
              (head.hasLead() && head.nameAt != nseq::BlockHead::npos);
    else if (n.onlyNumbered)
      plain = plain || !head.hasNumber();
    // ... and a block-delete line whose rest would read as another head
    // behind the mark ("/N4/0" a comment, "/N4 N5" the block N5).
    if (!add && !plain && head.blockDelete()) {
      std::string would =
          src.substr(head.slashAt, head.levelEnd - head.slashAt);
      const std::string_view rest = std::string_view(src).substr(head.wordsAt);
      if (head.levelEnd > head.slashAt + 1 && !rest.empty() &&
          rest[0] != '\n' && rest[0] != '\r')
        would += ' ';
      if (head.hasLead())
        would += src.substr(head.leadAt, head.numberAt - head.leadAt);
      would += std::string(rest);
      const nseq::BlockHead then =
          nseq::readBlockHead(would, nseq::RuleSet::machine);
      plain = then.kind != nseq::HeadKind::block || !then.blockDelete() ||
              then.hasNumber() || then.fixed ||
              then.level(would) != head.level(src);
    }
    if (plain) {
      FUZZ_CHECK(dst == src,
                 "a line that keeps its head changed, " + where(i, src, dst));
      continue;
    }
    std::string mark;
    if (head.blockDelete()) {
      mark = src.substr(head.slashAt, head.levelEnd - head.slashAt);
      if (head.levelEnd > head.slashAt + 1)
        mark += ' ';
    }
    // Comments before the number stay before the fresh one.
    const std::string lead =
        head.hasLead() ? src.substr(head.leadAt, head.numberAt - head.leadAt)
                       : std::string();
    const std::string_view words = std::string_view(src).substr(head.wordsAt);
    if (!add) {
      if (head.blockDelete() &&
          (words.empty() || words[0] == '\n' || words[0] == '\r'))
        mark.resize(head.levelEnd - head.slashAt);
      FUZZ_CHECK(dst == mark + lead + std::string(words),
                 "removal did not strip the number alone, " +
                     where(i, src, dst));
      continue;
    }
    FUZZ_CHECK(dst.substr(0, mark.size() + lead.size()) == mark + lead,
               "the block-delete mark or a comment before the number moved, " +
                   where(i, src, dst));
    dst.remove_prefix(mark.size() + lead.size());
    std::int64_t value;
    std::size_t size;
    FUZZ_CHECK(freshHead(dst, n.width, value, size),
               "no fresh number, " + where(i, src, dst));
    FUZZ_CHECK(dst.substr(size) == words,
               "the words behind the number changed, " + where(i, src, dst));
    rangeFull = rangeFull || value > n.max;
    FUZZ_CHECK(rangeFull || !ref.isValue(value),
               "fresh number equals a label, " + where(i, src, dst));
    FUZZ_CHECK(!(add && n.keepNumbered) || !labels.isLabelNum(value) ||
                   rangeFull,
               "fresh number equals a carried one, " + where(i, src, dst));
  }
  FUZZ_CHECK(o == outLines.size(), "more output lines than input lines");
}

// Every property of one result, for any options.
void checkResult(std::string_view in, std::string_view out, const Choice &c) {
  if (c.numbering.rules == nseq::RuleSet::machine) {
    checkMachineResult(in, out, c);
    return;
  }
  nseq::LabelTable labels;
  runLabels(in, c, labels);
  const bool add = c.op == Operation::add;
  const nseq::NumberingOptions &n = c.numbering;
  constexpr std::int64_t top = std::numeric_limits<std::int64_t>::max();
  const bool wraps = n.max != top;
  bool rangeFull = false;

  std::vector<std::string> inLines = nseq_test::linesOf(in);
  std::vector<std::string_view> outLines = outputLines(out);
  ReferenceLabels ref = referenceLabels(inLines, c.targets);
  const bool keepAll = add && n.keepNumbered;
  if (keepAll)
    for (const std::string &line : inLines) {
      bool carried = false;
      const std::string_view number =
          nseq::carriedNumber(line, nseq::RuleSet::library, carried);
      if (carried && !number.empty())
        ref.add(number);
    }
  checkLabelTable(labels, ref);
  const std::int64_t restart = n.restart ? *n.restart : n.step;
  std::size_t o = 0;
  std::int64_t lowest = n.start; // the smallest number the next may take
  for (std::size_t i = 0; i < inLines.size(); ++i) {
    const std::string &src = inLines[i];
    if (add && !n.onlyNumbered && src == "\n")
      continue; // numbering drops empty lines
    FUZZ_CHECK(o < outLines.size(), "fewer output lines than input lines");
    std::string_view dst = outLines[o++];
    const bool ended = src.back() == '\n';
    std::string_view digits;
    std::size_t after = 0;
    const bool carries = ownNumber(src, digits, after);
    FUZZ_CHECK(!carries || labels.keepsNumber(digits) == ref.keeps(digits),
               "the table is wrong about the number of " + where(i, src, src));
    // With keepNumbered every number stays, a block-delete line's too.
    const bool labelled =
        (carries && ref.keeps(digits)) ||
        (keepAll &&
         (carries || (src[0] == '/' && nseq::slashCarriesNumber(src))));
    if (labelled) {
      FUZZ_CHECK(dst == src, "labelled block changed, " + where(i, src, dst));
      continue;
    }
    if (!add) {
      if (src[0] == 'N') {
        bool numberOnly = dst == " \n";
        FUZZ_CHECK(numberOnly ||
                       (dst.size() < src.size() && endsWith(src, dst)),
                   "removal kept no tail of the block, " + where(i, src, dst));
        FUZZ_CHECK(numberOnly || ended == (dst.back() == '\n'),
                   "removal changed the line end, " + where(i, src, dst));
        FUZZ_CHECK(numberOnly || (dst != "\n" && !prefixLeft(dst, false)),
                   "removal left part of the number, " + where(i, src, dst));
      } else if (src[0] == '/') {
        FUZZ_CHECK(!dst.empty() && dst[0] == '/' &&
                       endsWith(std::string_view(src).substr(1), dst.substr(1)),
                   "removal broke a block-delete line, " + where(i, src, dst));
        FUZZ_CHECK(ended == (dst.back() == '\n'),
                   "removal changed the line end, " + where(i, src, dst));
        FUZZ_CHECK(!prefixLeft(dst.substr(1), true),
                   "removal left part of the number, " + where(i, src, dst));
      } else {
        FUZZ_CHECK(dst == src, "removal changed a line without a number, " +
                                   where(i, src, dst));
      }
      continue;
    }
    bool numbered = src[0] != '%' && src[0] != 'O';
    if (n.onlyNumbered)
      numbered = carries || (src[0] == '/' && src.size() >= 2 && src[1] == 'N');
    if (!numbered) {
      FUZZ_CHECK(dst == src, "unnumbered line changed, " + where(i, src, dst));
      if (src[0] == 'O')
        lowest = restart;
      continue;
    }
    std::int64_t value;
    std::size_t head;
    FUZZ_CHECK(freshHead(dst, n.width, value, head),
               "no fresh number, " + where(i, src, dst));
    FUZZ_CHECK(!ref.isValue(value),
               "fresh number equals a label, " + where(i, src, dst));
    std::string_view tail = dst.substr(head);
    if (src[0] == '/') {
      FUZZ_CHECK(!tail.empty() && tail[0] == '/',
                 "block delete lost its slash, " + where(i, src, dst));
      tail.remove_prefix(1);
    }
    // The old number goes (an "N" block's, a "/" line's); other blocks only
    // lose their leading blanks.
    // A number behind spaces goes with the spaces around it.
    if (carries && src[0] != 'N') {
      std::size_t words = after;
      while (words < src.size() && src[words] == ' ')
        ++words;
      FUZZ_CHECK(tail == std::string_view(src).substr(words),
                 "the old number stayed, " + where(i, src, dst));
    }
    FUZZ_CHECK(src[0] == 'N' || src[0] == '/' ? !prefixLeft(tail, false)
                                              : tail.empty() || tail[0] != ' ',
               "the old number or blanks stayed, " + where(i, src, dst));
    FUZZ_CHECK(endsWith(src, tail) && ended == endsWith(dst, "\n"),
               "the block is not kept behind its number, " +
                   where(i, src, dst));
    // The number is the smallest one from `lowest` on that no label has,
    // up to the limit; past it, the smallest from the restart value on.
    // When every number up to the limit is a label, numbering goes on
    // above the limit for the rest of the run.
    std::int64_t expected = 0;
    if (rangeFull || !wraps) {
      freeValue(ref, lowest, top, expected);
    } else if (!freeValue(ref, lowest > n.max ? restart : lowest, n.max,
                          expected) &&
               !freeValue(ref, restart, n.max, expected)) {
      rangeFull = true;
      freeValue(ref, n.max + 1, top, expected);
    }
    FUZZ_CHECK(value == expected,
               "fresh number " + std::to_string(value) + " instead of " +
                   std::to_string(expected) + ", " + where(i, src, dst));
    FUZZ_CHECK(dst.substr(0, head) == headText(value, n.width),
               "the number is not written as expected, " + where(i, src, dst));
    lowest = value > top - n.step ? restart : value + n.step;
  }
  FUZZ_CHECK(o == outLines.size(), "more output lines than input lines");
}

// A byte source that hands out at most `step` bytes a read, so that lines,
// CR LF pairs and the 0x1A byte fall across reads.
class TrickleSource : public nseq::ByteSource {
public:
  TrickleSource(std::string_view bytes, std::size_t step)
      : bytes_(bytes), step_(step) {}
  std::size_t read(char *buffer, std::size_t capacity) override {
    std::size_t n = std::min({capacity, step_, bytes_.size()});
    if (n != 0)
      std::memcpy(buffer, bytes_.data(), n);
    bytes_.remove_prefix(n);
    return n;
  }
  bool failed() const override { return false; }

private:
  std::string_view bytes_;
  std::size_t step_;
};

// Text mode done the plain way: the text ends at its first 0x1A byte, a
// line ends with its line feed, and CR LF reads as a line feed.
struct ReferenceText {
  std::string_view text; // the bytes before 0x1A
  std::vector<std::string> lines;
  std::vector<bool> hadCr;
  bool ctrlZ = false;
  std::uint64_t ctrlZOffset = 0;
  bool bytesAfterCtrlZ = false;
};

ReferenceText referenceText(std::string_view bytes) {
  ReferenceText ref;
  std::size_t z = bytes.find('\x1A');
  ref.ctrlZ = z != std::string_view::npos;
  ref.text = bytes.substr(0, z);
  if (ref.ctrlZ) {
    ref.ctrlZOffset = z;
    ref.bytesAfterCtrlZ = z + 1 < bytes.size();
  }
  std::string_view rest = ref.text;
  while (!rest.empty()) {
    std::size_t lf = rest.find('\n');
    std::size_t size = lf == std::string_view::npos ? rest.size() : lf + 1;
    std::string line(rest.substr(0, size));
    bool cr =
        lf != std::string_view::npos && size >= 2 && line[size - 2] == '\r';
    if (cr)
      line.erase(size - 2, 1);
    ref.lines.push_back(line);
    ref.hadCr.push_back(cr);
    rest.remove_prefix(size);
  }
  return ref;
}

// The reader gives the reference's lines whatever its buffer size and
// however the bytes arrive, and its blocks are the text; the writer turns
// line feeds into CR LF whatever its capacity and however it is fed.
void checkTextIo(std::string_view program, std::string_view bare) {
  const ReferenceText ref = referenceText(program);
  struct Way {
    std::size_t chunk, step;
  };
  static const Way small[] = {
      {1, 1}, {3, 5}, {64, 64}, {65, 1000}, {1 << 17, 1 << 20}};
  static const Way large[] = {{4096, 65536}, {1 << 17, 1 << 20}};
  const bool isSmall = program.size() <= (64u << 10);
  for (const Way &w :
       isSmall ? std::vector<Way>(std::begin(small), std::end(small))
               : std::vector<Way>(std::begin(large), std::end(large))) {
    const std::string how = " (chunk " + std::to_string(w.chunk) +
                            ", reads of " + std::to_string(w.step) + ")";
    TrickleSource source(program, w.step);
    nseq::TextReader reader(source, w.chunk);
    std::string_view line;
    std::size_t i = 0;
    while (reader.next(line)) {
      FUZZ_CHECK(i < ref.lines.size(), "the reader made up a line" + how);
      FUZZ_CHECK(line == ref.lines[i],
                 "line " + std::to_string(i + 1) + " read wrongly" + how);
      FUZZ_CHECK(reader.lastLineHadCr() == ref.hadCr[i],
                 "line " + std::to_string(i + 1) + ": CR LF not told" + how);
      ++i;
    }
    FUZZ_CHECK(i == ref.lines.size(), "the reader lost lines" + how);
    FUZZ_CHECK(
        reader.endedAtCtrlZ() == ref.ctrlZ &&
            (!ref.ctrlZ || (reader.ctrlZOffset() == ref.ctrlZOffset &&
                            reader.bytesAfterCtrlZ() == ref.bytesAfterCtrlZ)),
        "the 0x1A byte was not told right" + how);

    TrickleSource again(program, w.step);
    nseq::TextReader blocks(again, w.chunk);
    std::string_view block;
    std::string joined;
    bool last = false;
    while (blocks.nextBlock(block)) {
      FUZZ_CHECK(!last && !block.empty(),
                 "a block after the last, or an empty one" + how);
      last = block.back() != '\n';
      joined.append(block);
    }
    FUZZ_CHECK(joined == ref.text, "the blocks are not the text" + how);
  }

  // The writer, fed whole lines, parts of lines and runs of several lines.
  const std::string expected = nseq_test::withCrLf(bare);
  for (std::size_t capacity : {1, 2, 3, 7, 64}) {
    std::string written;
    nseq::StringOutput output(written);
    nseq::TextWriter writer(output, true, capacity);
    std::string_view rest = bare;
    for (unsigned turn = 0; !rest.empty(); ++turn) {
      std::size_t lf = rest.find('\n');
      std::size_t lineSize =
          lf == std::string_view::npos ? rest.size() : lf + 1;
      switch (turn % 3) {
      case 0: // a line in two parts
        writer.putPart(rest.data(), lineSize / 2);
        writer.putPart(rest.data() + lineSize / 2, lineSize - lineSize / 2);
        rest.remove_prefix(lineSize);
        break;
      case 1: // a whole line
        writer.put(rest.data(), lineSize);
        rest.remove_prefix(lineSize);
        break;
      default: { // any run of bytes
        std::size_t n = std::min<std::size_t>(rest.size(), 1 + turn % 23);
        writer.put(rest.data(), n);
        rest.remove_prefix(n);
      }
      }
    }
    FUZZ_CHECK(writer.flush() && written == expected,
               "the writer of capacity " + std::to_string(capacity) +
                   " wrote other bytes");
  }
}

std::string readWhole(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

bool exists(const std::string &path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// The library's run over the stand-in clipboard gives the same bytes as the
// core, and leaves the clipboard and the work files as a host expects.
void checkLibrary(const std::string &text, const Choice &c,
                  const std::string &expected) {
  nseq_fuzz::usePrivateHome();
  static const std::string drive =
      std::string(std::getenv("HOME")) + "/.nseq/drive_c";
  static const std::string resultPath = drive + "/NTreat_tmp";
  static const std::string clipPath = drive + "/nClip_tmp";
  static const char userText[] = "text the user had\r\n";

  if (c.saveFirst) {
    nseq_clipboard_put(userText);
    FUZZ_CHECK(cbtobuff() == 0, "cbtobuff failed");
    FUZZ_CHECK(nseq_clipboard_text() == nullptr, "cbtobuff kept the text");
  }
  nseq_clipboard_put(text.c_str());
  int code = c.op == Operation::add ? ADD_N(static_cast<int>(c.numbering.start))
                                    : DEL_N();
  FUZZ_CHECK(code == 0, "the run returned " + std::to_string(code));
  FUZZ_CHECK(readWhole(resultPath) == expected,
             "the result file differs from the core's output");
  FUZZ_CHECK(!exists(clipPath), "the clip file is left behind");
  const char *board = nseq_clipboard_text();
  if (c.saveFirst)
    FUZZ_CHECK(board && std::strcmp(board, userText) == 0,
               "the saved text was not put back");
  else
    FUZZ_CHECK(board == nullptr, "the clipboard is not empty");
  RM("c:\\NTreat_tmp");
  FUZZ_CHECK(!exists(resultPath), "RM left the result file");
  nseq_clipboard_put(nullptr);
}

} // namespace

namespace nseq_fuzz {

unsigned frameVariants() { return 11; }

std::string frame(std::string_view program, unsigned variant) {
  Choice c;
  switch (variant % frameVariants()) {
  case 0:
    break;
  case 1:
    c.op = Operation::del;
    break;
  case 2:
    c.numbering.start = 10;
    c.saveFirst = true;
    break;
  case 3:
    c.custom = true;
    c.numbering.step = 10;
    c.numbering.width = 4;
    c.numbering.max = 10 + 254;
    c.targets = nseq::targetAll;
    break;
  case 4:
    c.custom = true;
    c.numbering.onlyNumbered = true;
    c.targets = nseq::targetAll;
    break;
  case 5:
    c.numbering.start = INT_MAX;
    break;
  case 6:
    c.numbering.start = INT_MIN;
    c.op = Operation::del;
    c.saveFirst = true;
    break;
  case 7:
    c.custom = true;
    c.numbering.max = 9;
    break;
  case 8: // the machine rules, as the tool runs them
    c.custom = true;
    c.numbering.rules = nseq::RuleSet::machine;
    c.numbering.start = 10;
    c.numbering.step = 10;
    c.numbering.restart = 10;
    c.targets = nseq::targetAll;
    break;
  case 9:
    c.custom = true;
    c.op = Operation::del;
    c.numbering.rules = nseq::RuleSet::machine;
    c.targets = nseq::targetAll;
    break;
  case 10:
    c.custom = true;
    c.numbering.rules = nseq::RuleSet::machine;
    c.numbering.keepNumbered = true;
    c.numbering.max = 9;
    break;
  }
  return encode(c) + std::string(program);
}

} // namespace nseq_fuzz

namespace {

// The second pass line by line, every line folded and through applyTo(),
// as it was before the rules took runs of lines (short reader buffers
// here).
std::string lineByLine(std::string_view program, const Choice &c,
                       const nseq::LabelTable &labels) {
  std::string out;
  nseq::StringOutput output(out);
  nseq::TextWriter writer(output, false);
  nseq::Numbering numbering(labels, c.numbering);
  nseq::Removal removal(labels, c.numbering.rules);
  nseq::MemorySource source(program);
  nseq::TextReader reader(source, 1 + program.size() % 53);
  std::string_view line;
  while (reader.next(line))
    if (c.op == Operation::add)
      numbering.applyTo(line, writer);
    else
      removal.applyTo(line, writer);
  FUZZ_CHECK(writer.flush(), "the line-by-line writer failed");
  return out;
}

// Both passes shared out among two workers, in pieces small enough that a
// cut falls everywhere (inside CR LF pairs and long lines included), read
// in turn and at offsets, give the bytes of one thread; and so does the
// rule line by line.
void checkShared(std::string_view program, const Choice &c,
                 const std::string &expected) {
  const nseq::Sharing sharing{2, 1 + program.size() % 61};
  for (bool positional : {false, true}) {
    nseq::LabelTableBuilder fill;
    nseq::TextFacts facts;
    nseq::MemorySource first(program);
    nseq::RunStatus status =
        positional ? nseq::collectLabelsShared(first, program.size(), c.targets,
                                               fill, facts, sharing)
                   : nseq::collectLabels(first, c.targets, fill, &facts);
    FUZZ_CHECK(status == nseq::RunStatus::ok, "the first pass failed");
    if (c.op == Operation::add && c.numbering.keepNumbered) {
      nseq::MemorySource carried(program);
      nseq::collectCarriedNumbers(carried, c.numbering.rules, fill);
    }
    const nseq::LabelTable labels = fill.finish();
    if (!positional)
      FUZZ_CHECK(lineByLine(program, c, labels) == expected,
                 "the rule line by line gave other bytes");
    std::string out;
    nseq::StringOutput output(out);
    nseq::MemorySource second(program);
    status = positional
                 ? nseq::secondPassShared(second, facts.textBytes, labels, c.op,
                                          c.numbering, output, false, sharing)
                 : nseq::secondPassShared(second, labels, c.op, c.numbering,
                                          output, false, sharing);
    FUZZ_CHECK(status == nseq::RunStatus::ok, "the second pass failed");
    FUZZ_CHECK(out == expected, std::string("shared out ") +
                                    (positional ? "at offsets" : "in turn") +
                                    ", the passes gave other bytes");
  }
}

// The check as the tool reads a text: its first line, then runs of lines
// (short ones here, so that they end anywhere).
std::vector<nseq::Finding> checkInRuns(std::string_view program,
                                       const nseq::CheckOptions &options) {
  nseq::Checker checker(options);
  nseq::MemorySource source(program);
  nseq::TextReader reader(source, 1 + program.size() % 97);
  std::string_view line;
  if (reader.next(line)) {
    checker.feed(line);
    std::string_view block;
    while (reader.nextBlock(block))
      checker.feedBlock(block);
  }
  return checker.findings();
}

// The reading side over any bytes: check gives the same findings line by
// line and in runs of lines, in the order of the text; the first pass
// keeps every number the scanner finds behind a jump.
void checkReading(std::string_view program, const Choice &c) {
  const nseq::RuleSet rules = c.numbering.rules;
  nseq::CheckOptions options;
  options.rules = rules;
  options.targets = c.targets;
  const auto findings = nseq::checkText(program, options);
  const auto again = checkInRuns(program, options);
  FUZZ_CHECK(findings.size() == again.size(), "check gave two reports");
  for (std::size_t i = 0; i < findings.size(); ++i) {
    FUZZ_CHECK(findings[i].message == again[i].message &&
                   findings[i].line == again[i].line &&
                   findings[i].column == again[i].column,
               "check gave two reports");
    const bool summary = findings[i].kind == nseq::FindingKind::refusal;
    if (summary)
      FUZZ_CHECK(i + 1 == findings.size() && rules == nseq::RuleSet::machine,
                 "the refusal summary is not last");
    if (i > 0 && !summary)
      FUZZ_CHECK(findings[i - 1].line <= findings[i].line,
                 "findings out of the order of the text");
  }

  nseq::AnalysisOptions first;
  first.rules = rules;
  first.targets = c.targets;
  nseq::Analysis analysis(first);
  struct Named {
    std::vector<std::string> numbers;
  } named;
  nseq::JumpRules jumps;
  jumps.rules = rules;
  jumps.targets = c.targets;
  nseq::MemorySource source(program);
  nseq::TextReader reader(source);
  std::string_view line;
  while (reader.next(line)) {
    analysis.feed(line);
    std::string_view bare = line;
    if (!bare.empty() && bare.back() == '\n')
      bare.remove_suffix(1);
    // From an o-word subroutine on (its own line included), a G70/G71
    // names a subroutine, not a block: the jumps as the pass reads them.
    if (rules == nseq::RuleSet::machine && nseq::isOWordSubroutine(bare))
      jumps.oWordSubroutines = true;
    nseq::forEachJump(
        bare, jumps,
        [](const nseq::Jump &j, void *to) {
          if (!j.computed && !j.number.empty())
            static_cast<Named *>(to)->numbers.emplace_back(j.number);
        },
        &named);
  }
  analysis.finish();
  const nseq::LabelTable namedLabels = nseq_test::tableOf(analysis.labels());
  for (const std::string &number : named.numbers)
    FUZZ_CHECK(number.size() > 18 || namedLabels.isLabelStr(number),
               "a number a jump names is no label: " + number);

  // Fed runs of lines, it learns the same.
  nseq::Analysis byBlock(first);
  nseq::MemorySource blockSource(program);
  nseq::TextReader blocks(blockSource, 1 + program.size() % 37);
  std::string_view block;
  while (blocks.nextBlock(block))
    byBlock.feedBlock(block);
  byBlock.finish();
  FUZZ_CHECK(byBlock.lines() == analysis.lines() &&
                 byBlock.computedJumps() == analysis.computedJumps() &&
                 byBlock.hazards().size() == analysis.hazards().size() &&
                 byBlock.labels().slots() == analysis.labels().slots(),
             "the first pass over runs of lines learnt otherwise");
  for (std::size_t i = 0; i < byBlock.hazards().size(); ++i)
    FUZZ_CHECK(byBlock.hazards()[i].line == analysis.hazards()[i].line,
               "a hazard on another line over runs of lines");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  const Choice c = decode(data, size);
  const std::size_t skip = size < headerSize ? size : headerSize;
  const std::string_view program(reinterpret_cast<const char *>(data) + skip,
                                 size - skip);

  const std::string first =
      nseq::treatText(program, c.op, c.numbering, c.targets, false);
  const std::string again =
      nseq::treatText(program, c.op, c.numbering, c.targets, false);
  FUZZ_CHECK(first == again, "the same input gave two outputs");
  const std::string crlf =
      nseq::treatText(program, c.op, c.numbering, c.targets, true);
  FUZZ_CHECK(crlf == nseq_test::withCrLf(first),
             "the CR LF output is not the bare one with CR LF line ends");
  checkResult(program, first, c);
  checkTextIo(program, first);
  checkShared(program, c, first);
  checkReading(program, c);
  if (!c.custom) {
    std::string broken =
        nseq_test::checkInvariants(program, crlf, c.op == Operation::add);
    FUZZ_CHECK(broken.empty(), broken);
  }

  // A clipboard text ends at its first NUL; the library always runs with
  // its own defaults.
  const std::string text(program.data(),
                         strnlen(program.data(), program.size()));
  nseq::NumberingOptions defaults;
  defaults.start = c.numbering.start;
  const std::string expected =
      (!c.custom && text.size() == program.size())
          ? crlf
          : nseq::treatText(text, c.op, defaults, nseq::targetGoto, true);
  checkLibrary(text, c, expected);
  return 0;
}
