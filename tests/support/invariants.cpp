#include "tests/support/invariants.h"

#include <cstdint>
#include <vector>

#include "rules/block_head.h"
#include "rules/labels.h"
#include "interface/run/run.h"
#include "rules/line_routines.h"

namespace nseq_test {

namespace {

bool freshNumber(const std::string &line, std::int64_t &value) {
  if (line.size() < 2 || line[0] != 'N')
    return false;
  std::size_t p = 1;
  bool negative = line[p] == '-';
  if (negative)
    ++p;
  std::size_t digits = p;
  std::int64_t v = 0;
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
  while (reader.next(line))
    lines.emplace_back(line);
  return lines;
}

std::string checkInvariants(std::string_view in, std::string_view out,
                            bool add) {
  nseq::LabelTable labels;
  nseq::MemorySource source(in);
  nseq::collectLabels(source, nseq::targetGoto, labels);
  std::vector<std::string> inLines = linesOf(in);
  std::vector<std::string> outLines = linesOf(out);

  std::vector<const std::string *> kept; // input lines that must survive
  for (const std::string &line : inLines) {
    if (add && line[0] == '\n')
      continue;
    kept.push_back(&line);
  }
  if (kept.size() != outLines.size())
    return "expected " + std::to_string(kept.size()) + " lines, got " +
           std::to_string(outLines.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const std::string &src = *kept[i];
    const std::string &dst = outLines[i];
    const nseq::BlockHead head =
        nseq::readBlockHead(src, nseq::RuleSet::library);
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
    if (add && src[0] != '%' && src[0] != 'O' && freshNumber(dst, value) &&
        labels.isLabelNum(value))
      return "fresh number " + std::to_string(value) +
             " equals a label, line " + std::to_string(i + 1);
  }
  return {};
}

} // namespace nseq_test
