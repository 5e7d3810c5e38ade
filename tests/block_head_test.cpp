// How the head of a line reads under both rule sets: its kind, the
// block-delete mark and skip level, the number or name, and where the
// words begin.
#include <gtest/gtest.h>

#include <string>

#include "rules/block_head.h"

using namespace nseq;

namespace {

// Feeds lines to readBlockHead under the machine and library rules and compares the result with a
// table of expected heads. Each row pairs a line and a rule set with the kind, skip level, number,
// name and words they should give. The first test walks the rows and looks past the kind only for
// blocks, while show makes the current row readable in a failure message. The second test has no
// expected heads: it passes short, cut-off and odd input to both rule sets and checks that the
// returned offsets stay in range.
struct HeadCase {
  const char *line;
  RuleSet rules;
  HeadKind kind;
  // Null or not is compared with blockDelete(); the text is compared with head.level(line) only
  // when it is not null.
  const char *level;  // skip-level digits; nullptr: no block delete
  // Digits are compared as text, not by value: "n0030 g20\n" expects 0030 with its leading zeros.
  const char *digits; // nullptr: no number
  const char *name;   // nullptr: no name
  const char *words;  // the text from wordsAt on
};

constexpr RuleSet M = RuleSet::machine;
constexpr RuleSet L = RuleSet::library;

// Pairs of rows pin where the rule sets part. "NLOOP G00\n" has the name NLOOP under machine rules
// and its words start at that name; under library rules there is no name and the words start at
// "LOOP G00\n". "o1000\n" is a program head for one and a plain block for the other.
const HeadCase headCases[] = {
    {"\n", M, HeadKind::empty, nullptr, nullptr, nullptr, "\n"},
    {" \t\n", M, HeadKind::empty, nullptr, nullptr, nullptr, "\n"},
    {" \t\n", L, HeadKind::block, nullptr, nullptr, nullptr, "\t\n"},
    {"%\n", M, HeadKind::header, nullptr, nullptr, nullptr, "%\n"},
    {"$NAME.MIN%\n", M, HeadKind::header, nullptr, nullptr, nullptr,
     "$NAME.MIN%\n"},
    {";$PATH=/_N_MPF_DIR\n", M, HeadKind::header, nullptr, nullptr, nullptr,
     ";$PATH=/_N_MPF_DIR\n"},
    {";COMMENT\n", M, HeadKind::block, nullptr, nullptr, nullptr, ";COMMENT\n"},
    {"$NAME\n", L, HeadKind::block, nullptr, nullptr, nullptr, "$NAME\n"},
    {"  // N10 G00\n", M, HeadKind::comment, nullptr, nullptr, nullptr,
     "// N10 G00\n"},
    {"//N40 M01\n", L, HeadKind::block, "", nullptr, nullptr, "/N40 M01\n"},
    {":0097\n", M, HeadKind::program, nullptr, nullptr, nullptr, ":0097\n"},
    {"<PART1.NC>\n", M, HeadKind::program, nullptr, nullptr, nullptr,
     "<PART1.NC>\n"},
    {"O1000 (MAIN)\n", M, HeadKind::program, nullptr, nullptr, nullptr,
     "O1000 (MAIN)\n"},
    {"o1000\n", M, HeadKind::program, nullptr, nullptr, nullptr, "o1000\n"},
    {"o1000\n", L, HeadKind::block, nullptr, nullptr, nullptr, "o1000\n"},
    {"o100 sub\n", M, HeadKind::oword, nullptr, nullptr, nullptr, "o100 sub\n"},
    {"O100 ENDSUB\n", M, HeadKind::oword, nullptr, nullptr, nullptr,
     "O100 ENDSUB\n"},
    {"o101 if [#1 GT 0]\n", M, HeadKind::oword, nullptr, nullptr, nullptr,
     "o101 if [#1 GT 0]\n"},
    {"o<probe> call [1]\n", M, HeadKind::oword, nullptr, nullptr, nullptr,
     "o<probe> call [1]\n"},
    {"O1000 SUBPROGRAM\n", M, HeadKind::program, nullptr, nullptr, nullptr,
     "O1000 SUBPROGRAM\n"},
    // A statement that begins with O is a block.
    {" OPEN[0,1,\"REPORT\"];\n", M, HeadKind::block, nullptr, nullptr, nullptr,
     "OPEN[0,1,\"REPORT\"];\n"},
    {"N10 G00\n", M, HeadKind::block, nullptr, "10", nullptr, "G00\n"},
    {"N10 G00\n", L, HeadKind::block, nullptr, "10", nullptr, "G00\n"},
    {"  N20 G00\n", M, HeadKind::block, nullptr, "20", nullptr, "G00\n"},
    {"  N20 G00\n", L, HeadKind::block, nullptr, "20", nullptr, "G00\n"},
    {"\tN20 G00\n", L, HeadKind::block, nullptr, nullptr, nullptr,
     "\tN20 G00\n"},
    {"n0030 g20\n", M, HeadKind::block, nullptr, "0030", nullptr, "g20\n"},
    {"n0030 g20\n", L, HeadKind::block, nullptr, "0030", nullptr, "g20\n"},
    {"N10\tG00\n", M, HeadKind::block, nullptr, "10", nullptr, "G00\n"},
    {"N 20 G00\n", M, HeadKind::block, nullptr, "20", nullptr, "G00\n"},
    {"N 20 G00\n", L, HeadKind::block, nullptr, "", nullptr, "G00\n"},
    {"N\n", M, HeadKind::block, nullptr, "", nullptr, "\n"},
    {"NLOOP G00\n", M, HeadKind::block, nullptr, nullptr, "NLOOP",
     "NLOOP G00\n"},
    {"NLOOP G00\n", L, HeadKind::block, nullptr, "", nullptr, "LOOP G00\n"},
    {"N2570 NEND:\n", M, HeadKind::block, nullptr, "2570", "NEND", "NEND:\n"},
    {"/N5 G00\n", M, HeadKind::block, "", "5", nullptr, "G00\n"},
    {"/2 N10 G00\n", M, HeadKind::block, "2", "10", nullptr, "G00\n"},
    {"/3N50 M01\n", M, HeadKind::block, "3", "50", nullptr, "M01\n"},
    {"/2 G00 X1\n", M, HeadKind::block, "2", nullptr, nullptr, "G00 X1\n"},
    {"/2 N40 M01\n", L, HeadKind::block, "2", nullptr, nullptr, "M01\n"},
    {"G01 X10\n", M, HeadKind::block, nullptr, nullptr, nullptr, "G01 X10\n"},
    {"N10", M, HeadKind::block, nullptr, "10", nullptr, ""},
    {"", M, HeadKind::empty, nullptr, nullptr, nullptr, ""},
};

// Stops at the first NUL, so a line that holds one is shown only up to there.
std::string show(const char *text) {
  std::string out;
  for (const char *p = text; *p; ++p) {
    if (*p == '\n')
      out += "\\n";
    else if (*p == '\t')
      out += "\\t";
    else
      out += *p;
  }
  return out;
}

} // namespace

