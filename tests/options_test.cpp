// The options of nseq add and del: how the command line is parsed, what
// each numbering option and each target word does to a program, alone and
// together with labels and "O" lines, and properties over real programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "cli/options.h"
#include "interface/run/run.h"
#include "rules/block_head.h"
#include "rules/labels.h"
#include "rules/line_routines.h"
#include "tests/support/case_tables.h"
#include "tests/support/test_files.h"
#include "tests/support/treat_text.h"

using namespace nseq;
using nseq::Operation;
using Eol = nseq::JobEol;
using nseq::cli::Options;

using nseq_test::slurp;

namespace {

// Puts a program name in front of the arguments and runs the parser just as main would. The
// pointers in argv borrow from args, which is taken by value and so holds the strings until the
// call has returned. Growing or changing args after the loop would leave them dangling.
bool parse(std::vector<std::string> args, Options &options,
           std::string &error) {
  // The first element stands where main has the program's name, so the operation is the second.
  // With args empty the count is still 1, which is how the error table gets "missing operation".
  std::vector<const char *> argv{"nseq"};
  for (const std::string &a : args)
    argv.push_back(a.c_str());
  // The array has no closing null pointer, unlike main's argv, so the count alone tells the parser
  // where to stop.
  return cli::parseArguments(static_cast<int>(argv.size()), argv.data(),
                             options, error);
}

// Renders a case for failure messages. Each argument, the last included, is followed by a blank,
// so text streamed after it, such as the parser's error, stands apart without a separator of its
// own.
std::string joined(const std::vector<std::string> &args) {
  std::string text;
  for (const std::string &a : args)
    text += a + " ";
  return text;
}

} // namespace

