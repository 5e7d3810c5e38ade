// add --rewrite: a clean grid with every reference rewritten to the new
// number of its block, per construct; the refusals; M99 P as each control
// reads it; and the promise over real and generated programs.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "interface/run/job.h"
#include "tests/support/job_options.h"
#include "tests/support/jump_property.h"
#include "tests/support/test_files.h"

namespace {

using nseq::JobOptions;
using nseq::JobResult;
using nseq::Operation;
using Values = std::vector<std::pair<const char *, const char *>>;

using nseq_test::jobOptions;

// Takes the values by copy, because two more options are appended before the run and the row the
// caller passes must stay as it is.
JobResult rewrite(const std::string &program, Values values = {}) {
  values.push_back({"rewrite", ""});
  // The expected texts in the tables use bare line feeds and are compared byte for byte, so the
  // line ending is fixed here and not left to the job.
  values.push_back({"eol", "lf"});
  return nseq::runJob(jobOptions(Operation::add, values), program, "p");
}

// Formats the findings under the name "p", which is why the expected texts begin with "p:" and a
// line number. The order of the findings is kept, so comparing the whole vector also catches an
// extra, a missing or a misplaced one.
std::vector<std::string> findingsOf(const JobResult &r) {
  std::vector<std::string> lines;
  for (const nseq::JobFinding &f : r.findings)
    lines.push_back(nseq::formatFinding("p", f));
  return lines;
}

// One row per construct: the program, and what --rewrite writes.
TEST(Rewrite, EveryConstructNamesItsBlocksNewNumber) {
  // Rows that need no option leave the last field out. In the row "by value", start 7 and width 4
  // give the blocks N0007, N0008 and N0009. Both 010 and N10 mean the value 10, so they find N0010
  // and are written as plain 7, without the padding of the block numbers. In the @-codes row N20
  // becomes N2 and N60 becomes N5, so K-20 turns into K-2 and K60 into K5, while K3 before it
  // stays.
  struct Case {
    const char *construct;
    std::string in, out;
    Values options = {};
  } cases[] = {
      {"GOTO, IF [..] GOTO",
       "O1\nN10 G00\nN20 IF[#1GT3]GOTO50\nN30 #1=#1+1\nN40 GOTO20\nN50 M30\n",
       "O1\nN1 G00\nN2 IF[#1GT3]GOTO5\nN3 #1=#1+1\nN4 GOTO2\nN5 M30\n"},
      {"by value, blanks and case kept, plain digits",
       "N0010 X1\ngoto 010\nGOTO N10\n",
       "N0007 X1\nN0008 goto 7\nN0009 GOTO N7\n",
       {{"start", "7"}, {"width", "4"}}},
      {"GOTOF N, GOTOB bare number",
       "GOTOF N100\nN100 G1\nGOTOB 100\n",
       "N10 GOTOF N20\nN20 G1\nN30 GOTOB 20\n",
       {{"step", "10"}}},
      {"M97 P, M96 P", "M97 P50\nM96 P60 Q8\nM30\nN50 X1\nN60 M99\n",
       "N1 M97 P4\nN2 M96 P5 Q8\nN3 M30\nN4 X1\nN5 M99\n"},
      {"M98 H without P", "M98 H100\nM30\nN100 G01\n",
       "N1 M98 H3\nN2 M30\nN3 G01\n"},
      {"G71 P Q, both lathe forms",
       "G71 U1. R.5\nG71 P45 Q55 U.1\nN45 G0 X1\nN55 G1 Z1\nG70 P45 Q55\n",
       "N1 G71 U1. R.5\nN2 G71 P3 Q4 U.1\nN3 G0 X1\nN4 G1 Z1\nN5 G70 P3 Q4\n"},
      {"Macro A", "N5 G00\nG65 H81 P200 Q#1 R2\nN200 M30\n",
       "N1 G00\nN2 G65 H81 P3 Q#1 R2\nN3 M30\n"},
      {"Okuma IF [..] N", "IF [VC1 LT 3] N20\nG01\nN20 G00\n",
       "N1 IF [VC1 LT 3] N3\nN2 G01\nN3 G00\n"},
      {"@-codes: the sign kept, the constant not",
       "N10 G0\nN20 G1\nN40 @136 R1 K3 K60\nN50 @100 K-20\nN60 M30\n",
       "N1 G0\nN2 G1\nN3 @136 R1 K3 K5\nN4 @100 K-2\nN5 M30\n"},
      {"@111 over two lines",
       "N200 @111 R2 K12 K300\nK13 K400\nN300 X1\nN400 X2\n",
       "N1 @111 R2 K12 K2\nK13 K3\nN2 X1\nN3 X2\n"},
      {"Fagor (RPT N, N)", "N10 G0\nN20 G1\n(RPT N10,N20) N3\nM30\n",
       "N1 G0\nN2 G1\n(RPT N1,N2) N3\nN3 M30\n"},
      {"$GOTO N and its N..: label", "$GOTO N20\nG0\nN20: X100\n",
       "$GOTO N2\nN1 G0\nN2: X100\n"},
      {"L SEQUENCE N N", "N10 G0\nN20 G1\nL SEQUENCE N10 N20\n",
       "N1 G0\nN2 G1\nN3 L SEQUENCE N1 N2\n"},
      {"G20 L", "G20 L20 K1\nG0\nN20 G1\n", "N1 G20 L3 K1\nN2 G0\nN3 G1\n"},
      {"comments untouched, names and labels kept",
       "N10 MARKE1: X1 (GOTO10)\nGOTOB MARKE1\nNLOOP G0\nGOTO NLOOP\n",
       "N1 MARKE1: X1 (GOTO10)\nN2 GOTOB MARKE1\nNLOOP G0\nN3 GOTO NLOOP\n"},
      {"each program from the start",
       "O1\nN10 X1\nGOTO10\nO2\nN10 X2\nGOTO10\n",
       "O1\nN100 X1\nN105 GOTO100\nO2\nN100 X2\nN105 GOTO100\n",
       {{"start", "100"}, {"step", "5"}}},
      {"the nearest on its side", "N5 X1\nN5 X2\nGOTOB N5\nN5 X3\n",
       "N1 X1\nN2 X2\nN3 GOTOB N2\nN4 X3\n"},
  };
  for (const Case &c : cases) {
    const JobResult r = rewrite(c.in, c.options);
    // The first finding is printed to explain a failure. The test for an empty list must stand
    // before the [0], since a run that ends with an error text alone may have no finding to index.
    EXPECT_EQ(r.exit, 0) << c.construct << ": " << r.error
                         << (r.findings.empty() ? "" : findingsOf(r)[0]);
    EXPECT_EQ(r.output, c.out) << c.construct;
  }
}

// A refusal means exit 1, no output at all and exactly the listed findings. The reasons covered
// are a computed target, a number no block of the same program carries, a number carried twice, a
// grid that passes its largest number, and a fresh number that meets one that stays.
TEST(Rewrite, RefusesWhereTheBlockCannotBeTold) {
  struct Case {
    std::string in;
    std::vector<std::string> findings;
    Values options = {};
  } cases[] = {
      {"GOTO#1\nN10 X1\n",
       {"p:1: GOTO#1: computed reference; --rewrite cannot know which block "
        "it names (use --force to leave it as it is)"}},
      {"M97 P#5\n",
       {"p:1: M97 P#5: computed reference; --rewrite cannot know which block "
        "it names (use --force to leave it as it is)"}},
      {"@100 R5\n",
       {"p:1: @100 R5: computed reference; --rewrite cannot know which block "
        "it names (use --force to leave it as it is)"}},
      {"$GOTO N[P1*10]\n",
       {"p:1: GOTO N[P1*10]: computed reference; --rewrite cannot know which "
        "block it names (use --force to leave it as it is)"}},
      {"GOTO30\nN20 X1\n",
       {"p:1: GOTO30: no block of its program carries N30"}},
      {"O1\nN30 X1\nO2\nGOTO30\n",
       {"p:4: GOTO30: no block of its program carries N30"}},
      {"N20 X1\nN020 X2\nGOTO20\n",
       {"p:3: GOTO20: N20 is carried by 2 blocks (lines 1, 2); --rewrite "
        "cannot tell which it names"}},
      {"G0\nG1\nG2\n",
       {"p:3: numbering passes fanuc's largest number 99999 here; --rewrite "
        "does not wrap (use a smaller --start or --step)"},
       {{"control", "fanuc"}, {"start", "99990"}, {"step", "5"}}},
      {"G0\nG1\nG2\n",
       {"p:2: numbering passes --max 5 here; --rewrite does not wrap (use a "
        "smaller --start or --step)"},
       {{"start", "5"}, {"max", "5"}}},
      // A block that stays as it stands keeps its number beside the grid's.
      {"O1\nN10 G1\nN20 G1\nN3 %PART\nGOTO3\n",
       {"p:5: GOTO3: N3 (line 4) stays as it stands, and the fresh numbers "
        "give N3 to another block of its program too; --rewrite cannot "
        "keep the jump on its block"}},
      {"O1\nN10 G1\nN20 G1\nN2 %PART\nGOTO20\n",
       {"p:5: GOTO20: N20 becomes N2, which a block of its program that "
        "stays as it stands keeps too; --rewrite cannot keep the jump on its "
        "block"}},
  };
  for (const Case &c : cases) {
    const JobResult r = rewrite(c.in, c.options);
    EXPECT_EQ(r.exit, 1) << c.in;
    // Nothing may be written on a refusal, not even the lines before the one that caused it.
    EXPECT_EQ(r.output, "") << c.in;
    EXPECT_EQ(findingsOf(r), c.findings) << c.in;
  }
  // --force writes anyway, the reference as it was, with the warning.
  const JobResult r = rewrite("GOTO30\nN20 X1\n", {{"force", ""}});
  EXPECT_EQ(r.exit, 0);
  // The blocks are still numbered from 1; the text GOTO30 alone is carried over, although no block
  // of the result has that number. The table above holds the same program without force, where it
  // is refused.
  EXPECT_EQ(r.output, "N1 GOTO30\nN2 X1\n");
  EXPECT_EQ(findingsOf(r),
            std::vector<std::string>{"p:1: warning: GOTO30: no block of its "
                                     "program carries N30; left as it is"});
}

// M99 P names a block of the calling program on Fanuc and of its own on
// Haas; without a control, the one block of the input that carries it.
TEST(Rewrite, M99PAsEachControlReadsIt) {
  const std::string two = "O1\nM98 P2\nN30 M30\nO2\nN30 G01\nM99 P30\n";
  struct Case {
    std::string in;
    Values options;
    int exit;
    std::string out;
    // Findings do not imply a refusal: the row where no block carries N30 exits 0, writes the
    // program with P30 unchanged and still expects a warning.
    std::vector<std::string> findings;
  } cases[] = {
      {two,
       {{"control", "fanuc"}},
       0,
       "O1\nN1 M98 P2\nN2 M30\nO2\nN1 G01\nN2 M99 P2\n",
       {}},
      {"O1\nM98 P2\nN30 M30\nO2\nN10 G01\nN30 G02\nM99 P30\n",
       {{"control", "haas"}},
       0,
       "O1\nN1 M98 P2\nN2 M30\nO2\nN1 G01\nN2 G02\nN3 M99 P2\n",
       {}},
      {"O1\nM98 P2\nN40 M30\nO2\nN10 G01\nN30 G02\nM99 P30\n",
       {{"control", "haas"}},
       0,
       "O1\nN1 M98 P2\nN2 M30\nO2\nN1 G01\nN2 G02\nN3 M99 P2\n",
       {}},
      {two,
       {},
       1,
       "",
       {"p:6: M99 P30: N30 is carried by 2 blocks of the file (lines 3, 5); "
        "which one it names depends on the control (use --control)"}},
      {"O1\nM98 P2\nN30 M30\nO2\nG01\nM99 P30\n",
       {},
       0,
       "O1\nN1 M98 P2\nN2 M30\nO2\nN1 G01\nN2 M99 P2\n",
       {}},
      {"O2\nG01\nM99 P30\n",
       {},
       0,
       "O2\nN1 G01\nN2 M99 P30\n",
       {"p:3: warning: M99 P30: no block of this file carries N30; left as it "
        "is (it may be in another file)"}},
      // M98 P.. Q into a program of the input.
      {"O1\nM98 P2 Q20\nM30\nO2\nN10 G0\nN20 G1\nM99\n",
       {},
       0,
       "O1\nN1 M98 P2 Q2\nN2 M30\nO2\nN1 G0\nN2 G1\nN3 M99\n",
       {}},
  };
  for (const Case &c : cases) {
    const JobResult r = rewrite(c.in, c.options);
    // The table mixes written and refused programs, so the exit code comes from the row. Refused
    // rows expect an empty output.
    EXPECT_EQ(r.exit, c.exit) << c.in;
    EXPECT_EQ(r.output, c.out) << c.in;
    EXPECT_EQ(findingsOf(r), c.findings) << c.in;
  }
}

// A rewrite for a control that needs ascending, unique numbers passes
// that control's check.
TEST(Rewrite, TheResultPassesTheControlsCheck) {
  // The input breaks both demands at once: the numbers fall from 20 to 10, and N10 appears twice.
  // The jump goes to N20, which is carried once, so the rewrite itself has no reason to refuse.
  const std::string program = "N20: X1\nN10 Y1\n$GOTO N20\nN10 Z1\n";
  for (const char *control : {"isg", "heidenhain"}) {
    const JobResult r = rewrite(program, {{"control", control}});
    // This has to be an ASSERT: after a refusal there is no rewritten program, and the check below
    // would be run on the wrong text.
    ASSERT_EQ(r.exit, 0) << control
                         << (r.findings.empty() ? "" : findingsOf(r)[0]);
    // The second job reads the first one's output under the same control, without the rewrite
    // option, so the result is judged as any program would be.
    const JobResult check = nseq::runJob(
        jobOptions(Operation::check, {{"control", control}}), r.output, "p");
    EXPECT_EQ(check.exit, 0) << control << ":\n" << r.output << check.output;
    EXPECT_EQ(check.output, "") << control;
  }
}

// Over real and generated programs: a refusal of the kinds above, or an
// output that keeps the promise.
TEST(Rewrite, ThePromiseOverRealAndGeneratedPrograms) {
  // Pairs of a name and a program text. The name serves to tell in a failure message which program
  // it was.
  std::vector<std::pair<std::string, std::string>> programs;
  for (const auto &path : nseq_test::corpusFiles())
    programs.push_back({path.filename().string(), nseq_test::slurp(path)});
  const char *pieces[] = {
      "N%d G00 X1\n",
      "  n%d g01\n",
      "/2 N%d M01\n",
      "GOTO%d\n",
      "GOTO 0%d\n",
      "GOTOB N%d\n",
      "G71 P%d Q%d\n",
      "M97 P%d\n",
      "M98 H%d\n",
      "G65 H80 P%d\n",
      "@100 K-%d\n",
      "IF [VC1 LT 3] N%d\n",
      "(RPT N%d,N%d) N3\n",
      "$GOTO N%d\n",
      "N%d: X1\n",
      "L SEQUENCE N%d N%d\n",
      "G20 L%d\n",
      "(START) N%d G00\n",
      "O%d\n",
      "G01 X%d\n",
      "(GOTO%d)\n",
      "NLOOP G0\n",
      "GOTO NLOOP\n",
      "\n",
  };
  // The seed is fixed, so repeated runs of one build try the same programs and a failure can be
  // reproduced.
  std::mt19937 random(20261225);
  std::uniform_int_distribution<int> pick(0,
                                          sizeof pieces / sizeof *pieces - 1);
  // Forty lines draw their numbers from 1 to 30, so repeated numbers and jumps without a target
  // are both likely, which leads to refusals.
  std::uniform_int_distribution<int> number(1, 30);
  for (int i = 0; i < 300; ++i) {
    std::string text;
    char line[64];
    for (int n = 0; n < 40; ++n) {
      // Two numbers are passed for every format. Formats with one or no %d ignore the surplus
      // arguments, so one call serves the whole list; a new format must not ask for more than two
      // ints.
      std::snprintf(line, sizeof line, pieces[pick(random)], number(random),
                    number(random));
      text += line;
    }
    programs.push_back({"generated " + std::to_string(i), text});
  }
  // Programs whose jumps name blocks that each number carries once, so that
  // most are written even where the real programs are absent.
  const char *references[] = {
      "GOTO%d\n",    "G71 P%d Q%d\n", "M97 P%d\n",          "G65 H80 P%d\n",
      "$GOTO N%d\n", "GOTO N%d\n",    "IF [VC1 LT 3] N%d\n"};
  std::uniform_int_distribution<int> reference(
      0, sizeof references / sizeof *references - 1);
  // Times ten this gives 10 to 200, exactly the numbers the loop below puts on its blocks. A draw
  // of 7 writes GOTO70, and N70 exists once.
  std::uniform_int_distribution<int> block(1, 20);
  for (int i = 0; i < 100; ++i) {
    std::string text;
    char line[64];
    for (int n = 1; n <= 20; ++n) {
      std::snprintf(line, sizeof line, "N%d G01 X%d\n", 10 * n, n);
      text += line;
      // A reference follows blocks 4, 8, 12, 16 and 20, five in each program. These lines carry no
      // number of their own, so they add no second candidate for a target.
      if (n % 4 == 0) {
        std::snprintf(line, sizeof line, references[reference(random)],
                      10 * block(random), 10 * block(random));
        text += line;
      }
    }
    programs.push_back(
        {"generated, every target carried " + std::to_string(i), text});
  }
  std::size_t written = 0, refused = 0;
  for (const auto &p : programs) {
    // Each program runs with the default grid, with 100, 110, 120 and so on, and with padded
    // numbers, since padding must not reach the promise about the targets.
    for (const Values &values :
         {Values{}, Values{{"step", "10"}, {"start", "100"}},
          Values{{"width", "4"}}}) {
      Values all = values;
      all.push_back({"rewrite", ""});
      // Kept in a variable because the checker below needs the start and step the job really used,
      // defaults included.
      const JobOptions options = jobOptions(Operation::add, all);
      const JobResult r = nseq::runJob(options, p.second, "p");
      if (r.exit != 0) {
        EXPECT_EQ(r.exit, 1) << p.first;
        EXPECT_EQ(r.output, "") << p.first;
        // A refusal must say why, either as a finding or as an error text.
        EXPECT_FALSE(r.findings.empty() && r.error.empty()) << p.first;
        ++refused;
        continue;
      }
      ++written;
      // The checker answers with a description of what is broken, and an empty string means that
      // the promise holds.
      EXPECT_EQ(nseq_test::checkRewritePromise(p.second, r.output,
                                               options.numbering.start,
                                               options.numbering.step),
                "")
          << p.first;
    }
  }
  // Without these two counts the test could pass with one of its branches never entered, for
  // instance if every program were refused.
  EXPECT_GT(written, 0u);
  EXPECT_GT(refused, 0u);
}

} // namespace
