// The lines that add and del write under the machine rules, one table per
// rule, beside what the library's rules write for the same line where the
// two differ; and the options that only the machine rules use: the restart
// value, keeping every carried number, the wrap and the exhausted range.
#include <gtest/gtest.h>

#include <initializer_list>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "interface/run/run.h"
#include "rules/block_head.h"
#include "rules/labels.h"
#include "rules/numbering.h"
#include "rules/removal.h"
#include "tests/support/case_tables.h"
#include "tests/support/invariants.h"
#include "tests/support/tables.h"
#include "tests/support/test_files.h"
#include "tests/support/treat_text.h"

using namespace nseq;

namespace {

// Every line of `text` through the rule, as the second pass does.
template <class Rule> std::string applyAll(Rule &rule, std::string_view text) {
  std::string out;
  StringOutput output(out);
  TextWriter writer(output, false);
  MemorySource source(text);
  EXPECT_EQ(applyRule(source, rule, writer), RunStatus::ok);
  return out;
}

LabelTable labelsOf(std::initializer_list<const char *> labels) {
  LabelTableBuilder table;
  for (const char *label : labels)
    table.add(label);
  return table.finish();
}

std::string added(const LabelTable &labels, std::string_view text,
                  RuleSet rules, NumberingOptions options = {}) {
  options.rules = rules;
  Numbering rule(labels, options);
  return applyAll(rule, text);
}

std::string removed(const LabelTable &labels, std::string_view text,
                    RuleSet rules) {
  Removal rule(labels, rules);
  return applyAll(rule, text);
}

struct LineCase {
  const char *in;
  const char *machine; // what the machine rules write
  const char *library; // what the library's rules write
};

// Each line numbered on its own, from 1, with the labels 20, 30 and 100.
const LineCase addCases[] = {
    // Blanks (space or tab) and lower-case n.
    {"  N21 G00\n", "N1 G00\n", "N1 G00\n"},
    {"\tN22 G00\n", "N1 G00\n", "N1 \tN22 G00\n"},
    {"n0031 g20\n", "N1 g20\n", "N1 g20\n"},
    {"N23\tG00\n", "N1 G00\n", "N1 \tG00\n"},
    {"\tG01\n", "N1 G01\n", "N1 \tG01\n"},
    {"  \t\n", "", "N1 \t\n"},
    // Kept by value, wherever the number stands.
    {"  N20 G00\n", "  N20 G00\n", "  N20 G00\n"},
    {"\tn030 g20\n", "\tn030 g20\n", "N1 \tn030 g20\n"},
    {"N0100 X1\n", "N0100 X1\n", "N0100 X1\n"},
    // Block delete: the slash and its skip level stay at the head.
    {"/N5 G00 X1\n", "/N1 G00 X1\n", "N1 /G00 X1\n"},
    {"/2 G00\n", "/2 N1 G00\n", "N1 /G00\n"},
    {"/3N50 M01\n", "/3 N1 M01\n", "N1 /M01\n"},
    {"/2 N20 G00\n", "/2 N20 G00\n", "N1 /G00\n"},
    {"/G01\n", "/N1 G01\n", "N1 /G01\n"},
    // Comments, program numbers and names, headers.
    {"// N10 COMMENT\n", "// N10 COMMENT\n", "N1 // N10 COMMENT\n"},
    {":0097\n", ":0097\n", "N1 :0097\n"},
    {"<PART1.NC>\n", "<PART1.NC>\n", "N1 <PART1.NC>\n"},
    {"$NAME.MIN%\n", "$NAME.MIN%\n", "N1 $NAME.MIN%\n"},
    {";$PATH=/_N_MPF_DIR\n", ";$PATH=/_N_MPF_DIR\n", "N1 ;$PATH=/_N_MPF_DIR\n"},
    {"%\n", "%\n", "%\n"},
    {"o100 sub\n", "o100 sub\n", "N1 o100 sub\n"},
    {"O100 ENDSUB\n", "O100 ENDSUB\n", "O100 ENDSUB\n"},
    // Sequence names.
    {"NLOOP G00\n", "NLOOP G00\n", "N1 LOOP G00\n"},
    {"NAT00\n", "NAT00\n", "N1 AT00\n"},
    {"N2570 NEND:\n", "N1 NEND:\n", "N1 END:\n"},
    // Ordinary blocks and the last line of a text.
    {"G01 X10\n", "N1 G01 X10\n", "N1 G01 X10\n"},
    {"N100", "N100", "N100"},
    {"N7", "N1 ", "N1 "},
};

// Each line stripped on its own, with the label 20.
const LineCase delCases[] = {
    {"  N21 G00\n", "G00\n", "  N21 G00\n"},
    {"n0031 g20\n", "g20\n", "n0031 g20\n"},
    {"\tN22\tG00\n", "G00\n", "\tN22\tG00\n"},
    {"N23\tG00\n", "G00\n", "\tG00\n"},
    {"/2 N10 G00\n", "/2 G00\n", "/G00\n"},
    {"/3N50 M01\n", "/3 M01\n", "/M01\n"},
    {"/N30 M01\n", "/M01\n", "/M01\n"},
    {"/2 G00\n", "/2 G00\n", "/G00\n"},
    {"/2 N40\n", "/2\n", "/\n"},
    {"/2 N20 G00\n", "/2 N20 G00\n", "/G00\n"},
    {"N20 G00\n", "N20 G00\n", "N20 G00\n"},
    {"N020 G00\n", "N020 G00\n", "N020 G00\n"},
    {"NLOOP G00\n", "NLOOP G00\n", "LOOP G00\n"},
    {"N2570 NEND:\n", "NEND:\n", "END:\n"},
    // A block that held only its number keeps its line end alone.
    {"N60\n", "\n", " \n"},
    {"N60", "", " \n"},
    {"// N10\n", "// N10\n", "/\n"},
    {":0097 N10\n", ":0097 N10\n", ":0097 N10\n"},
    {"o100 sub\n", "o100 sub\n", "o100 sub\n"},
    {"N10 G01 N200\n", "G01 N200\n", "G01 N200\n"},
};

std::vector<std::string> linesOf(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    const std::size_t size =
        lf == std::string_view::npos ? text.size() : lf + 1;
    lines.emplace_back(text.substr(0, size));
    text.remove_prefix(size);
  }
  return lines;
}