// Each row spells out every checked value, defaults included, so a row also shows that an option
// leaves the others alone. The rows are filled by position: a field added to Case or moved has to
// be matched in all of them.
TEST(Arguments, ValuesReachTheOptions) {
  // The largest 64-bit value means no limit. Giving --max=9223372036854775807 therefore yields the
  // same options as giving no --max at all, as one row checks.
  const std::int64_t none = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::vector<std::string> args;
    Operation op;
    std::int64_t start, step;
    // 0 is the default, for numbers written without padding. The option itself takes 1 to 18 only,
    // so 0 cannot come from the command line.
    int width;
    std::int64_t max;
    bool onlyNumbered;
    // A mask with one bit for each target word. GOTO's bit is set whichever words are named:
    // "M97,G71" gives targetGoto | targetM97 | targetG71. A word named twice, as in
    // "GOTO,M98,M98", changes nothing.
    unsigned targets;
    Eol eol;
    bool inPlace;
    // Only the number of files is compared. A lone "-" counts as one, while "--" ends the options
    // and is not counted, so "-odd-name.nc" after it is a file and not an unknown option.
    std::size_t files;
  } cases[] = {
      {{"add"},
       Operation::add,
       1,
       1,
       0,
       none,
       false,
       targetAll,
       Eol::automatic,
       false,
       0},
      // Without --start numbering begins at the step, as after an O line.
      {{"add", "--step", "10"},
       Operation::add,
       10,
       10,
       0,
       none,
       false,
       targetAll,
       Eol::automatic,
       false,
       0},
      {{"add", "--step=10", "--start", "5"},
       Operation::add,
       5,
       10,
       0,
       none,
       false,
       targetAll,
       Eol::automatic,
       false,
       0},
      {{"add", "--library-rules", "--start", "-3", "--step", "2"},
       Operation::add,
       -3,
       2,
       0,
       none,
       false,
       targetGoto,
       Eol::automatic,
       false,
       0},
      {{"add", "--width", "4", "--max", "99999", "--only-numbered"},
       Operation::add,
       1,
       1,
       4,
       99999,
       true,
       targetAll,
       Eol::automatic,
       false,
       0},
      {{"add", "--width=18", "--max=9223372036854775807"},
       Operation::add,
       1,
       1,
       18,
       none,
       false,
       targetAll,
       Eol::automatic,
       false,
       0},
      {{"add", "--targets", "M97,G71"},
       Operation::add,
       1,
       1,
       0,
       none,
       false,
       targetGoto | targetM97 | targetG71,
       Eol::automatic,
       false,
       0},
      // Words in any letter case.
      {{"add", "--targets", "m97,G71,All"},
       Operation::add,
       1,
       1,
       0,
       none,
       false,
       targetAll,
       Eol::automatic,
       false,
       0},
      {{"add", "--targets", "goto,m98"},
       Operation::add,
       1,
       1,
       0,
       none,
       false,
       targetGoto | targetM98,
       Eol::automatic,
       false,
       0},
      {{"del", "--targets=all", "--eol", "lf"},
       Operation::del,
       1,
       1,
       0,
       none,
       false,
       targetAll,
       Eol::lf,
       false,
       0},
      {{"del", "--targets", "GOTO,M98,M98"},
       Operation::del,
       1,
       1,
       0,
       none,
       false,
       targetGoto | targetM98,
       Eol::automatic,
       false,
       0},
      {{"add", "-i", "a.nc", "b.nc"},
       Operation::add,
       1,
       1,
       0,
       none,
       false,
       targetAll,
       Eol::automatic,
       true,
       2},
      {{"del", "a.nc", "--in-place", "b.nc", "c.nc"},
       Operation::del,
       1,
       1,
       0,
       none,
       false,
       targetAll,
       Eol::automatic,
       true,
       3},
      {{"check", "--targets", "G70,G71,G72,G73", "p.nc"},
       Operation::check,
       1,
       1,
       0,
       none,
       false,
       targetGoto | targetG70 | targetG71 | targetG72 | targetG73,
       Eol::automatic,
       false,
       1},
      {{"add", "--", "-odd-name.nc"},
       Operation::add,
       1,
       1,
       0,
       none,
       false,
       targetAll,
       Eol::automatic,
       false,
       1},
      {{"check", "-"},
       Operation::check,
       1,
       1,
       0,
       none,
       false,
       targetAll,
       Eol::automatic,
       false,
       1},
      // Target words in any letter case; "goto" is GOTO alone.
      {{"add", "--targets", "m97,g71"},
       Operation::add,
       1,
       1,
       0,
       none,
       false,
       targetGoto | targetM97 | targetG71,
       Eol::automatic,
       false,
       0},
      {{"del", "--targets", "goto"},
       Operation::del,
       1,
       1,
       0,
       none,
       false,
       targetGoto,
       Eol::automatic,
       false,
       0},
      // The library's rules protect GOTO alone unless told otherwise.
      {{"add", "--library-rules"},
       Operation::add,
       1,
       1,
       0,
       none,
       false,
       targetGoto,
       Eol::automatic,
       false,
       0},
      {{"del", "--library-rules", "--targets", "M97"},
       Operation::del,
       1,
       1,
       0,
       none,
       false,
       targetGoto | targetM97,
       Eol::automatic,
       false,
       0},
      {{"check", "a.nc", "b.nc"},
       Operation::check,
       1,
       1,
       0,
       none,
       false,
       targetAll,
       Eol::automatic,
       false,
       2},
      {{"check", "--targets", "goto", "a.nc", "b.nc"},
       Operation::check,
       1,
       1,
       0,
       none,
       false,
       targetGoto,
       Eol::automatic,
       false,
       2},
  };
  for (const Case &c : cases) {
    // A new Options for each case, so that a value set by one row cannot make the next one pass.
    Options o;
    std::string error;
    // Stops the test on a refusal, since the fields compared below would mean nothing after a
    // failed parse.
    ASSERT_TRUE(parse(c.args, o, error)) << joined(c.args) << error;
    EXPECT_EQ(o.job.op, c.op) << joined(c.args);
    EXPECT_EQ(o.job.numbering.start, c.start) << joined(c.args);
    EXPECT_EQ(o.job.numbering.step, c.step) << joined(c.args);
    EXPECT_EQ(o.job.numbering.width, c.width) << joined(c.args);
    EXPECT_EQ(o.job.numbering.max, c.max) << joined(c.args);
    EXPECT_EQ(o.job.numbering.onlyNumbered, c.onlyNumbered) << joined(c.args);
    EXPECT_EQ(o.job.targets, c.targets) << joined(c.args);
    EXPECT_EQ(o.job.eol, c.eol) << joined(c.args);
    EXPECT_EQ(o.inPlace, c.inPlace) << joined(c.args);
    EXPECT_EQ(o.files.size(), c.files) << joined(c.args);
  }
}

// The usage lines, written by hand, against the option table: each
// operation's lines name exactly the options that apply to it.
TEST(OptionTable, UsageNamesEveryOptionOfEachOperation) {
  const std::string usage = cli::usageText;
  // The text is searched once per operation, so an option shared by add and del has to be named in
  // the lines of both.
  for (Operation op : {Operation::add, Operation::del, Operation::check}) {
    const std::string head = std::string("nseq ") + operationName(op);
    const std::size_t from = usage.find(head);
    ASSERT_NE(from, std::string::npos) << head;
    // The slice runs from this operation's head to the next "nseq ". Searching from one character
    // further on keeps the head from finding itself. For the last operation find gives npos, and
    // substr cuts the oversized length at the end of the text.
    const std::string lines =
        usage.substr(from, usage.find("nseq ", from + 1) - from);
    for (std::size_t i = 0; i < optionRowCount; ++i) {
      const OptionRow &row = optionRows[i];
      // A row whose mask is 0 belongs to none of the three operations, so the usage has nothing to
      // show for it.
      if (row.ops == 0)
        continue;
      // Either spelling will do, the long name or the letter in brackets; a letter of 0 means
      // there is no short form. The bracket matters: a search for "-i" alone would also succeed
      // inside "--in-place".
      const bool named =
          lines.find("--" + std::string(row.name)) != std::string::npos ||
          (row.letter &&
           lines.find(std::string("[-") + row.letter) != std::string::npos);
      // Compares both ways, so an option missing from the lines fails, and so does one named there
      // that the operation would refuse.
      EXPECT_EQ(named, (row.ops & operationBit(op)) != 0)
          << row.name << " in the usage of " << head;
    }
  }
}

