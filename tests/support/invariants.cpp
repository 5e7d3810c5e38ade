/*
 * Compares a program with the result of numbering or removal and names the first property that
 * fails, or returns an empty string. Both texts are split into lines by the same reader, and each
 * input line is then paired with its output line. The first checker settles the line counts
 * beforehand and pairs by index, collecting the labels from the input itself. The machine checker
 * is given the labels and walks the output with an index of its own, reading the block head on
 * both sides.
 */
#include "tests/support/invariants.h"

#include "rules/removal.h"

#include <cstdint>
#include <vector>

#include "interface/run/run.h"
#include "rules/block_head.h"
#include "rules/labels.h"
#include "rules/line_routines.h"
#include "rules/numbering.h"
#include "rules/removal.h"

namespace nseq_test {

namespace {

// Accepts N, an optional minus, digits and then a blank: "N-2 G00" gives -2, while "N12G01" is
// turned down. On false the value is left untouched.
bool freshNumber(const std::string &line, std::int64_t &value) {
  if (line.size() < 2 || line[0] != 'N')
    return false;
  std::size_t p = 1;
  bool negative = line[p] == '-';
  if (negative)
    ++p;
  std::size_t digits = p;
  std::int64_t v = 0;
  // At most 18 digits are read, which always fit in 64 bits. With a nineteenth, the next character
  // is a digit and not a blank, so the line is turned down below.
  while (p < line.size() && nseq::isDigit(line[p]) && p - digits < 18)
    v = v * 10 + (line[p++] - '0');
  if (p == digits || p >= line.size() || line[p] != ' ')
    return false;
  value = negative ? -v : v;
  return true;
}

} // namespace

std::vector<std::string> linesOf(std::string_view text) {
  nseq::MemorySource source(text);
  nseq::TextReader reader(source);
  std::vector<std::string> lines;
  std::string_view line;
  // Each line is copied into a string of its own, so the result does not depend on the reader or
  // the source, which end with this function.
  while (reader.next(line))
    lines.emplace_back(line);
  return lines;
}

std::string checkInvariants(std::string_view in, std::string_view out,
                            bool add) {
  nseq::LabelTableBuilder builder;
  nseq::MemorySource source(in);
  nseq::collectLabels(source, nseq::targetGoto, builder);
  const nseq::LabelTable labels = builder.finish();
  std::vector<std::string> inLines = linesOf(in);
  std::vector<std::string> outLines = linesOf(out);

  // Points into inLines, which must not change while these pointers are in use.
  std::vector<const std::string *> kept; // input lines that must survive
  for (const std::string &line : inLines) {
    // The lines still carry their line feed, so this drops truly empty ones. A line of blanks
    // stays and is expected in the output.
    if (add && line[0] == '\n')
      continue;
    kept.push_back(&line);
  }
  // Must come before the loop, which indexes both lists with one counter.
  if (kept.size() != outLines.size())
    return "expected " + std::to_string(kept.size()) + " lines, got " +
           std::to_string(outLines.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const std::string &src = *kept[i];
    const std::string &dst = outLines[i];
    const nseq::BlockHead head =
        nseq::readBlockHead(src, nseq::RuleSet::library);
    // A number behind a block-delete slash is not protected here, even if a label names it.
    bool labelled = head.hasNumber() && !head.blockDelete() &&
                    labels.keepsNumber(head.digits(src));
    if (labelled) {
      // A last line "N100" without line feed may gain one; labelled ones
      // never change.
      if (dst != src)
        return "labelled block changed at line " + std::to_string(i + 1);
      continue;
    }
    std::int64_t value;
    // The order matters: value has no content until freshNumber has returned true.
    if (add && src[0] != '%' && src[0] != 'O' && freshNumber(dst, value) &&
        labels.isLabelNum(value))
      return "fresh number " + std::to_string(value) +
             " equals a label, line " + std::to_string(i + 1);
  }
  return {};
}

namespace {

// Whether a block's words begin with a second sequence number.
bool secondNumber(std::string_view line, const nseq::BlockHead &head) {
  // For "N10 N20 G01" the words begin at N20, which counts. "N 20" does not, as a digit must
  // follow directly.
  const std::string_view words = line.substr(head.wordsAt);
  return words.size() >= 2 && (words[0] == 'N' || words[0] == 'n') &&
         nseq::isDigit(words[1]);
}

// The block-delete mark and skip level of a block, at its head or right
// behind its number ("N100 /M01" skips as "/M01" does); "-" for none.
std::string skipMark(std::string_view line, const nseq::BlockHead &head) {
  // "/2 N40 M01" gives "/2", and "N100 /M01" gives "/", the same as "/M01".
  if (head.blockDelete())
    return "/" + std::string(head.level(line));
  const std::string_view words = line.substr(head.wordsAt);
  if (!head.hasNumber() || words.empty() || words[0] != '/')
    return "-";
  std::size_t end = 1;
  while (end < words.size() && nseq::isDigit(words[end]))
    ++end;
  return std::string(words.substr(0, end));
}

} // namespace

std::string checkMachineInvariants(std::string_view in, std::string_view out,
                                   bool add, const nseq::LabelTable &labels) {
  using nseq::HeadKind;
  const std::vector<std::string> inLines = linesOf(in);
  const std::vector<std::string> outLines = linesOf(out);
  // Moves on its own, because numbering drops empty lines and the two indexes then drift apart.
  std::size_t o = 0;
  for (std::size_t i = 0; i < inLines.size(); ++i) {
    const std::string &src = inLines[i];
    const std::string at = "line " + std::to_string(i + 1) + ": ";
    const nseq::BlockHead head =
        nseq::readBlockHead(src, nseq::RuleSet::machine);
    if (add && head.kind == HeadKind::empty)
      continue;
    if (o == outLines.size()) {
      // Removal writes nothing for a last line that held only its number.
      if (!add && i + 1 == inLines.size() && head.hasNumber() &&
          head.wordsAt == src.size())
        continue;
      return at + "no output line";
    }
    const std::string &dst = outLines[o++];
    const nseq::BlockHead was =
        nseq::readBlockHead(dst, nseq::RuleSet::machine);
    // Unlike in checkInvariants, a block-delete line is protected too when its number is a label.
    const bool labelled =
        head.hasNumber() && labels.keepsNumber(head.digits(src));
    if (head.kind != HeadKind::block || head.named() || labelled) {
      if (dst != src)
        return at + "a line that must stay changed";
      continue;
    }
    // Removal may turn a block into an empty line if it had a number; any other change of kind
    // fails.
    if (was.kind != HeadKind::block &&
        !(head.hasNumber() && !add && was.kind == HeadKind::empty))
      return at + "the kind of line changed";
    if (skipMark(dst, was) != skipMark(src, head))
      return at + "the block-delete mark or skip level changed";
    if (secondNumber(dst, was) && !secondNumber(src, head))
      return at + "a block carries two numbers";
    // Numbers of more than 18 digits are left out of the label comparison below.
    const std::string_view digits = was.digits(dst);
    if (add && was.hasNumber() && digits.size() <= 18 &&
        labels.isLabelNum(nseq::digitsValue18(digits)))
      return at + "a fresh number is a label's value";
    // Removal keeps a number whose stripping would make the words behind
    // it read as another head ("N100 /M01").
    if (!add && was.hasNumber() && !secondNumber(src, head) &&
        !(!head.blockDelete() &&
          nseq::strippingChangesKind(
              std::string_view(src).substr(head.wordsAt))))
      return at + "removal left a number";
  }
  // Missing lines were caught inside the loop; this catches surplus ones.
  if (o != outLines.size())
    return "more output lines than input lines";
  return {};
}

} // namespace nseq_test