std::string show(std::string_view text) {
  std::string out;
  for (char c : text)
    out += c == '\n'   ? std::string("\\n")
           : c == '\t' ? "\\t"
                       : std::string(1, c);
  return out;
}

} // namespace

TEST(MachineRules, AddWritesTheHeadsAControlReads) {
  const LabelTable labels = labelsOf({"20", "30", "100"});
  for (const LineCase &c : addCases) {
    EXPECT_EQ(added(labels, c.in, RuleSet::machine), c.machine) << show(c.in);
    EXPECT_EQ(added(labels, c.in, RuleSet::library), c.library) << show(c.in);
  }
}

TEST(MachineRules, DelStripsEveryNumberItReads) {
  const LabelTable labels = labelsOf({"20"});
  for (const LineCase &c : delCases) {
    EXPECT_EQ(removed(labels, c.in, RuleSet::machine), c.machine) << show(c.in);
    EXPECT_EQ(removed(labels, c.in, RuleSet::library), c.library) << show(c.in);
  }
}

// "--start" is the first number of every program under the machine rules;
// the library's rules restart at the step. An o-word statement is no
// program number.
TEST(MachineRules, EveryProgramStartsAtTheRestartValue) {
  const LabelTable none;
  const std::string text = "G00\nO1000\nG01\n:0097\nG02\n<P.NC>\nG03\n"
                           "o100 sub\nG04\n";
  NumberingOptions options;
  options.start = 100;
  options.step = 10;
  options.restart = 100;
  EXPECT_EQ(added(none, text, RuleSet::machine, options),
            "N100 G00\nO1000\nN100 G01\n:0097\nN100 G02\n<P.NC>\n"
            "N100 G03\no100 sub\nN110 G04\n");
  options.restart.reset();
  EXPECT_EQ(added(none, text, RuleSet::library, options),
            "N100 G00\nO1000\nN10 G01\nN20 :0097\nN30 G02\n"
            "N40 <P.NC>\nN50 G03\nN60 o100 sub\nN70 G04\n");
}

// Every carried number stays; fresh numbers avoid them and the labels.
TEST(MachineRules, KeepNumberedGivesFreshNumbersOnlyToBlocksWithout) {
  const std::string text = "N10 G00\nG01\nN11 G02\nG03\n  n0012 x\n"
                           "/2 N14 M01\n/2 M01\nNLOOP G04\nGOTO16\nG05\n";
  LabelTableBuilder builder;
  builder.add("16");
  std::vector<std::string> carried;
  for (const std::string &line : linesOf(text)) {
    bool carries = false;
    const std::string_view digits =
        carriedNumber(line, RuleSet::machine, carries);
    if (carries) {
      carried.emplace_back(digits);
      builder.add(digits);
    }
  }
  const LabelTable labels = builder.finish();
  EXPECT_EQ(carried, (std::vector<std::string>{"10", "11", "0012", "14"}));
  NumberingOptions options;
  options.start = 10;
  options.keepNumbered = true;
  EXPECT_EQ(added(labels, text, RuleSet::machine, options),
            "N10 G00\nN13 G01\nN11 G02\nN15 G03\n  n0012 x\n"
            "/2 N14 M01\n/2 N17 M01\nNLOOP G04\nN18 GOTO16\nN19 G05\n");
}