// Every option field of the page is an option of a job (none of the
// command line's own).
TEST(OptionTable, ThePageOffersOptionsOfTheTable) {
  const std::string page = slurp(NSEQ_PAGE);
  ASSERT_FALSE(page.empty());
  std::size_t fields = 0;
  const std::string attribute = "data-option=\"";
  // First direction, from the page to the table. The search goes on one character past each hit,
  // so every occurrence of the attribute is visited once and the loop ends at npos.
  for (std::size_t at = page.find(attribute); at != std::string::npos;
       at = page.find(attribute, at + 1)) {
    const std::size_t begin = at + attribute.size();
    // The name is what stands between the attribute's opening quote and the next one:
    // data-option="step" gives step.
    const std::string name = page.substr(begin, page.find('"', begin) - begin);
    const OptionRow *row = findOption(name);
    // findOption gives a null pointer for a name the table lacks, so the row is tested before its
    // members are read.
    EXPECT_TRUE(row && !row->toolOnly && row->ops != 0)
        << "the page's field " << name;
    ++fields;
  }
  // With no field found the loop above would have checked nothing and still passed.
  EXPECT_GT(fields, 0u);
  // ... every option of a job has its field, and every control its choice.
  for (std::size_t i = 0; i < optionRowCount; ++i) {
    if (optionRows[i].toolOnly || optionRows[i].ops == 0)
      continue;
    // The closing quote is part of the search. Without it the field data-option="keep-numbered"
    // would also satisfy the search for "keep", and a missing field would go unnoticed.
    EXPECT_NE(page.find(attribute + optionRows[i].name + "\""),
              std::string::npos)
        << "no field for --" << optionRows[i].name;
  }
  // The tag is left open in the search string, so further attributes may follow the id.
  const std::size_t select = page.find("<select id=\"opt-control\"");
  ASSERT_NE(select, std::string::npos);
  // Only the text up to the closing tag is searched; the values of any other select on the page
  // must not be taken for controls.
  const std::string choices =
      page.substr(select, page.find("</select>", select) - select);
  std::size_t named = 0;
  const std::string option = "<option value=\"";
  for (std::size_t at = choices.find(option); at != std::string::npos;
       at = choices.find(option, at + 1)) {
    const std::size_t begin = at + option.size();
    const std::string value =
        choices.substr(begin, choices.find('"', begin) - begin);
    if (value.empty())
      continue; // every control, the default
    EXPECT_NE(findControl(value), nullptr) << "the page's control " << value;
    ++named;
  }
  // Each named value was looked up above, so an equal count means that no control is left out, as
  // long as the page lists none twice.
  EXPECT_EQ(named, controlCount);
}

// --threads T counts the threads that treat the text: from 2 on, T
// workers; 0 and 1 leave the calling thread alone, with no worker.
TEST(Arguments, ThreadsGiveTheWorkers) {
  const struct {
    std::vector<std::string> args;
    int workers; // -1: as the machine suits
  } cases[] = {
      {{"add"}, -1},
      {{"add", "--threads", "0"}, 0},
      {{"add", "--threads", "1"}, 0},
      {{"del", "--threads=2"}, 2},
      {{"add", "-i", "--threads", "64", "a.nc"}, 64},
  };
  // 64 is the largest count taken; the error table below refuses 65.
  for (const auto &c : cases) {
    Options o;
    std::string error;
    ASSERT_TRUE(parse(c.args, o, error)) << joined(c.args) << error;
    // -1 can only be the default, because the parser refuses "--threads -1". Code that reads the
    // field can therefore tell "not given" from a wish for no workers, which is 0.
    EXPECT_EQ(o.threads, c.workers) << joined(c.args);
  }
}

