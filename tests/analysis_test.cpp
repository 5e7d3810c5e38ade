// The first pass of the tool: the numbers to keep, the numbers blocks
// carry, and the computed jumps that make add and del refuse.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "interface/run/analysis.h"
#include "interface/run/run.h"
#include "interface/run/textio.h"
#include "tests/support/tables.h"
#include "tests/support/test_files.h"

using nseq::Analysis;
using nseq::AnalysisOptions;

namespace {

// Reads the text through the line reader and feeds it line by line, then calls finish(). The tests
// using this helper query an analysis only after that, so each text needs an Analysis of its own.
void feedAll(Analysis &analysis, const std::string &text) {
  nseq::MemorySource source(text);
  nseq::TextReader reader(source);
  std::string_view line;
  while (reader.next(line))
    analysis.feed(line);
  analysis.finish();
}

// Flattens each hazard to "line: jump: message", so one vector comparison checks count, order and
// wording together. Lines count from 1: in "#140=51\nGOTO#140\n" the jump is reported as "2:
// GOTO#140: ...".
std::vector<std::string> hazardsOf(const Analysis &analysis) {
  std::vector<std::string> out;
  for (const nseq::Hazard &h : analysis.hazards())
    out.push_back(std::to_string(h.line) + ": " + h.jump + ": " + h.message);
  return out;
}

// Must match the message for add word for word, since hazards are compared as whole strings; the
// tests put the line and the jump in front.
const char addAdvice[] = "computed jump; it may land on any numbered block: "
                         "use --keep-numbered (or --force)";

} // namespace

TEST(Analysis, LabelsAndHazards) {
  using Values = std::vector<std::int64_t>;
  using Lines = std::vector<std::string>;
  struct Case {
    const char *name;
    std::string program;
    // Compared by value: "goto 0300" must answer to 300.
    Values labels;    // values that are labels
    // Numbers that stand in the program but name no block: 10 is a block's own number, P1000 of
    // M98 names a program, and Q3000 stands in a G73 block without a P word, while a cycle needs
    // both.
    Values notLabels; // values that are not
    Lines hazards;    // for add
  } cases[] = {
      {"every GOTO of a line, comments too",
       "N10 GOTO100 (GOTO200)\ngoto 0300\nG00 ; GOTO7\n",
       {100, 200, 300, 7},
       {10},
       {}},
      {"target words in any letter case",
       "m97 p5\nG71 P45 Q55\nM99 P30\nM98 P1000 Q20\nG73 Z-2. Q3000\n",
       {5, 45, 55, 30, 20},
       {1000, 3000},
       {}},
      {"names and GOTO N10", "GOTO NLOOP\nGOTO N10\n", {10}, {}, {}},
      {"computed jumps",
       "#140=51\nGOTO#140\nM97 P#5\n(GOTO#1)\n",
       {},
       {51},
       {"2: GOTO#140: " + std::string(addAdvice),
        "3: M97 P#5: " + std::string(addAdvice)}},
  };
  for (const Case &c : cases) {
    Analysis analysis{AnalysisOptions()};
    feedAll(analysis, c.program);
    for (std::int64_t v : c.labels)
      EXPECT_TRUE(nseq_test::tableOf(analysis.labels()).isLabelNum(v))
          << c.name << " " << v;
    for (std::int64_t v : c.notLabels)
      EXPECT_FALSE(nseq_test::tableOf(analysis.labels()).isLabelNum(v))
          << c.name << " " << v;
    // The whole list is compared, so an unexpected hazard fails too. Labels are only probed for
    // the listed values; an extra one goes unnoticed unless notLabels names it.
    EXPECT_EQ(hazardsOf(analysis), c.hazards) << c.name;
  }
}