TEST(MachineRules, OnlyNumberedCountsEveryNumberItReads) {
  const LabelTable none;
  NumberingOptions options;
  options.onlyNumbered = true;
  EXPECT_EQ(added(none, "G00\n  N5 X\n/2 G01\n/2 N6 G01\nNLOOP\n\nn7\n",
                  RuleSet::machine, options),
            "G00\nN1 X\n/2 G01\n/2 N2 G01\nNLOOP\n\nN3 \n");
}

// A wrap at --max is reported once, with the line it happened on; it goes
// to the restart value.
TEST(MachineRules, WrapIsReportedWithItsLine) {
  const LabelTable labels = labelsOf({"2"});
  NumberingOptions options;
  options.rules = RuleSet::machine;
  options.max = 4;
  options.restart = 1;
  Numbering rule(labels, options);
  EXPECT_EQ(applyAll(rule, "A\n%\nB\nC\nD\nE\nF\n"),
            "N1 A\n%\nN3 B\nN4 C\nN1 D\nN3 E\nN4 F\n");
  EXPECT_TRUE(rule.wrapped());
  EXPECT_EQ(rule.wrapLine(), 5u);
  EXPECT_FALSE(rule.rangeExhausted());
  Numbering noWrap(labels, options);
  applyAll(noWrap, "A\nB\n");
  EXPECT_FALSE(noWrap.wrapped());
  EXPECT_EQ(noWrap.wrapLine(), 0u);
}

// When every number up to --max is a label, the run can tell before it
// writes anything, and the rule says so if it had to pass the limit.
TEST(MachineRules, ExhaustedRangeIsKnownBeforeAndAfter) {
  const LabelTable labels = labelsOf({"1", "2", "03"});
  NumberingOptions options;
  options.rules = RuleSet::machine;
  options.max = 3;
  EXPECT_TRUE(numberRangeExhausted(labels, options));
  Numbering rule(labels, options);
  EXPECT_EQ(applyAll(rule, "A\n"), "N4 A\n");
  EXPECT_TRUE(rule.rangeExhausted());
  options.max = 4;
  EXPECT_FALSE(numberRangeExhausted(labels, options));
  options.restart = 4;
  options.max = 3;
  EXPECT_FALSE(numberRangeExhausted(labels, options)); // nothing to hand out
  EXPECT_FALSE(numberRangeExhausted(LabelTable(), NumberingOptions()));
}

// The properties of the machine rules over the shared cases and the real
// programs, with the jumps of every target word as labels.
TEST(MachineRules, PropertiesOverSharedCasesAndRealPrograms) {
  std::vector<std::pair<std::string, std::string>> texts;
  for (const auto &c : nseq_test::programCases())
    texts.emplace_back(c.name, c.in);
  for (const auto &file : nseq_test::corpusFiles())
    texts.emplace_back(file.filename().string(), nseq_test::slurp(file));
  NumberingOptions tool;
  tool.rules = RuleSet::machine;
  tool.start = tool.step = 10;
  tool.restart = 10;
  NumberingOptions keepAll = tool;
  keepAll.keepNumbered = true;
  for (const auto &text : texts) {
    LabelTableBuilder builder;
    MemorySource first(text.second);
    ASSERT_EQ(collectLabels(first, targetAll, builder), RunStatus::ok);
    LabelTable labels = nseq_test::tableOf(builder);
    EXPECT_EQ(nseq_test::checkMachineInvariants(
                  text.second, removed(labels, text.second, RuleSet::machine),
                  false, labels),
              "")
        << text.first << ", del";
    EXPECT_EQ(nseq_test::checkMachineInvariants(
                  text.second,
                  added(labels, text.second, RuleSet::machine, tool), true,
                  labels),
              "")
        << text.first << ", add";
    // Every carried number stays where it was.
    MemorySource carried(text.second);
    ASSERT_EQ(collectCarriedNumbers(carried, RuleSet::machine, builder),
              RunStatus::ok);
    labels = builder.finish();
    const std::string kept =
        added(labels, text.second, RuleSet::machine, keepAll);
    EXPECT_EQ(
        nseq_test::checkMachineInvariants(text.second, kept, true, labels), "")
        << text.first << ", add keeping every number";
  }
}