// The messages are compared whole, so their wording is part of what the tests hold fixed, and a
// new target word or control changes the lists in them. The limits between options do not depend
// on the order of the words: "--max 5 --step 6" is refused although the step comes after the limit
// it breaks.
TEST(Arguments, UsageErrorsSayWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    // The refused value is quoted as it was typed, blanks included, as in ' 4' for the width.
    const char *message;
  } cases[] = {
      {{}, "missing operation (use add, del or check)"},
      {{"renumber"}, "unknown operation 'renumber' (use add, del or check)"},
      {{"--step", "2", "add"},
       "missing operation before --step (use add, del or check)"},
      {{"add", "--step", "0"},
       "--step takes an integer from 1 to 2147483647, not '0'"},
      {{"add", "--step", "-1"},
       "--step takes an integer from 1 to 2147483647, not '-1'"},
      {{"add", "--step", "2147483648"},
       "--step takes an integer from 1 to 2147483647, not '2147483648'"},
      {{"add", "--width", "0"},
       "--width takes an integer from 1 to 18, not '0'"},
      {{"add", "--width", "19"},
       "--width takes an integer from 1 to 18, not '19'"},
      {{"add", "--width", " 4"},
       "--width takes an integer from 1 to 18, not ' 4'"},
      {{"add", "--max", "0"}, "--max takes a positive integer, not '0'"},
      {{"add", "--max", "9223372036854775808"},
       "--max takes a positive integer, not '9223372036854775808'"},
      {{"add", "--step", "10", "--max", "9"},
       "--max must be at least the step (10)"},
      {{"add", "--max", "5", "--step", "6"},
       "--max must be at least the step (6)"},
      {{"add", "--only-numbered=yes"}, "option --only-numbered takes no value"},
      {{"add", "--targets", "M97,M30"},
       "--targets: unknown word 'M30' (choose from M96, M97, M98, M99, G70, "
       "G71, G72, G73, G65, IF, @, RPT, SEQUENCE, G20, all)"},
      {{"add", "--targets", "m30"},
       "--targets: unknown word 'm30' (choose from M96, M97, M98, M99, G70, "
       "G71, G72, G73, G65, IF, @, RPT, SEQUENCE, G20, all)"},
      {{"add", "--targets", ""},
       "--targets: unknown word '' (choose from M96, M97, M98, M99, G70, "
       "G71, G72, G73, G65, IF, @, RPT, SEQUENCE, G20, all)"},
      {{"add", "--targets", "M97,"},
       "--targets: unknown word '' (choose from M96, M97, M98, M99, G70, "
       "G71, G72, G73, G65, IF, @, RPT, SEQUENCE, G20, all)"},
      {{"add", "--targets"}, "option --targets needs a value"},
      {{"del", "--step", "2"}, "option --step does not apply to del"},
      {{"del", "--only-numbered"},
       "option --only-numbered does not apply to del"},
      {{"check", "--eol", "lf"}, "option --eol does not apply to check"},
      {{"add", "--threads", "-1"},
       "--threads takes an integer from 0 to 64, not '-1'"},
      {{"del", "--threads", "65"},
       "--threads takes an integer from 0 to 64, not '65'"},
      {{"check", "--threads", "2"}, "option --threads does not apply to check"},
      {{"check", "-i", "a.nc"}, "option --in-place does not apply to check"},
      {{"add", "--start", "100", "--max", "99"},
       "--max must be at least --start (100)"},
      {{"add", "--keep", "10,x"},
       "--keep takes comma-separated block numbers, not 'x'"},
      {{"add", "--keep", "10,,20"},
       "--keep takes comma-separated block numbers, not ''"},
      {{"del", "--keep-numbered"},
       "option --keep-numbered does not apply to del"},
      {{"add", "--force=yes"}, "option --force takes no value"},
      {{"check", "--keep", "5"}, "option --keep does not apply to check"},
      {{"add", "--diff", "-i", "a.nc"},
       "--diff shows a change without making it; it cannot go with "
       "--in-place"},
      {{"add", "a.nc", "b.nc"}, "several FILEs need --in-place (-i)"},
      {{"add", "-i"}, "--in-place needs at least one FILE"},
      {{"del", "-i", "a.nc", "-"},
       "--in-place cannot rewrite standard input ('-')"},
      {{"add", "-x"}, "unknown option '-x'"},
      // No control takes a negative number, nor one out of its range.
      {{"add", "--start", "-3"},
       "--start -3: no control takes a negative sequence number (the least "
       "is 0)"},
      {{"add", "--control", "fanuc", "--start", "0"},
       "--start 0: fanuc numbers blocks from 1"},
      {{"add", "--control", "fanuc", "--start", "100000"},
       "--start 100000 passes fanuc's largest number 99999"},
      {{"add", "--control", "fanuc", "--max", "999999"},
       "--max 999999 passes fanuc's largest number 99999"},
      {{"check", "--control", "fanuk"},
       "--control: unknown control 'fanuk' (choose from fanuc, haas, "
       "mitsubishi, okuma, siemens, heidenhain, fagor, linuxcnc, "
       "sinumerik8xx, isg, codesys)"},
      {{"del", "--control", "haas", "--library-rules"},
       "--control reads a program as that control does; it cannot go with "
       "--library-rules"},
  };
  for (const Case &c : cases) {
    Options o;
    std::string error;
    // A refusal needs both results: false from the parser, and the reason in error.
    EXPECT_FALSE(parse(c.args, o, error)) << joined(c.args);
    EXPECT_EQ(error, c.message) << joined(c.args);
  }
}

