// nseq check: the text of every finding, and that the output of nseq add and
// nseq del for a program that passes check brings no new finding (over the
// shared cases, the real programs and generated ones).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/support/case_tables.h"
#include "cli/check.h"
#include "rules/labels.h"
#include "interface/run/run.h"
#include "tests/support/test_files.h"

using nseq::cli::checkText;
using nseq::cli::Finding;
using nseq::cli::FindingKind;

using nseq_test::slurp;

namespace {

std::vector<std::string> report(const std::string &text, unsigned targets) {
  std::vector<std::string> lines;
  for (const Finding &f : checkText(text, targets))
    lines.push_back(std::to_string(f.line) + ": " + f.message);
  return lines;
}

} // namespace

TEST(Check, Messages) {
  using nseq::targetAll;
  using nseq::targetGoto;
  using Lines = std::vector<std::string>;
  struct Case {
    const char *name;
    std::string program;
    unsigned targets;
    Lines findings;
  } cases[] = {
      {"clean", "%\nO1\nN10 G00\nN4 IF [#1 GE 3] GOTO9\nN50 GOTO4\nN9 M30\n%\n",
       targetGoto, {}},
      {"missing", "GOTO50\nN10 X\nN500 Y\n", targetGoto,
       {"1: GOTO50: no block carries N50"}},
      {"each jump to a missing block", "GOTO7\nGOTO 7\n", targetGoto,
       {"1: GOTO7: no block carries N7", "2: GOTO 7: no block carries N7"}},
      {"blank after GOTO", "N1 GOTO 100\nN100 X\n", targetGoto, {}},
      {"leading zeros in the jump", "GOTO0100\nN100 X\n", targetGoto,
       {"1: GOTO0100: no block carries N0100; N100 at line 2 differs only "
        "in leading zeros"}},
      {"leading zeros in the block", "G00\nGOTO100\nN0100 X\nN00100 Y\n",
       targetGoto,
       {"2: GOTO100: no block carries N100; N0100 at line 3 differs only in "
        "leading zeros"}},
      {"one text carried, another by value only", "GOTO50\nGOTO050\nN50\n",
       targetGoto,
       {"2: GOTO050: no block carries N050; N50 at line 3 differs only in "
        "leading zeros"}},
      {"only a block-delete line", "IF [#1 EQ 0] GOTO5\nG01\n/N5 M01\n",
       targetGoto,
       {"1: GOTO5: no block carries N5; /N5 at line 3 is a block-delete "
        "line, which nseq does not keep"}},
      {"ambiguous", "N10 GOTO50\nN50 A\nN20 B\nN50 C\n", targetGoto,
       {"1: GOTO50: N50 is carried by 2 blocks (lines 2, 4); the jump is "
        "ambiguous"}},
      {"ambiguous, many blocks", "GOTO1\nN1\nN1\nN1\nN1\nN1\nN1\nN1\n",
       targetGoto,
       {"1: GOTO1: N1 is carried by 7 blocks (lines 2, 3, 4, 5, 6, ...); "
        "the jump is ambiguous"}},
      {"computed jumps", "GOTO#1\nIF [#2 GT 0] GOTO [#1+2]\nGOTO[#1]\n",
       targetGoto,
       {"1: warning: GOTO#1: computed jump; its target cannot be checked",
        "2: warning: GOTO [#1+2]: computed jump; its target cannot be "
        "checked",
        "3: warning: GOTO[#1]: computed jump; its target cannot be checked"}},
      // The empty label of a computed jump is no number to look for.
      {"computed jump and blocks without digits", "GOTO #5\nN X\nN Y\n",
       targetGoto,
       {"1: warning: GOTO #5: computed jump; its target cannot be checked"}},
      {"no number", "GOTO NEND\nG00X0GOTO\nGOTO \n", targetGoto,
       {"1: warning: GOTO NEND: no block number follows; the target cannot "
        "be checked",
        "2: warning: GOTO: no block number follows; the target cannot be "
        "checked",
        "3: warning: GOTO: no block number follows; the target cannot be "
        "checked"}},
      {"later GOTO of a line", "N1 GOTO5 (OR GOTO6)\nN5\nN6\n", targetGoto,
       {"1: warning: GOTO6: not the first GOTO of its line; nseq does not "
        "keep N6 for it"}},
      {"later GOTO whose block is kept anyway",
       "N1 GOTO5 (OR GOTO6)\nGOTO6\nN5\nN6\n", targetGoto, {}},
      {"cycle words count only when chosen", "G71 P45 Q55\nN45 A\n",
       targetGoto, {}},
      {"cycle words", "G71 P45 Q55 U.5 W.1 F.2\nN45 A\nN50 B\n", targetAll,
       {"1: G71 Q55: no block carries N55"}},
      {"words in the order of the line", "GOTO9 G70 P7 Q8\nN9\n", targetAll,
       {"1: G70 P7: no block carries N7", "1: G70 Q8: no block carries N8"}},
      {"subprogram words", "M97 P5\nM98 P1000 Q20\nM99 P30\nN20\nN30\n",
       targetAll, {"1: M97 P5: no block carries N5"}},
      {"computed subprogram target", "M97 P#1 L2\nM99 P[#2]\n", targetAll,
       {"1: warning: M97 P#1: computed target; it cannot be checked",
        "2: warning: M99 P[#2]: computed target; it cannot be checked"}},
      // A milling G73's Q is a peck depth, whatever it holds.
      {"peck depth", "G73 Z-5. Q0.5\nG73 Z-5. Q#5\n", targetAll, {}},
      {"line numbers count text-mode lines", "A\r\nB\rC\nGOTO5\r\n",
       targetGoto, {"3: GOTO5: no block carries N5"}},
      {"the text ends at 0x1A", "GOTO5\n\x1AN5\n", targetGoto,
       {"1: GOTO5: no block carries N5"}},
      {"control bytes are shown as ?", std::string("GOTO[\x01]\nGOTO\tX\n"),
       targetGoto,
       {"1: warning: GOTO[?]: computed jump; its target cannot be checked",
        "2: warning: GOTO: no block number follows; the target cannot be "
        "checked"}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(report(c.program, c.targets), c.findings) << c.name;
}

TEST(Check, ErrorsAndWarnings) {
  struct Case {
    std::string program;
    bool error;
  } cases[] = {
      {"GOTO5\n", true},         {"GOTO05\nN5\n", true},
      {"GOTO5\n/N5\n", true},    {"GOTO5\nN5\nN5\n", true},
      {"GOTO#1\n", false},       {"GOTO NEND\n", false},
      {"GOTO5 GOTO6\nN5\n", false},
  };
  for (const Case &c : cases) {
    auto findings = checkText(c.program, nseq::targetGoto);
    ASSERT_EQ(findings.size(), 1u) << c.program;
    EXPECT_EQ(findings[0].isError(), c.error) << c.program;
  }
}

namespace {

// What a finding says without where it stands: add drops empty lines, so
// line numbers move.
std::multiset<std::pair<int, std::string>> gist(const std::string &text,
                                                unsigned targets,
                                                bool &anyError) {
  std::multiset<std::pair<int, std::string>> result;
  anyError = false;
  for (const Finding &f : checkText(text, targets)) {
    result.emplace(static_cast<int>(f.kind), f.jump);
    anyError = anyError || f.isError();
  }
  return result;
}

std::vector<nseq::NumberingOptions> numberingVariants() {
  std::vector<nseq::NumberingOptions> variants(5);
  variants[1].start = 7;
  variants[1].step = 10;
  variants[1].width = 5;
  variants[2].max = 9;
  variants[3].onlyNumbered = true;
  variants[4].start = -3;
  variants[4].step = 3;
  variants[4].max = 40;
  return variants;
}

// Checks every output of `in` against it; returns whether `in` passed.
bool expectNothingNew(const std::string &name, const std::string &in) {
  bool passed = false;
  for (unsigned targets :
       {unsigned(nseq::targetGoto), unsigned(nseq::targetAll)}) {
    bool inError;
    auto before = gist(in, targets, inError);
    if (inError)
      continue;
    passed = true;
    std::vector<std::string> outputs;
    for (const auto &o : numberingVariants())
      outputs.push_back(
          nseq::treatText(in, nseq::Operation::add, o, targets, false));
    outputs.push_back(
        nseq::treatText(in, nseq::Operation::del, {}, targets, false));
    for (std::size_t i = 0; i < outputs.size(); ++i) {
      bool outError;
      auto after = gist(outputs[i], targets, outError);
      EXPECT_FALSE(outError) << name << " output " << i << " targets "
                             << targets << ":\n" << outputs[i];
      EXPECT_TRUE(std::includes(before.begin(), before.end(), after.begin(),
                                after.end()))
          << name << " output " << i << " targets " << targets;
    }
  }
  return passed;
}

} // namespace

TEST(Check, NothingNewAfterAddOrDelOverTheCases) {
  int passed = 0;
  for (const auto &c : nseq_test::programCases())
    passed += expectNothingNew(c.name, c.in);
  EXPECT_GT(passed, 20);
}

TEST(Check, NothingNewAfterAddOrDelOverRealPrograms) {
  const auto files = nseq_test::corpusFiles();
  if (files.empty())
    GTEST_SKIP() << "no corpus at " << nseq_test::corpusDir();
  int passed = 0;
  for (const auto &file : files)
    passed += expectNothingNew(file.filename().string(), slurp(file));
  EXPECT_GT(passed, 0);
}

// Programs put together from the pieces that make the rules differ: labels
// with and without zeros, block-delete lines, computed jumps, target words,
// "N" runs and lines that are only a number.
TEST(Check, NothingNewAfterAddOrDelOverGeneratedPrograms) {
  const char *pieces[] = {
      "N5 ",  "N05",    "N6",      "N",    "NN",   "N 5",   "/N5 ", "/",
      "O1",   "%",      "GOTO5",   "GOTO 05", "GOTO6", "GOTO#1", "GOTO",
      "M97 P5", "M98 Q6", "G71 P5 Q6", "G73 Q0.5", "X1", "G01", " ",
      "(GOTO6)", "M",   "P6",     "0",     "\r",   "\x1A"};
  std::mt19937 random(20240611);
  std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1);
  std::uniform_int_distribution<int> count(1, 4), lines(1, 8);
  int passed = 0;
  for (int program = 0; program < 3000; ++program) {
    std::string text;
    for (int l = lines(random); l > 0; --l) {
      for (int p = count(random); p > 0; --p)
        text += pieces[piece(random)];
      text += '\n';
    }
    passed += expectNothingNew("generated:\n" + text, text);
    if (HasFailure())
      break;
  }
  EXPECT_GT(passed, 100);
}