// Both rules take most lines as they stand in the reader's runs, their CR
// LF not folded, and the rest as TextReader::next() gives them: the same
// bytes (and numbering's report) as line by line, with every line end a
// text may have, either line end written, wherever the reader's buffer
// ends, with a writer's buffer that fills within a few lines, and with the
// options that change what a line uses.
TEST(MachineRules, RunsWriteWhatLineByLineWrites) {
  const char *pieces[] = {"N5 ",
                          "N05",
                          "n6 ",
                          "/N7 ",
                          "O1",
                          "%",
                          "N9:",
                          "N8 %",
                          "GOTO5",
                          "GOTO 6",
                          "M97 P5",
                          "G01",
                          "X1",
                          " ",
                          "\t",
                          "\r",
                          "N",
                          "(C) ",
                          "N12345678901234567890 ",
                          "N99999 ",
                          "\n",
                          "\r\n"};
  const char *ends[] = {"\n", "\r\n", "\r\r\n", ""};
  std::mt19937 random(20261225);
  std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1),
      end(0, std::size(ends) - 1);
  std::uniform_int_distribution<int> count(0, 4), lines(1, 14), chunk(1, 40);
  std::vector<std::string> texts;
  for (int program = 0; program < 3000; ++program) {
    std::string text;
    for (int l = lines(random); l > 0; --l) {
      for (int p = count(random); p > 0; --p)
        text += pieces[piece(random)];
      text += ends[end(random)];
    }
    if (!text.empty())
      texts.push_back(text);
  }
  for (const auto &c : nseq_test::programCases())
    texts.push_back(c.in);
  for (const auto &file : nseq_test::corpusFiles())
    texts.push_back(nseq_test::slurp(file));

  int variant = 0;
  // `rule` over the lines of `text`, line by line or in runs.
  const auto apply = [](auto &rule, const std::string &text, bool crlf,
                        std::size_t buffer, bool inRuns,
                        std::size_t room = std::size_t(1) << 20) {
    std::string out;
    StringOutput output(out);
    TextWriter writer(output, crlf, room);
    MemorySource source(text);
    TextReader reader(source, buffer);
    if (inRuns) {
      EXPECT_TRUE(rule.takesRawLines());
      EXPECT_EQ(applyRule(reader, rule, writer), RunStatus::ok);
    } else {
      std::string_view line;
      while (reader.next(line))
        rule.applyTo(line, writer);
      EXPECT_TRUE(writer.flush());
    }
    return out;
  };
  for (const std::string &text : texts) {
    ++variant;
    NumberingOptions options;
    options.rules = RuleSet::machine;
    options.restart = 1;
    options.onlyNumbered = variant % 7 == 3;
    options.keepNumbered = variant % 5 == 2;
    if (variant % 3 == 1) {
      options.step = 10;
      options.width = 4;
    }
    if (variant % 11 == 5)
      options.max = 7; // wraps
    LabelTableBuilder builder;
    MemorySource first(text);
    ASSERT_EQ(collectLabels(first, targetAll, builder), RunStatus::ok);
    if (options.keepNumbered) {
      MemorySource carried(text);
      ASSERT_EQ(collectCarriedNumbers(carried, RuleSet::machine, builder),
                RunStatus::ok);
    }
    const LabelTable labels = builder.finish();
    const bool crlf = variant % 2 == 0;
    const std::size_t size = static_cast<std::size_t>(chunk(random));

    // A writer's buffer that fills within a few lines, now and then.
    const std::size_t room =
        variant % 4 == 0 ? 1 + variant % 61 : std::size_t(1) << 20;

    Numbering one(labels, options), runs(labels, options);
    ASSERT_EQ(apply(runs, text, crlf, size, true, room),
              apply(one, text, crlf, size, false))
        << "add: " << text << " chunk " << size << (crlf ? " CR LF" : " LF")
        << " room " << room;
    EXPECT_EQ(runs.next(), one.next());
    EXPECT_EQ(runs.wrapped(), one.wrapped());
    EXPECT_EQ(runs.wrapLine(), one.wrapLine());
    EXPECT_EQ(runs.rangeExhausted(), one.rangeExhausted());
    Removal strip(labels, RuleSet::machine),
        stripRuns(labels, RuleSet::machine);
    ASSERT_EQ(apply(stripRuns, text, crlf, size, true, room),
              apply(strip, text, crlf, size, false))
        << "del: " << text << " chunk " << size << (crlf ? " CR LF" : " LF")
        << " room " << room;
  }
}