namespace {

// Builds options from the five values the tables vary and leaves the rest, such as the restart
// value and keepNumbered, at their defaults. The first four arguments are all integers, so two in
// the wrong order would still compile: the order is start, step, width, max.
NumberingOptions
numbering(std::int64_t start, std::int64_t step = 1, int width = 0,
          std::int64_t max = std::numeric_limits<std::int64_t>::max(),
          bool onlyNumbered = false) {
  NumberingOptions o;
  o.start = start;
  o.step = step;
  o.width = width;
  o.max = max;
  o.onlyNumbered = onlyNumbered;
  return o;
}

} // namespace

// The longest row puts the rules together, with start and step 5, width 3, limit 20 and the labels
// 10 and 15. After O1 the first numbered block gets 005. The next would be 10, a label, so it gets
// 011. Then comes 016, and as 21 passes the limit, 005 again. O2 restarts at 005. G00 carries no
// number and stays bare, while N10 and N15 keep theirs.
TEST(NumberingOptions, EachOptionAloneAndWithLabelsAndOLines) {
  const std::int64_t none = std::numeric_limits<std::int64_t>::max();
  struct Case {
    const char *name;
    // The start serves only until the first O line or wrap; from there numbering goes on from the
    // step. Start 5 with step 10 writes N5, N15 and, after O2, N10. A start above the limit wraps
    // at once: 50 with a limit of 10 begins at N1.
    NumberingOptions options;
    // The bump and the limit work together. With start 8, limit 9 and the label 9, the second
    // number would be 9, is raised to 10, passes the limit and wraps to 1. If 1 were a label too,
    // it would be raised again from there.
    std::string in, out;
  } cases[] = {
      // --step
      {"step", numbering(10, 10), "G00\nG01\nG02\n",
       "N10 G00\nN20 G01\nN30 G02\n"},
      {"step restarts at K after O", numbering(10, 10),
       "G00\nG01\nO0002\nG02\nG03\n",
       "N10 G00\nN20 G01\nO0002\nN10 G02\nN20 G03\n"},
      {"step from another start", numbering(5, 10), "G00\nG01\nO2\nG02\n",
       "N5 G00\nN15 G01\nO2\nN10 G02\n"},
      // The bump raises by 1 past every label, then counting goes on by K.
      {"step with repeated bump", numbering(10, 10),
       "GOTO20\nN20 X\nGOTO21\nN21 Y\nG01\nG02\n",
       "N10 GOTO20\nN20 X\nN22 GOTO21\nN21 Y\nN32 G01\nN42 G02\n"},
      {"step negative start", numbering(-15, 10), "A\nB\nC\n",
       "N-15 A\nN-5 B\nN5 C\n"},
      // --width
      {"width", numbering(10, 10, 4), "G00\nN5 G01\n/N7 M01\n",
       "N0010 G00\nN0020 G01\nN0030 /M01\n"},
      {"width keeps the sign in front", numbering(-7, 1, 3), "A\nB\n",
       "N-007 A\nN-006 B\n"},
      {"width below the digits", numbering(123, 1, 2), "A\n", "N123 A\n"},
      {"width eighteen", numbering(1, 1, 18), "A\n", "N000000000000000001 A\n"},
      {"width and a label with zeros", numbering(5, 1, 4),
       "GOTO0005\nN0005 X\nN5 Y\nZ\n",
       "N0006 GOTO0005\nN0005 X\nN5 Y\nN0007 Z\n"},
      // --max
      {"max wraps to the restart value", numbering(98, 1, 0, 99),
       "A\nB\nC\nD\n", "N98 A\nN99 B\nN1 C\nN2 D\n"},
      {"max with step", numbering(10, 10, 0, 30), "A\nB\nC\nD\nE\n",
       "N10 A\nN20 B\nN30 C\nN10 D\nN20 E\n"},
      {"max wrap still skips labels", numbering(99, 1, 0, 99),
       "GOTO1\nGOTO2\nN1\nN2\nX\nY\n",
       "N99 GOTO1\nN3 GOTO2\nN1\nN2\nN4 X\nN5 Y\n"},
      {"max bump at the limit", numbering(8, 1, 0, 9), "GOTO9\nN9 A\nB\n",
       "N8 GOTO9\nN9 A\nN1 B\n"},
      {"start above max", numbering(50, 1, 0, 10), "A\nB\n", "N1 A\nN2 B\n"},
      // Every number up to the limit a label: numbering goes on above it
      // rather than reuse one.
      {"max range full of labels", numbering(1, 1, 0, 3),
       "GOTO1\nGOTO2\nGOTO3\nA\nO9\nB\nN1\nN2\nN3\n",
       "N4 GOTO1\nN5 GOTO2\nN6 GOTO3\nN7 A\nO9\nN4 B\nN1\nN2\nN3\n"},
      {"max and O line", numbering(5, 5, 0, 10), "A\nB\nC\nO1\nD\n",
       "N5 A\nN10 B\nN5 C\nO1\nN5 D\n"},
      // --only-numbered
      {"only numbered", numbering(1, 1, 0, none, true),
       "%\nN10 G00\nG01\n/N20 M01\n/ N21 M01\n/M01\n\n N30 X\nN\nNX\n"
       "O2\nN40 Y\n%\n",
       "%\nN1 G00\nG01\nN2 /M01\n/ N21 M01\n/M01\n\nN3 X\nN4 \nN5 X\n"
       "O2\nN1 Y\n%\n"},
      {"only numbered with labels", numbering(29, 1, 0, none, true),
       "N10 GOTO30\nG01\nN30 G02\nN40\n", "N29 GOTO30\nG01\nN30 G02\nN31 \n"},
      {"only numbered last line", numbering(1, 1, 0, none, true), "N5 A\nG01",
       "N1 A\nG01"},
      // Together.
      {"all options with labels and O lines", numbering(5, 5, 3, 20, true),
       "O1\nN1 IF [#1 EQ 0] GOTO10\nG00\nN2 G01\nN10 G02\nN3 X\nN4 Y\nN5 Z\n"
       "O2\nN6 GOTO15\nN15 A\n",
       "O1\nN005 IF [#1 EQ 0] GOTO10\nG00\nN011 G01\nN10 G02\nN016 X\n"
       "N005 Y\nN011 Z\nO2\nN005 GOTO15\nN15 A\n"},
  };
  for (const Case &c : cases) {
    // Only GOTO makes labels here, so each row's kept numbers can be read off its GOTO words
    // alone.
    EXPECT_EQ(treatText(c.in, Operation::add, c.options, targetGoto, false),
              c.out)
        << c.name;
  }
}

