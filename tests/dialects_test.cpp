// Every control's constructs through add and del: each jump still names its
// block (by value, in its program, on its side), and no other block takes
// that number; --control reads only that family's constructs and holds its
// number range; check knows the control's rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interface/run/job.h"
#include "tests/support/job_options.h"
#include "tests/support/jump_property.h"

namespace {

using nseq::JobOptions;
using nseq::JobResult;
using nseq::Operation;
using Values = std::vector<std::pair<const char *, const char *>>;

using nseq_test::jobOptions;

bool holdsLine(const std::string &text, const std::string &line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// One row per construct and family: a program, and the lines that name a
// jump's block (which add and del leave as they are).
struct ConstructCase {
  const char *family;
  const char *construct;
  std::string program;
  std::vector<std::string> kept;
};

const std::vector<ConstructCase> constructCases = {
    {"fanuc",
     "IF [..] GOTO",
     "O1\nN10 G00\nIF [#1 GT 3] GOTO60\nG01 X1\nN60 M30\n",
     {"N60 M30"}},
    {"fanuc",
     "G65 H81 P (Macro A)",
     "O1\nN5 G00\nG65 H81 P200 Q#1 R2\nG01 X1\nN200 M30\n",
     {"N200 M30"}},
    {"fanuc",
     "G65 H80 P back",
     "O1\nN100 G91 X1\nG65 H80 P100\nM30\n",
     {"N100 G91 X1"}},
    {"fanuc",
     "M99 P in a subprogram",
     "O1\nM98 P2\nN30 M30\nO2\nG01\nM99 P30\n",
     {"N30 M30"}},
    {"fanuc",
     "G71 P Q",
     "G71 P45 Q55 U1.\nN45 G0 X1\nN55 G1 Z1\n",
     {"N45 G0 X1", "N55 G1 Z1"}},
    {"haas", "M97 P", "O1\nM97 P5\nM30\nN5 G01\nM99\n", {"N5 G01"}},
    {"haas", "M96 P", "M96 P20 Q8\nG01\nN20 G00\n", {"N20 G00"}},
    {"mitsubishi",
     "M98 H without P",
     "O1\nM98 H100\nM30\nN100 G01\nM99\n",
     {"N100 G01"}},
    {"okuma",
     "IF [..] N",
     "G00\nIF [VC1 LT 3] N20\nG01\nN20 G00\n",
     {"N20 G00"}},
    {"okuma", "GOTO N", "GOTO N1\nG00\nN1 G01\n", {"N1 G01"}},
    {"siemens", "GOTOF N", "GOTOF N100\nG0\nN100 G1\n", {"N100 G1"}},
    {"siemens",
     "GOTOB label",
     "N10 MARKE1: G1\nG0\nIF R1>2 GOTOB MARKE1\n",
     {}},
    {"sinumerik8xx",
     "@136 ... K and @100 K-",
     "N10 G0\nN20 G1\nN40 @136 R1 K3 K60\nN50 @100 K-20\nN60 M30\n",
     {"N20 G1", "N60 M30"}},
    {"sinumerik8xx",
     "@111 case over two lines",
     "N200 @111 R2 K12 K300\nK13 K400\nN300 X1\nN400 X2\n",
     {"N300 X1", "N400 X2"}},
    {"fagor",
     "(RPT N, N)",
     "N10 G0\nN20 G1\n(RPT N10,N20) N3\nM30\n",
     {"N10 G0", "N20 G1", "(RPT N10,N20) N3"}},
    {"fagor", "(GOTO N)", "(GOTO N30)\nG0\nN30 G1\n", {"N30 G1"}},
    {"isg", "$GOTO N to N..:", "$GOTO N20\nG0\nN20: X100\n", {"N20: X100"}},
    {"isg",
     "$GOTO [label]",
     "$GOTO [LABEL_1]\nG0\n[LABEL_1] X0\n",
     {"[LABEL_1] X0"}},
    {"isg",
     "L SEQUENCE N N",
     "N10 G0\nN20 G1\nL SEQUENCE N10 N20\n",
     {"N10 G0", "N20 G1"}},
    {"codesys", "G20 L", "G20 L20 K1\nG0\nN20 G1\n", {"N20 G1"}},
    {"heidenhain",
     "end block",
     "%PART G71 *\nN10 G00\nN99999999 %PART G71 *\n",
     {"N99999999 %PART G71 *"}},
    {"any",
     "a number behind a leading comment",
     "(START) N10 G00\nGOTO10\n",
     {"(START) N10 G00"}},
};

const std::vector<std::pair<Operation, Values>> optionSets = {
    {Operation::add, {}},
    {Operation::add, {{"step", "10"}}},
    {Operation::add, {{"start", "100"}, {"step", "5"}, {"width", "4"}}},
    {Operation::del, {}},
};

TEST(Dialects, EveryConstructKeepsItsBlock) {
  for (const ConstructCase &c : constructCases) {
    for (const auto &set : optionSets) {
      SCOPED_TRACE(std::string(c.family) + ", " + c.construct + ", " +
                   nseq::operationName(set.first) + " with " +
                   std::to_string(set.second.size()) + " options");
      const JobResult r =
          nseq::runJob(jobOptions(set.first, set.second), c.program, "p");
      ASSERT_EQ(r.exit, 0) << r.error;
      EXPECT_EQ(nseq_test::checkJumpPromise(c.program, r.output), "")
          << r.output;
      for (const std::string &line : c.kept)
        EXPECT_TRUE(holdsLine(r.output, line)) << line << " in\n" << r.output;
    }
  }
}

// With --control only that family's words name blocks: what another
// family reads as a jump is an ordinary word there.
TEST(Dialects, AControlReadsItsOwnWords) {
  struct Case {
    const char *control;
    std::string program;
    std::string output; // add
  } cases[] = {
      // LinuxCNC: G71 Q names an o-word subroutine, no block.
      {"linuxcnc", "G71 Q100 P2\nN100 G1\n", "N1 G71 Q100 P2\nN2 G1\n"},
      // Okuma: G71 is a thread cycle.
      {"okuma", "G71 P1 Q2\nN1 G0\nN2 G1\n", "N1 G71 P1 Q2\nN2 G0\nN3 G1\n"},
      // Fanuc has no local M97 subprogram, Haas has.
      {"fanuc", "M97 P2\nN2 G1\n", "N1 M97 P2\nN2 G1\n"},
      {"haas", "M97 P3\nG0\nN3 G1\n", "N1 M97 P3\nN2 G0\nN3 G1\n"},
      // Okuma's IF [..] N is none on Fanuc; Fanuc's Macro A none on Okuma.
      {"fanuc", "IF [VC1 LT 3] N1\nN1 G1\n", "N1 IF [VC1 LT 3] N1\nN2 G1\n"},
      {"okuma", "G65 H80 P1\nN1 G1\n", "N1 G65 H80 P1\nN2 G1\n"},
  };
  for (const Case &c : cases) {
    const JobResult r = nseq::runJob(
        jobOptions(Operation::add, {{"control", c.control}, {"eol", "lf"}}),
        c.program, "p");
    EXPECT_EQ(r.exit, 0) << c.control << ": " << r.error;
    EXPECT_EQ(r.output, c.output) << c.control << ": " << c.program;
  }
}

// A control's range is never wrapped: a numbering past it is refused with
// nothing written, an explicit --max below it still wraps.
TEST(Dialects, AControlsRangeIsRefusedNotWrapped) {
  const std::string program = "G0\nG1\nG2\nG3\n";
  JobResult r = nseq::runJob(
      jobOptions(Operation::add,
                 {{"control", "fanuc"}, {"start", "99990"}, {"step", "5"}}),
      program, "p");
  EXPECT_EQ(r.exit, 1);
  EXPECT_EQ(r.output, "");
  ASSERT_EQ(r.findings.size(), 1u);
  EXPECT_EQ(nseq::formatFinding("p", r.findings[0]),
            "p:3: numbering passes fanuc's largest number 99999 here (use a "
            "smaller --start or --step)");
  EXPECT_EQ(r.refusal, nseq::rangeRefusal);
  r = nseq::runJob(jobOptions(Operation::add, {{"control", "fanuc"},
                                               {"start", "99990"},
                                               {"step", "5"},
                                               {"max", "99995"},
                                               {"eol", "lf"}}),
                   program, "p");
  EXPECT_EQ(r.exit, 0);
  EXPECT_EQ(r.output, "N99990 G0\nN99995 G1\nN99990 G2\nN99995 G3\n");
  // Within the range: as without a control.
  r = nseq::runJob(jobOptions(Operation::add, {{"control", "mitsubishi"},
                                               {"start", "999990"},
                                               {"step", "5"},
                                               {"eol", "lf"}}),
                   "G0\nG1\n", "p");
  EXPECT_EQ(r.exit, 0);
  EXPECT_EQ(r.output, "N999990 G0\nN999995 G1\n");
}

// check with --control: the numbers the control does not take, and its
// reading of M99 P.
TEST(Dialects, CheckKnowsTheControl) {
  struct Case {
    const char *control;
    std::string program;
    std::vector<std::string> findings;
  } cases[] = {
      {"fanuc",
       "N0 G0\nN100000 G1\nN10 N20 G2\n",
       {"p:1: N0: fanuc numbers blocks from 1",
        "p:2: N100000 passes fanuc's largest number 99999",
        "p:3: warning: a second number in the block (N10 N20); only the "
        "first is the block's"}},
      {"isg",
       "N20 X1\nN10 Y1\nN10 Z1\n",
       {"p:2: N10 follows N20; isg needs the numbers of a program to ascend",
        "p:3: N10 follows N10; isg needs the numbers of a program to ascend",
        "p:3: N10 is carried by 2 blocks of this program (first at line 2); "
        "isg needs each number once"}},
      // Haas: M99 P names a block of its own program.
      {"haas",
       "O1\nN30 G0\nO2\nM99 P30\n",
       {"p:4: M99 P30: no block carries N30 in its program; line 2 of "
        "another program does"}},
      {"fanuc", "O1\nN30 G0\nO2\nM99 P30\n", {}},
  };
  for (const Case &c : cases) {
    const JobResult r = nseq::runJob(
        jobOptions(Operation::check, {{"control", c.control}}), c.program, "p");
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < r.output.size();) {
      const std::size_t lf = r.output.find('\n', at);
      lines.push_back(r.output.substr(at, lf - at));
      at = lf + 1;
    }
    EXPECT_EQ(lines, c.findings) << c.control << ": " << c.program;
  }
}

} // namespace