TEST(Analysis, HazardsDependOnTheJob) {
  const std::string program = "N10 X1\nIF [#1 EQ 1] GOTO#1\nN20 X2\n";
  AnalysisOptions add;
  Analysis forAdd(add);
  feedAll(forAdd, program);
  EXPECT_EQ(hazardsOf(forAdd),
            std::vector<std::string>{"2: GOTO#1: " + std::string(addAdvice)});
  EXPECT_EQ(forAdd.computedJumps(), 1u);

  AnalysisOptions keep;
  // With every numbered block kept, the computed jump can still land where it did, so the hazard
  // disappears.
  keep.keepNumbered = true;
  keep.collectCarried = true;
  Analysis keeping(keep);
  feedAll(keeping, program);
  EXPECT_TRUE(keeping.hazards().empty());
  EXPECT_TRUE(nseq_test::tableOf(keeping.carried()).isLabelNum(10));
  EXPECT_TRUE(nseq_test::tableOf(keeping.carried()).isLabelNum(20));
  // Shows that carried() holds the numbers at the head of blocks, not just any number in the text.
  EXPECT_FALSE(nseq_test::tableOf(keeping.carried()).isLabelNum(1));

  AnalysisOptions del;
  del.forDel = true;
  del.keepNumbered = true; // no help to del
  Analysis forDel(del);
  feedAll(forDel, program);
  EXPECT_EQ(hazardsOf(forDel),
            std::vector<std::string>{
                "2: GOTO#1: computed jump; it may land on any numbered "
                "block, and del strips them: use --force"});

  // The library's rules never refuse; their labels are the library's.
  AnalysisOptions library;
  library.rules = nseq::RuleSet::library;
  library.targets = nseq::targetGoto;
  Analysis lib(library);
  // The program ends with a line feed, so "GOTO5 GOTO6" is a line of its own. The library reads
  // only its first jump, giving 5 but not 6, and passes over the lower-case "goto7".
  feedAll(lib, program + "GOTO5 GOTO6\ngoto7\n");
  EXPECT_TRUE(lib.hazards().empty());
  EXPECT_TRUE(nseq_test::tableOf(lib.labels()).isLabelNum(5));
  EXPECT_FALSE(nseq_test::tableOf(lib.labels()).isLabelNum(6));
  EXPECT_FALSE(nseq_test::tableOf(lib.labels()).isLabelNum(7));
  EXPECT_TRUE(nseq_test::tableOf(lib.labels())
                  .isLabelStr("")); // the computed GOTO's label
}

// Files written with O-word subroutines: a G70/G71 names a subroutine.
TEST(Analysis, LearnsOWordSubroutines) {
  // The G71 block has both P and Q, so 100 would count as a block number if the "o100 sub" before
  // it had not switched the reading.
  Analysis analysis{AnalysisOptions()};
  feedAll(analysis, "o100 sub\nG1 X1\no100 endsub\nG71 P1 Q100 D0.5\n");
  EXPECT_TRUE(analysis.oWordSubroutines());
  EXPECT_FALSE(nseq_test::tableOf(analysis.labels()).isLabelNum(100));
}

// What the real programs name, as a machinist reads them.
TEST(Analysis, RealPrograms) {
  struct Case {
    const char *file;
    std::vector<std::int64_t> labels;
    std::vector<std::string> hazards;
  } cases[] = {
      {"fanuc_O9250_goto_computed_return_GOTO140.nc",
       {49, 52, 53, 59, 100, 200, 300, 400, 900, 999},
       {"152: GOTO#140: " + std::string(addAdvice)}},
      {"haas_lathe_G71_G70_PQ_refs.nc", {46, 55}, {}},
      {"haas_lathe_G71_duplicate_N45_student.nc", {45, 58}, {}},
      {"haas_M97_P5_L_var_G52_while_sub_after_M30.nc", {5}, {}},
      {"haas_blockdelete_M97_P5_while_unref_N15.nc", {5}, {}},
      {"fanuc_multi_percent_sections_dangling_GOTO789", {789}, {}},
      {"lnc_syntec_probe_M10820_cstyle_if_goto", {1}, {}},
  };
  // Counts the files found, to tell a partial corpus from none at all.
  int seen = 0;
  for (const Case &c : cases) {
    const std::filesystem::path path =
        std::filesystem::path(nseq_test::corpusDir()) / c.file;
    // A missing file is passed over, and the others are still checked.
    if (!std::filesystem::exists(path))
      continue;
    const std::string text = nseq_test::slurp(path);
    ++seen;
    Analysis analysis{AnalysisOptions()};
    feedAll(analysis, text);
    for (std::int64_t v : c.labels)
      EXPECT_TRUE(nseq_test::tableOf(analysis.labels()).isLabelNum(v))
          << c.file << " " << v;
    EXPECT_EQ(hazardsOf(analysis), c.hazards) << c.file;
  }
  // Without this, a run that checked nothing would show as passed.
  if (seen == 0)
    GTEST_SKIP() << "no corpus at " << nseq_test::corpusDir();
}