TEST(NumberingOptions, DefaultsAreWhatTheLibraryWrites) {
  // One Options is parsed into over and over, so the check of the start after the loop also asks
  // that no --start of an earlier parse is left in it.
  Options o;
  std::string error;
  for (const auto &c : nseq_test::programCases()) {
    if (!c.add)
      continue;
    // A shared case may have any start, and the library's rules let a negative one through;
    // without --library-rules the parser refuses "--start -3".
    ASSERT_TRUE(
        parse({"add", "--library-rules", "--start", std::to_string(c.start)}, o,
              error));
    EXPECT_EQ(
        treatText(c.in, Operation::add, o.job.numbering, o.job.targets, false),
        c.out)
        << c.name;
  }
  ASSERT_TRUE(parse({"add", "--library-rules"}, o, error));
  EXPECT_EQ(o.job.numbering.start, NumberingOptions().start);
  // Start and step are both 1 by default, so the block after the O line gets the same number as
  // the first one.
  EXPECT_EQ(treatText("G00\nO1\nG01\n", Operation::add, o.job.numbering,
                      o.job.targets, false),
            "N1 G00\nO1\nN1 G01\n");
}

// A word counts by its value and must be whole: M097 is M97, but M970 and M97.1 are not. The
// number after it must be a plain integer, so "P5.", "P#1" and "P[#1+1]" name no block. Which
// letter holds it depends on the word: "M98 P1000 Q20" gives 20 from Q and leaves P out, while G71
// uses both. Words inside a comment are read as well.
TEST(Targets, WordsAndTheirNumbers) {
  struct Case {
    const char *line;
    unsigned targets;
    // The digits as written, so "P0050" is expected as "0050". Being a set, it says nothing of the
    // order or of a number named twice.
    std::set<std::string> labels;
  } cases[] = {
      {"M97 P5\n", targetGoto, {}},
      {"M97 P5\n", targetGoto | targetM97, {"5"}},
      {"M97P5\n", targetAll, {"5"}},
      {"M097 P0050 L2\n", targetAll, {"0050"}},
      {"M970 P5\n", targetAll, {}},
      {"M97.1 P5\n", targetAll, {}},
      {"M97 P5.\n", targetAll, {}},
      {"M97 P#1\n", targetAll, {}},
      {"M97 P[#1+1]\n", targetAll, {}},
      {"M96 P20 Q8\n", targetM96, {"20"}},
      {"M99 P100\n", targetM99, {"100"}},
      {"M99 P100\n", targetAll & ~static_cast<unsigned>(targetM99), {}},
      {"M98 P1000 Q20\n", targetM98, {"20"}},
      {"M98 P1000 Q20\n", targetM97, {}},
      {"G71 P45 Q55 U0.5 W0.1 F0.2\n", targetG71, {"45", "55"}},
      {"G71 P45 Q55\n", targetG70, {}},
      {"G70 P45 Q55\n", targetG70, {"45", "55"}},
      {"G72 P7 Q9\n", targetG72, {"7", "9"}},
      // The peck depth of a milling G73 names no block.
      {"G73 X1. Y2. Z-3. R1. Q0.5 F100.\n", targetAll, {}},
      {"G73 P10 Q20 U1. W1. R3\n", targetG73, {"10", "20"}},
      {"G70.1 P3 Q4\n", targetAll, {}},
      {"G700 P3 Q4\n", targetAll, {}},
      {"IF [#1 EQ 1] GOTO5 (M97 P7)\n", targetAll, {"5", "7"}},
      {"IF [#1 EQ 1] GOTO5 (M97 P7)\n", targetGoto, {"5"}},
      {"N10 G71 P45 Q55 GOTO9\n", targetAll, {"9", "45", "55"}},
      {"G71 U1. R.5\n", targetAll, {}},
  };
  for (const Case &c : cases) {
    std::set<std::string> got;
    // The callback captures nothing; the set reaches it through the context pointer and has to be
    // cast back to exactly the type passed at the end of the call.
    forEachLineTarget(
        c.line, c.targets,
        [](const LineTarget &t, void *context) {
          // A target that is worked out when the program runs has no fixed number to protect, so
          // it is left out of the comparison.
          if (!t.computed)
            static_cast<std::set<std::string> *>(context)->insert(
                std::string(t.number));
        },
        &got);
    EXPECT_EQ(got, c.labels) << c.line << " targets " << c.targets;
    // The label table gets the same numbers.
    LabelTableBuilder builder;
    collectLineLabels(c.line, c.targets, builder);
    const LabelTable table = builder.finish();
    // The count shows that the table holds nothing beyond the expected labels, and the loop below
    // that it holds each of them. Neither check would do alone.
    EXPECT_EQ(table.slots(), c.labels.size()) << c.line;
    for (const std::string &label : c.labels)
      EXPECT_TRUE(table.isLabelStr(label)) << c.line << " " << label;
  }
}