TEST(BlockHead, ReadsEveryKindOfHead) {
  for (const HeadCase &c : headCases) {
    const std::string_view line = c.line;
    SCOPED_TRACE(show(c.line) +
                 (c.rules == RuleSet::machine ? " (machine)" : " (library)"));
    const BlockHead head = readBlockHead(line, c.rules);
    EXPECT_EQ(int(head.kind), int(c.kind));
    // The level, digits, name and words columns of rows of another kind are not compared.
    if (head.kind != HeadKind::block)
      continue;
    EXPECT_EQ(head.blockDelete(), c.level != nullptr);
    if (c.level) {
      EXPECT_EQ(head.level(line), c.level);
    }
    // Under library rules a "/" line's own number is never read.
    if (c.rules == RuleSet::machine || !head.blockDelete()) {
      // The row "/2 N40 M01\n" under library rules is left out here, yet its words must still
      // begin at "M01\n", behind the number.
      EXPECT_EQ(head.hasNumber(), c.digits != nullptr);
      if (c.digits && head.hasNumber()) {
        EXPECT_EQ(head.digits(line), c.digits);
      }
    }
    EXPECT_EQ(head.hasName(), c.name != nullptr);
    if (c.name && head.hasName()) {
      // nameEnd is one past the last character: in "N2570 NEND:\n" the name runs from 6 to 10,
      // which leaves out the colon.
      EXPECT_EQ(line.substr(head.nameAt, head.nameEnd - head.nameAt), c.name);
    }
    // substr accepts an offset equal to the size but throws beyond it.
    EXPECT_EQ(line.substr(head.wordsAt), c.words);
  }
}

// Any bytes, any length: no position ever passes the line.
TEST(BlockHead, PositionsStayInsideTheLine) {
  // No line here ends in a line feed, so the reader must stop at the length. The explicit 3 keeps
  // the bytes from the NUL on.
  const std::string lines[] = {
      "N",          "n",   "/",  "/2",  "O",
      "o<",         "o<x", "N ", "N\t", std::string("N\0G", 3),
      "\xff\xfeN1", "o1 ", "  ", ";",   "<"};
  for (const std::string &line : lines)
    for (RuleSet rules : {RuleSet::library, RuleSet::machine}) {
      const BlockHead head = readBlockHead(line, rules);
      EXPECT_LE(head.wordsAt, line.size()) << show(line.c_str());
      EXPECT_LE(head.digitsEnd, line.size());
      // Checked even when the head has no number, so the digit offsets must be in order then too.
      EXPECT_LE(head.digitsAt, head.digitsEnd);
      if (head.hasName()) {
        EXPECT_LE(head.nameEnd, line.size());
      }
    }
}