namespace {

// What an analysis learnt, to compare two of them.
std::string learnt(const Analysis &a, const std::string &text) {
  std::string out = std::to_string(a.lines()) + " lines, " +
                    std::to_string(a.computedJumps()) + " computed, " +
                    (a.oWordSubroutines() ? "o-word subroutines" : "") + "\n";
  for (const std::string &h : hazardsOf(a))
    out += h + "\n";
  // Every number the text holds, asked of the labels.
  const nseq::LabelTable labels =
      nseq_test::tableOf(const_cast<Analysis &>(a).labels());
  // Asks the labels about each run of digits as written. A number that occurs twice is listed
  // twice, which does no harm: both digests compared come from the same text.
  for (std::size_t p = 0; p < text.size(); ++p) {
    std::size_t e = p;
    while (e < text.size() && text[e] >= '0' && text[e] <= '9')
      ++e;
    if (e > p) {
      const std::string digits = text.substr(p, e - p);
      if (labels.isLabelStr(digits))
        out += digits + " ";
      // The loop's ++p then steps over the byte at e, which is known not to be a digit.
      p = e;
    }
  }
  return out;
}

} // namespace

// Fed runs of lines, the first pass learns what it learns line by line.
TEST(Analysis, RunsOfLinesAsLines) {
  // The first text gathers the awkward cases: a CR LF line end, an indented upper-case "O200 SUB",
  // a "GO" and "TO5" that must not join across the line feed, and a last line without one.
  std::vector<std::pair<std::string, std::string>> texts = {
      {"lines", "N10 G01\r\nGOTO10\nG01 X1\n(M97 P7)\no100 sub\n  O200 SUB\n"
                "G71 P1 Q2\nGOTO#3\nGO\nTO5\nlast GOTO9"},
      {"no line end", "G00 X1"},
      {"empty", ""},
  };
  for (const auto &file : nseq_test::corpusFiles())
    texts.push_back({file.filename().string(), nseq_test::slurp(file)});
  for (const auto &[name, text] : texts) {
    AnalysisOptions options;
    Analysis byLine(options);
    std::size_t begin = 0;
    while (begin < text.size()) {
      std::size_t lf = text.find('\n', begin);
      // The line feed stays with its line. The npos case needs its own branch: npos + 1 wraps to 0
      // and the loop would start over for ever.
      std::size_t end = lf == std::string::npos ? text.size() : lf + 1;
      byLine.feed(std::string_view(text).substr(begin, end - begin));
      begin = end;
    }
    byLine.finish();
    // In blocks of a few lines and as a whole.
    for (std::size_t linesPerBlock : {1, 3, 1000000}) {
      // A fresh analysis for each block size. With one or three lines per block, "o100 sub" and
      // the G71 line fall in different blocks, so what was learnt must carry over between calls.
      Analysis byBlock(options);
      std::size_t from = 0, count = 0;
      begin = 0;
      while (begin < text.size()) {
        std::size_t lf = text.find('\n', begin);
        begin = lf == std::string::npos ? text.size() : lf + 1;
        // The second condition hands over a short last run: the 11 lines of the first text go in
        // as 3, 3, 3 and 2.
        if (++count == linesPerBlock || begin == text.size()) {
          // The run ends just past a line feed or at the end of the text, so no line is split
          // between two calls.
          byBlock.feedBlock(std::string_view(text).substr(from, begin - from));
          from = begin;
          count = 0;
        }
      }
      byBlock.finish();
      EXPECT_EQ(learnt(byBlock, text), learnt(byLine, text))
          << name << ", " << linesPerBlock << " lines per block";
    }
  }
}