// Add and del have to agree on what a label is. If either took the number off N45 or N55, the
// cycle in the lathe program would name a block that is no longer there.
TEST(Targets, KeepTheBlocksTheyNameInBothRules) {
  const std::string lathe = "O1\nN10 G00 X2.\nG71 P45 Q55 U.5 W.1 F.2\n"
                            "N45 G00 X1.\nN50 G01 Z-1.\nN55 G01 X2.\n"
                            "G70 P45 Q55\nN60 M30\n";
  // The 44 never shows in the output: the O1 line comes before the first block and sets numbering
  // back to the step, 1.
  NumberingOptions o = numbering(44);
  EXPECT_EQ(treatText(lathe, Operation::add, o, targetAll, false),
            "O1\nN1 G00 X2.\nN2 G71 P45 Q55 U.5 W.1 F.2\nN45 G00 X1.\n"
            "N3 G01 Z-1.\nN55 G01 X2.\nN4 G70 P45 Q55\nN5 M30\n");
  // Without the cycle words N45 and N55 lose their numbers.
  EXPECT_EQ(treatText(lathe, Operation::add, o, targetGoto, false),
            "O1\nN1 G00 X2.\nN2 G71 P45 Q55 U.5 W.1 F.2\nN3 G00 X1.\n"
            "N4 G01 Z-1.\nN5 G01 X2.\nN6 G70 P45 Q55\nN7 M30\n");
  // The mask holds G71 alone. Its P and Q are the same two numbers that G70 names, so both blocks
  // keep theirs while N10 and N60 are stripped.
  EXPECT_EQ(treatText(lathe, Operation::del, o, targetG71, false),
            "O1\nG00 X2.\nG71 P45 Q55 U.5 W.1 F.2\nN45 G00 X1.\nG01 Z-1.\n"
            "N55 G01 X2.\nG70 P45 Q55\nM30\n");
  // A fresh number never takes a target's value.
  const std::string sub = "N1 M97 P3\nA\nB\nC\nM30\nN3 X1.\nM99\n";
  // Label 3 comes from the P word. The count goes 1, 2, then 4 in place of 3, 5 and 6; N3 stays as
  // it is and uses up no number, so M99 gets 7.
  EXPECT_EQ(treatText(sub, Operation::add, numbering(1), targetM97, false),
            "N1 M97 P3\nN2 A\nN4 B\nN5 C\nN6 M30\nN3 X1.\nN7 M99\n");
}

namespace {

// Splits a text into lines that keep their line end, which is why a blank line can be told by its
// first character. Each view is copied before the next read, so the result outlives the text, even
// a temporary one.
std::vector<std::string> lines(std::string_view text) {
  MemorySource source(text);
  TextReader reader(source);
  std::vector<std::string> result;
  std::string_view line;
  while (reader.next(line))
    result.emplace_back(line);
  return result;
}

// "N<digits> " or "N-<digits> " at the head of a renumbered line.
bool freshNumberText(const std::string &line, std::string &digits,
                     std::int64_t &value) {
  // "N1 ", a letter, a digit and a blank, is the shortest text that can pass.
  if (line.size() < 3 || line[0] != 'N')
    return false;
  // begin marks the first digit, after the minus sign if there is one.
  std::size_t p = line[1] == '-' ? 2 : 1, begin = p;
  while (p < line.size() && isDigit(line[p]))
    ++p;
  // At least one digit and a blank right after the last one are required. The cap of 18 digits
  // keeps stoll below from overflowing, since any 18-digit number fits in 64 bits, and it is also
  // the largest width.
  if (p == begin || p - begin > 18 || p >= line.size() || line[p] != ' ')
    return false;
  // The digits go back without the sign, because the width counts digits only: with width 3, -7 is
  // written N-007.
  digits = line.substr(begin, p - begin);
  value = std::stoll(digits);
  if (line[1] == '-')
    value = -value;
  return true;
}

} // namespace

// Over real programs, with the options together: kept blocks stay byte for
// byte, every fresh number is within --max, at least --width digits, never
// a target's value, and --only-numbered leaves every other line alone.
TEST(NumberingOptions, PropertiesOverRealPrograms) {
  // The programs are optional test data, so a tree without them skips the test instead of passing
  // it unchecked.
  const auto files = nseq_test::corpusFiles();
  if (files.empty())
    GTEST_SKIP() << "no corpus at " << nseq_test::corpusDir();
  // The small limits force wraps. Labels aside, step 7 from -20 runs through -6 and 1 up to 50,
  // then wraps to 7 because 57 passes the limit. Step 100 up to 1000 has ten numbers in a round.
  const NumberingOptions variants[] = {
      numbering(10, 10, 5, 99999), numbering(1, 1, 0, 99999, true),
      numbering(-20, 7, 3, 50), numbering(100, 100, 0, 1000, true)};
  for (const auto &file : files) {
    const std::string text = slurp(file);
    for (unsigned targets : {unsigned(targetGoto), unsigned(targetAll)}) {
      // The labels are collected here separately from treatText, so its output is judged against a
      // table of the test's own.
      LabelTableBuilder builder;
      MemorySource source(text);
      collectLabels(source, targets, builder);
      const LabelTable labels = builder.finish();
      const std::vector<std::string> in = lines(text);
      for (const NumberingOptions &o : variants) {
        const std::string name = file.filename().string() + " step " +
                                 std::to_string(o.step) + " targets " +
                                 std::to_string(targets);
        const std::vector<std::string> out =
            lines(treatText(text, Operation::add, o, targets, false));
        // Index of the next output line. It falls behind i with every blank line that add drops,
        // so the two must not be merged.
        std::size_t j = 0;
        for (std::size_t i = 0; i < in.size(); ++i) {
          const std::string &src = in[i];
          // Blank lines are dropped when every block is numbered, but stay with onlyNumbered,
          // where they are compared like any other line left alone.
          if (src[0] == '\n' && !o.onlyNumbered)
            continue; // dropped
          // Guards the index on the next line; an output that is too short ends the test here
          // instead of reading past the vector.
          ASSERT_LT(j, out.size()) << name;
          const std::string &dst = out[j++];
          const BlockHead head = readBlockHead(src, RuleSet::library);
          // A number behind a slash does not count here, because the library's rules never keep
          // it: such a block gets a new number even if the old one is a label.
          const bool carries = head.hasNumber() && !head.blockDelete();
          // For onlyNumbered a slash directly followed by N counts as numbered as well: "/N20 M01"
          // gets a new number, while "/ N21 M01" and "/M01" stay as they are.
          bool numbered =
              carries || (src[0] == '/' && src.size() > 1 && src[1] == 'N');
          // The digits are asked for only once the head is known to have some, so the order of the
          // two conditions matters.
          bool kept = carries && labels.keepsNumber(head.digits(src));
          // The lines that never get a number: "%", O lines and blank ones, and with onlyNumbered
          // each block that came without one.
          bool plain = src[0] == '%' || src[0] == 'O' || src[0] == '\n' ||
                       (o.onlyNumbered && !numbered);
          if (kept || plain) {
            EXPECT_EQ(dst, src) << name << " line " << i + 1;
            continue;
          }
          std::string digits;
          std::int64_t value;
          // An assertion and not an expectation, because value is set only on success and would be
          // read uninitialized below.
          ASSERT_TRUE(freshNumberText(dst, digits, value))
              << name << " line " << i + 1 << ": " << dst;
          // There is no lower bound to check, as one variant starts at -20. The upper one holds
          // while the labels leave a number free below the limit; if they filled the range,
          // numbering would go on above it.
          EXPECT_LE(value, o.max) << name << " line " << i + 1;
          // At least the width, not exactly: a longer number is written in full, as 123 is with
          // width 2.
          EXPECT_GE(digits.size(), static_cast<std::size_t>(o.width))
              << name << " line " << i + 1;
          // Compared by value, so a label written 0005 also rules out a fresh 5, however many
          // zeros the width adds.
          EXPECT_FALSE(labels.isLabelNum(value)) << name << " line " << i + 1;
        }
        // Every output line must have been matched with an input line; extra ones at the end would
        // otherwise pass unseen.
        EXPECT_EQ(j, out.size()) << name;
      }
    }
  }
}
