// nseq check: the text of every finding, and that the output of nseq add and
// nseq del for a program that passes check brings no new finding (over the
// shared cases, the real programs and generated ones).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "interface/run/analysis.h"
#include "interface/run/carrier_index.h"
#include "interface/run/check.h"
#include "interface/run/run.h"
#include "interface/run/sorted_runs.h"
#include "interface/run/textio.h"
#include "rules/controls.h"
#include "tests/support/case_tables.h"
#include "tests/support/test_files.h"
#include "tests/support/treat_text.h"

using nseq::CheckOptions;
using nseq::Finding;
using nseq::FindingKind;
using nseq::RuleSet;

using nseq_test::slurp;

namespace {

std::vector<Finding> checkText(const std::string &text, unsigned targets,
                               RuleSet rules = RuleSet::library) {
  CheckOptions options;
  options.rules = rules;
  options.targets = targets;
  return nseq::checkText(text, options);
}

std::vector<std::string> report(const std::string &text, unsigned targets,
                                RuleSet rules = RuleSet::library) {
  std::vector<std::string> lines;
  for (const Finding &f : checkText(text, targets, rules))
    lines.push_back(std::to_string(f.line) + ": " + f.message);
  return lines;
}

// A program of 1 to `most` lines, each one of `heads` and then up to two
// of `words`.
template <std::size_t H, std::size_t W>
std::string generatedProgram(std::mt19937 &random, const char *(&heads)[H],
                             const char *(&words)[W], int most) {
  std::uniform_int_distribution<std::size_t> head(0, H - 1), word(0, W - 1);
  std::uniform_int_distribution<int> count(0, 2), lines(1, most);
  std::string text;
  for (int l = lines(random); l > 0; --l) {
    text += heads[head(random)];
    for (int p = count(random); p > 0; --p)
      text += words[word(random)];
    text += '\n';
  }
  return text;
}

} // namespace

// The library's rules: the file is one program, comments count, the first
// GOTO of a line alone is kept.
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
      {"clean",
       "%\nO1\nN10 G00\nN4 IF [#1 GE 3] GOTO9\nN50 GOTO4\nN9 M30\n%\n",
       targetGoto,
       {}},
      {"missing",
       "GOTO50\nN10 X\nN500 Y\n",
       targetGoto,
       {"1: GOTO50: no block carries N50"}},
      {"each jump to a missing block",
       "GOTO7\nGOTO 7\n",
       targetGoto,
       {"1: GOTO7: no block carries N7", "2: GOTO 7: no block carries N7"}},
      {"blank after GOTO", "N1 GOTO 100\nN100 X\n", targetGoto, {}},
      // A control finds a block by the value of its number.
      {"leading zeros in the jump", "GOTO0100\nN100 X\n", targetGoto, {}},
      {"leading zeros in the block",
       "G00\nGOTO100\nN0100 X\nN00100 Y\n",
       targetGoto,
       {"2: GOTO100: N100 is carried by 2 blocks (lines 3, 4); the jump is "
        "ambiguous"}},
      {"one value, two texts", "GOTO50\nGOTO050\nN50\n", targetGoto, {}},
      {"only a block-delete line",
       "IF [#1 EQ 0] GOTO5\nG01\n/N5 M01\n",
       targetGoto,
       {"1: GOTO5: no block carries N5; /N5 at line 3 is a block-delete "
        "line, which nseq does not keep"}},
      {"ambiguous",
       "N10 GOTO50\nN50 A\nN20 B\nN50 C\n",
       targetGoto,
       {"1: GOTO50: N50 is carried by 2 blocks (lines 2, 4); the jump is "
        "ambiguous"}},
      // The numbers climb and start again: the carriers of N5 lie in
      // three runs of climbing numbers.
      {"ambiguous across restarts",
       "GOTO5\nN9\nN5\nN7\nN5\nN3\nN5\n",
       targetGoto,
       {"1: GOTO5: N5 is carried by 3 blocks (lines 3, 5, 7); the jump is "
        "ambiguous"}},
      {"ambiguous, many blocks",
       "GOTO1\nN1\nN1\nN1\nN1\nN1\nN1\nN1\n",
       targetGoto,
       {"1: GOTO1: N1 is carried by 7 blocks (lines 2, 3, 4, 5, 6, ...); "
        "the jump is ambiguous"}},
      {"computed jumps",
       "GOTO#1\nIF [#2 GT 0] GOTO [#1+2]\nGOTO[#1]\n",
       targetGoto,
       {"1: warning: GOTO#1: computed jump; its target cannot be checked",
        "2: warning: GOTO [#1+2]: computed jump; its target cannot be "
        "checked",
        "3: warning: GOTO[#1]: computed jump; its target cannot be checked"}},
      // The empty label of a computed jump is no number to look for.
      {"computed jump and blocks without digits",
       "GOTO #5\nN X\nN Y\n",
       targetGoto,
       {"1: warning: GOTO #5: computed jump; its target cannot be checked"}},
      {"no number",
       "GOTO NEND\nG00X0GOTO\nGOTO \n",
       targetGoto,
       {"1: warning: GOTO NEND: no block number follows; the target cannot "
        "be checked",
        "2: warning: GOTO: no block number follows; the target cannot be "
        "checked",
        "3: warning: GOTO: no block number follows; the target cannot be "
        "checked"}},
      {"later GOTO of a line",
       "N1 GOTO5 (OR GOTO6)\nN5\nN6\n",
       targetGoto,
       {"1: warning: GOTO6: not the first GOTO of its line; nseq does not "
        "keep N6 for it"}},
      {"later GOTO whose block is kept anyway",
       "N1 GOTO5 (OR GOTO6)\nGOTO6\nN5\nN6\n",
       targetGoto,
       {}},
      {"cycle words count only when chosen",
       "G71 P45 Q55\nN45 A\n",
       targetGoto,
       {}},
      {"cycle words",
       "G71 P45 Q55 U.5 W.1 F.2\nN45 A\nN50 B\n",
       targetAll,
       {"1: G71 Q55: no block carries N55"}},
      {"words in the order of the line",
       "GOTO9 G70 P7 Q8\nN9\n",
       targetAll,
       {"1: G70 P7: no block carries N7", "1: G70 Q8: no block carries N8"}},
      {"subprogram words",
       "M97 P5\nM98 P1000 Q20\nM99 P30\nN20\nN30\n",
       targetAll,
       {"1: M97 P5: no block carries N5"}},
      {"computed subprogram target",
       "M97 P#1 L2\nM99 P[#2]\n",
       targetAll,
       {"1: warning: M97 P#1: computed target; it cannot be checked",
        "2: warning: M99 P[#2]: computed target; it cannot be checked"}},
      // A milling G73's Q is a peck depth, whatever it holds.
      {"peck depth", "G73 Z-5. Q0.5\nG73 Z-5. Q#5\n", targetAll, {}},
      {"line numbers count text-mode lines",
       "A\r\nB\rC\nGOTO5\r\n",
       targetGoto,
       {"3: GOTO5: no block carries N5"}},
      {"the text ends at 0x1A",
       "GOTO5\n\x1AN5\n",
       targetGoto,
       {"1: GOTO5: no block carries N5"}},
      {"control bytes are shown as ?",
       std::string("GOTO[\x01]\nGOTO\tX\n"),
       targetGoto,
       {"1: warning: GOTO[?]: computed jump; its target cannot be checked",
        "2: warning: GOTO: no block number follows; the target cannot be "
        "checked"}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(report(c.program, c.targets), c.findings) << c.name;
}

// The carrier index sorts by merging the runs it was filled in: the same
// order as std::sort, over the patterns numbers come in and past the count
// of runs where std::sort takes over.
TEST(Check, SortedRunsAsStdSort) {
  using Pair = std::pair<std::int64_t, std::uint64_t>;
  const std::size_t manyRuns = 1 << 12; // SortedRuns::maxRuns
  struct Case {
    const char *name;
    std::size_t count;
    std::function<std::int64_t(std::size_t)> value;
  };
  std::mt19937_64 random(7);
  const Case cases[] = {
      {"empty", 0, [](std::size_t) { return 0; }},
      {"one", 1, [](std::size_t) { return 5; }},
      {"climbing", 10000, [](std::size_t i) { return 10 * i; }},
      {"all equal", 1000, [](std::size_t) { return 7; }},
      {"two runs", 1001, [](std::size_t i) { return (i % 500) * 10; }},
      {"three runs, the last short", 2001,
       [](std::size_t i) { return i < 2000 ? (i % 1000) * 3 : 1; }},
      {"runs to the limit", manyRuns + 1,
       [](std::size_t i) { return -std::int64_t(i); }},
      {"one run more", manyRuns + 2,
       [](std::size_t i) { return -std::int64_t(i); }},
      {"falling", 3 * manyRuns, [](std::size_t i) { return 1000000 - i; }},
      {"sawtooth", 50000, [](std::size_t i) { return i % 37; }},
      {"random", 20000,
       [&](std::size_t) { return std::int64_t(random() % 5000); }},
  };
  for (const Case &c : cases) {
    std::vector<Pair> plain;
    nseq::SortedRuns<Pair> runs;
    for (std::size_t i = 0; i < c.count; ++i) {
      plain.push_back({c.value(i), i});
      runs.push(plain.back());
    }
    std::sort(plain.begin(), plain.end());
    EXPECT_TRUE(runs.sorted() == plain) << c.name;
    // Filled on after a sort, and again into one that holds pairs.
    nseq::SortedRuns<Pair> more;
    for (std::size_t i = 0; i < c.count; ++i) {
      plain.push_back({c.value(c.count - 1 - i), c.count + i});
      more.push(plain.back());
    }
    runs.push({3, 2 * c.count});
    plain.push_back({3, 2 * c.count});
    runs.append(more);
    std::sort(plain.begin(), plain.end());
    EXPECT_TRUE(runs.sorted() == plain) << c.name << ", filled on";
  }
}

// Stretches kept as progressions answer as the pairs alone do: every
// look-up (both sides and none), the repeated values, and the firsts moved
// on, over stretches of every length around the shortest kept, steps of
// lines and values, restarts, repeats and values that fall into a stretch.
TEST(Check, CarrierIndexAsPairs) {
  using Lines = std::vector<std::uint64_t>;
  auto lines = [](const nseq::Carriers &c) {
    return Lines(c.lines, c.lines + std::min<std::uint64_t>(
                                        c.count, nseq::Carriers::listed));
  };
  std::mt19937_64 random(11);
  for (int round = 0; round < 60; ++round) {
    nseq::CarrierIndex index, pairs(~std::uint64_t(0));
    nseq::CarrierIndex indexFirsts, pairsFirsts(~std::uint64_t(0));
    std::uint64_t line = 1;
    std::int64_t top = 0;
    for (int program = 0; program < 3; ++program) {
      // Stretches of 1 to 40 numbers; some programs with more stretches
      // than are kept as progressions.
      const int stretches = round % 5 == 0 ? 90 : 1 + int(random() % 8);
      for (int s = 0; s < stretches; ++s) {
        const std::uint64_t length = 1 + random() % 40;
        const std::int64_t step = 1 + std::int64_t(random() % 3) * 5;
        const std::uint64_t lineStep = 1 + random() % 2;
        std::int64_t value =
            random() % 3 == 0 ? std::int64_t(random() % 200) : top + step;
        for (std::uint64_t k = 0; k < length; ++k) {
          const std::string key = std::to_string(value);
          index.add(key, line);
          pairs.add(key, line);
          top = std::max(top, value);
          value += random() % 17 == 0 ? -step : step;
          line += lineStep;
        }
      }
      for (int q = 0; q < 300; ++q) {
        const std::string key = std::to_string(random() % (top + 20));
        const int direction = int(random() % 3) - 1;
        const std::uint64_t from = random() % (line + 1);
        const nseq::Carriers a = index.find(key, direction, from);
        const nseq::Carriers b = pairs.find(key, direction, from);
        ASSERT_EQ(a.count, b.count) << round << " " << key;
        ASSERT_EQ(lines(a), lines(b)) << round << " " << key;
      }
      if (program == 1) {
        std::map<std::string, Lines> repeated[2];
        index.forEachRepeated(
            [&](const std::string &key, const nseq::Carriers &c) {
              repeated[0][key] = lines(c);
            });
        pairs.forEachRepeated(
            [&](const std::string &key, const nseq::Carriers &c) {
              repeated[1][key] = lines(c);
            });
        ASSERT_EQ(repeated[0], repeated[1]) << round;
      }
      index.firstsInto(indexFirsts);
      pairs.firstsInto(pairsFirsts);
      index.clear();
      pairs.clear();
    }
    for (std::int64_t v = 0; v < top + 20; ++v) {
      const std::string key = std::to_string(v);
      const nseq::Carriers a = indexFirsts.find(key);
      const nseq::Carriers b = pairsFirsts.find(key);
      ASSERT_EQ(a.count != 0, b.count != 0) << round << " " << key;
      ASSERT_EQ(a.lines[0], b.lines[0]) << round << " " << key;
    }
  }
}

// The machine rules: what a control searches, program by program.
TEST(Check, MachineRules) {
  using nseq::targetAll;
  using nseq::targetGoto;
  using Lines = std::vector<std::string>;
  const std::string refuses1 =
      "warning: 1 computed jump: nseq add refuses this program without "
      "--keep-numbered or --force, nseq del without --force";
  struct Case {
    const char *name;
    std::string program;
    Lines findings;
    unsigned targets = targetAll;
  } cases[] = {
      {"clean",
       "%\nO1\nN10 G00\nN4 IF [#1 GE 3] GOTO9\nN50 GOTO4\nN9 M30\n%\n",
       {}},
      // Was "N10 is carried by 2 blocks": a GOTO searches its own program.
      {"a main and a subprogram with N10 each",
       "O1000\nN10 G00\nGOTO10\nM30\nO2000\nN10 G01\nGOTO10\nM99\n",
       {}},
      {"two programs in ISO and name form",
       ":0001\nN10\nGOTO10\n<SUB.NC>\nN10\nGOTO10\n",
       {}},
      {"the block is in another program",
       "O1\nGOTO20\nM30\nO2\nN20 M99\n",
       {"2: GOTO20: no block carries N20 in its program; line 5 of another "
        "program does"}},
      {"ambiguous within one program",
       "O1\nN10 A\nN10 B\nGOTO10\nO2\nN10\n",
       {"4: GOTO10: N10 is carried by 2 blocks (lines 2, 3); the jump is "
        "ambiguous"}},
      // Values, not texts.
      {"N0100 and N100",
       "GOTO100\nN0100 X\nN100 Y\n",
       {"1: GOTO100: N100 is carried by 2 blocks (lines 2, 3); the jump is "
        "ambiguous"}},
      {"GOTO0100 finds N100", "GOTO0100\nN100\n", {}},
      // The block behind a byte-order mark carries its number.
      {"byte-order mark", "\xEF\xBB\xBFN10 X1\nGOTO10\n", {}},
      {"numbers of any length, by value",
       "GOTO12345678901234567890123\nN0012345678901234567890123\n"
       "GOTO999999999999999999\nN999999999999999999\nN0999999999999999999\n",
       {"3: GOTO999999999999999999: N999999999999999999 is carried by 2 "
        "blocks (lines 4, 5); the jump is ambiguous"}},
      // Was "no block carries N3000": a milling peck depth.
      {"peck depth", "G73 X10. Y10. Z-20. R2. Q3000 F100\n", {}},
      {"lathe cycle",
       "G71 P45 Q55 U.5\nN45 X1\nN50 Z1\n",
       {"1: G71 Q55: no block carries N55"}},
      // Was "no block carries N100": text inside a comment.
      {"comment", "(GOTO 100 REMOVED)\nG00 ; GOTO7\nG01 // GOTO8\n", {}},
      {"indented, lower case, behind block delete",
       "  N10 G00\nn0020 G01\n/2 N30 M01\nGOTO10\nGOTO20\ngoto 30\n",
       {}},
      {"every GOTO of a line",
       "N1 GOTO5 GOTO6\nN5\n",
       {"1: GOTO6: no block carries N6"}},
      {"sequence names",
       "NLOOP G00\nGOTO NLOOP\nGOTO NEND\nN2570 NDONE:\n"
       "GOTO NDONE\n",
       {"3: GOTO NEND: no block carries NEND"}},
      {"GOTO N10 by value", "N010 X1\nGOTO N10\n", {}},
      {"labels at a block's head and behind its number",
       "MARKE1: G1 X1\nN10 MARKE2: G1\nN20 G1 MARKE3: X2\nGOTOB MARKE1\n"
       "GOTOB MARKE2\nGOTOB MARKE3\nN2570 NEND X1\nGOTOB NEND\n",
       {"6: GOTOB MARKE3: no block before it carries the label MARKE3"}},
      {"searched forwards or backwards",
       "N100 X1\nGOTOB N100\nGOTOF N200\n",
       {"3: GOTOF N200: no block after it carries N200"}},
      {"subprogram call in its own program", "M97 P5\nM30\nN5 X1\nM99\n", {}},
      {"M97 P names no block of its program",
       "O1\nM97 P5\nO2\nN5\n",
       {"2: M97 P5: no block carries N5 in its program; line 4 of another "
        "program does"}},
      // The return block of M99 P and the start of M98 Q: anywhere in the
      // file, several programs carrying it no error, else a warning.
      {"M99 P in another program",
       "O1\nM98 P2 Q30\nN30 X1\nM30\nO2\nN30 Y1\nM99 P30\n",
       {}},
      {"M99 P in no program of the file",
       "O2\nG00\nM99 P30\n",
       {"3: warning: M99 P30: no block of this file carries N30; it may be "
        "in another file"}},
      {"computed jumps",
       "#140=51\nGOTO#140\nN51 X1\n",
       {"2: warning: GOTO#140: computed jump; its target cannot be checked",
        "2: " + refuses1}},
      {"computed target",
       "M97 P#5 L2\n(GOTO#1)\n",
       {"1: warning: M97 P#5: computed target; it cannot be checked",
        "1: " + refuses1}},
      {"several computed jumps",
       "GOTO#1\nGOTO [#2+1]\n",
       {"1: warning: GOTO#1: computed jump; its target cannot be checked",
        "2: warning: GOTO [#2+1]: computed jump; its target cannot be "
        "checked",
        "1: warning: 2 computed jumps: nseq add refuses this program without "
        "--keep-numbered or --force, nseq del without --force"}},
      {"GOTO alone",
       "GOTO\n",
       {"1: warning: GOTO: no block number follows; the target cannot be "
        "checked"}},
      // Written with O-word subroutines, G70/G71 name a subroutine.
      {"O-word subroutines",
       "o100 sub\nG1 X1\no100 endsub\nG71 P1 Q100 D0.5\nG70 P1 Q100\n",
       {}},
      {"cycle words when chosen only", "G71 P45 Q55\n", {}, targetGoto},
  };
  for (const Case &c : cases)
    EXPECT_EQ(report(c.program, c.targets, RuleSet::machine), c.findings)
        << c.name;
}

// Read as a control reads them, the real programs hold these faults:
// dangling jumps, a student's roughing cycle, the deliberate errors of two
// editor fixtures. Everything else is sound (several programs per file,
// comments with jumps, computed jumps, names, labels repeated in every
// section and found by the direction of the search).
TEST(Check, RealProgramsAsAControlReadsThem) {
  const auto files = nseq_test::corpusFiles();
  if (files.empty())
    GTEST_SKIP() << "no corpus at " << nseq_test::corpusDir();
  const std::map<std::string, std::vector<std::string>> faults = {
      {"fanuc_multi_percent_sections_dangling_GOTO789",
       {"4: GOTO789: no block carries N789"}},
      {"okuma_lathe_GOTO_N1_named_vars_NM59_crlf.nc",
       {"31: GOTO N1: no block carries N1"}},
      {"sinumerik850_G71_metric_every_block_crlf.nc",
       {"11: @100 K1350: no block carries N1350"}},
      {"fanuc_macroA_GSK_H80_GOTO_in_comment_O72011_in_O72012_crlf.txt",
       {"6: G65 H86 P900: no block carries N900",
        "7: G65 H86 P910: no block carries N910"}},
      {"fanuc_macroA_GSK_H80_H81_H86_M98_crlf_no_final_eol.txt",
       {"8: G65 H86 P930: no block carries N930"}},
      {"isg_dollar_GOTO_N20_two_N20_colon_labels_bracket_labels.nc",
       {"112: GOTO N20: N20 is carried by 2 blocks (lines 110, 119); the "
        "jump is ambiguous",
        "117: GOTO N20: N20 is carried by 2 blocks (lines 110, 119); the "
        "jump is ambiguous"}},
      {"mitsubishi_citizen_linter_N_space_333_GOTO_dangling_fixture.cnc",
       {"25: GOTO123: no block carries N123",
        "95: GOTO 123: no block carries N123"}},
      {"sinumerik8xx_N001_N01_same_value_duplicate_N10_target_written_K100.nc",
       {"10: @136 K100: no block carries N100"}},
      {"sinumerik8xx_at136_R_vs_R_dangling_back_jump_K-200.nc",
       {"23: @100 K-200: no block before it carries N200"}},
      {"sinumerik8xx_at136_dangling_forward_K133_duplicate_N124.nc",
       {"19: @136 K133: no block carries N133"}},
      {"haas_lathe_G71_duplicate_N45_student.nc",
       {"15: G71 P45: N45 is carried by 3 blocks (lines 18, 25, 29); the "
        "jump is ambiguous",
        "15: G71 Q58: no block carries N58",
        "22: G71 P45: N45 is carried by 3 blocks (lines 18, 25, 29); the "
        "jump is ambiguous",
        "26: G71 P45: N45 is carried by 3 blocks (lines 18, 25, 29); the "
        "jump is ambiguous"}},
  };
  for (const auto &file : files) {
    std::vector<std::string> errors;
    for (const Finding &f :
         checkText(slurp(file), nseq::targetAll, RuleSet::machine))
      if (f.isError())
        errors.push_back(std::to_string(f.line) + ": " + f.message);
    auto expected = faults.find(file.filename().string());
    EXPECT_EQ(errors, expected == faults.end() ? std::vector<std::string>()
                                               : expected->second)
        << file.filename();
  }
}

TEST(Check, ErrorsAndWarnings) {
  struct Case {
    std::string program;
    bool error;
  } cases[] = {
      {"GOTO5\n", true},
      {"GOTO05\nN5\nN005\n", true},
      {"GOTO5\n/N5\n", true},
      {"GOTO5\nN5\nN5\n", true},
      {"GOTO#1\n", false},
      {"GOTO NEND\n", false},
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
std::multiset<std::pair<int, std::string>>
gist(const std::string &text, unsigned targets, bool &anyError, RuleSet rules) {
  std::multiset<std::pair<int, std::string>> result;
  anyError = false;
  for (const Finding &f : checkText(text, targets, rules)) {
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

// Under the machine rules, add or del as the tool does them: the first
// pass of the machine rules, then the line rule; false when the tool would
// refuse.
bool machineTreat(const std::string &in, nseq::Operation op,
                  nseq::NumberingOptions numbering, unsigned targets,
                  std::string &out) {
  nseq::AnalysisOptions options;
  options.targets = targets;
  options.forDel = op == nseq::Operation::del;
  options.keepNumbered = numbering.keepNumbered;
  options.collectCarried = numbering.keepNumbered;
  nseq::Analysis analysis(options);
  {
    nseq::MemorySource source(in);
    nseq::TextReader reader(source);
    std::string_view line;
    while (reader.next(line))
      analysis.feed(line);
    analysis.finish();
  }
  if (!analysis.hazards().empty())
    return false;
  nseq::LabelTableBuilder &builder = analysis.labels();
  if (numbering.keepNumbered) {
    nseq::MemorySource source(in);
    nseq::TextReader reader(source);
    std::string_view line;
    while (reader.next(line)) {
      bool carries = false;
      std::string_view digits =
          nseq::carriedNumber(line, RuleSet::machine, carries);
      if (carries)
        builder.add(digits);
    }
  }
  const nseq::LabelTable labels = builder.finish();
  out.clear();
  nseq::StringOutput output(out);
  nseq::TextWriter writer(output, false);
  nseq::MemorySource second(in);
  numbering.rules = RuleSet::machine;
  numbering.restart = numbering.start;
  if (op == nseq::Operation::add) {
    nseq::Numbering rule(labels, numbering);
    nseq::applyRule(second, rule, writer);
  } else {
    nseq::Removal rule(labels, RuleSet::machine);
    nseq::applyRule(second, rule, writer);
  }
  return true;
}

// Checks every output of `in` against it; returns whether `in` passed.
bool expectNothingNew(const std::string &name, const std::string &in,
                      RuleSet rules = RuleSet::library) {
  bool passed = false;
  for (unsigned targets :
       {unsigned(nseq::targetGoto), unsigned(nseq::targetAll)}) {
    bool inError;
    auto before = gist(in, targets, inError, rules);
    if (inError)
      continue;
    passed = true;
    std::vector<std::string> outputs;
    if (rules == RuleSet::library) {
      for (const auto &o : numberingVariants())
        outputs.push_back(
            nseq::treatText(in, nseq::Operation::add, o, targets, false));
      outputs.push_back(
          nseq::treatText(in, nseq::Operation::del, {}, targets, false));
    } else {
      auto variants = numberingVariants();
      variants.emplace_back();
      variants.back().keepNumbered = true;
      std::string out;
      for (const auto &o : variants)
        if (machineTreat(in, nseq::Operation::add, o, targets, out))
          outputs.push_back(out);
      if (machineTreat(in, nseq::Operation::del, {}, targets, out))
        outputs.push_back(out);
    }
    for (std::size_t i = 0; i < outputs.size(); ++i) {
      bool outError;
      auto after = gist(outputs[i], targets, outError, rules);
      EXPECT_FALSE(outError)
          << name << " output " << i << " targets " << targets << ":\n"
          << outputs[i];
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
  for (RuleSet rules : {RuleSet::library, RuleSet::machine}) {
    int passed = 0;
    for (const auto &file : files)
      passed += expectNothingNew(file.filename().string(), slurp(file), rules);
    EXPECT_GT(passed, 0);
  }
}

TEST(Check, NothingNewUnderTheMachineRulesOverTheCases) {
  int passed = 0;
  for (const auto &c : nseq_test::programCases())
    passed += expectNothingNew(c.name, c.in, RuleSet::machine);
  EXPECT_GT(passed, 20);
}

// The machine rules' own pieces besides: indented and lower-case numbers,
// skip levels, program lines, names, comments, jumps to another program.
// A line is a head (its number, name or kind), then words.
TEST(Check, NothingNewUnderTheMachineRulesOverGeneratedPrograms) {
  const char *heads[] = {"",       "",         "N5 ",      "N05", "  N6 ",
                         "n0007 ", "N",        "/2 N5 ",   "/N6", "/",
                         "O1",     ":0002",    "<SUB.NC>", "%",   "NLOOP ",
                         "\t",     "o100 sub", "N7"};
  const char *words[] = {
      "GOTO5",  "goto 05", "GOTO N6",   "GOTO7",     "GOTO#1",    "GOTO NLOOP",
      "M97 P5", "M99 P6",  "M98 P1 Q7", "g71 p5 q6", "G73 Q3000", "(GOTO9)",
      ";GOTO8", "X1",      "G01",       " ",         "\r"};
  std::mt19937 random(20261223);
  int passed = 0;
  for (int program = 0; program < 3000; ++program) {
    const std::string text = generatedProgram(random, heads, words, 6);
    passed += expectNothingNew("generated:\n" + text, text, RuleSet::machine);
    if (HasFailure())
      break;
  }
  EXPECT_GT(passed, 100);
}

// Without a control most lines are read by a quick path; with one, every
// line gets the full head reading. A control that reads jumps as the
// default does (Fanuc: M99 P in the caller, no o-word subroutines) must
// then find the same, its own findings (limits, repeats, a second number)
// set aside: over generated programs of heads at the edges of the quick
// path (labels, names, second numbers, long numbers, blanks) and jumps to
// them.
TEST(Check, QuickHeadsReadAsTheFullReading) {
  const nseq::Control *fanuc = nseq::findControl("fanuc");
  ASSERT_TRUE(fanuc && !fanuc->m99OwnProgram && !fanuc->oWordSubroutines);
  const char *heads[] = {"",
                         "N5 ",
                         "N05",
                         "n6\t",
                         "N 7 ",
                         "N7:",
                         "MARKE1:",
                         "N8 ",
                         "N9 MARKE2:",
                         "NEND ",
                         "N10 NEND ",
                         "N11 N12 ",
                         "N0000000000000000000013 ",
                         "N12345678901234567890 ",
                         "  N14 ",
                         "/N15 ",
                         "(C) N16 ",
                         "[LBL] ",
                         "O1",
                         "K13 K400",
                         "%",
                         "N17",
                         "G1 MARKE3: "};
  const char *words[] = {"GOTO5",
                         "GOTO 13",
                         "GOTOF MARKE1",
                         "GOTOB MARKE2",
                         "GOTOF MARKE3",
                         "GOTO NEND",
                         "GOTO12",
                         "GOTO 12345678901234567890",
                         "M97 P16",
                         "M99 P7",
                         "X1",
                         "G01",
                         "GOTO [LBL]",
                         " ",
                         "\r"};
  auto kept = [](std::vector<Finding> all) {
    std::vector<std::string> lines;
    for (const Finding &f : all)
      if (f.kind != FindingKind::control && f.kind != FindingKind::twoNumbers)
        lines.push_back(std::to_string(f.line) + ":" +
                        std::to_string(f.column) + ": " + f.message);
    return lines;
  };
  std::mt19937 random(20261225);
  for (int program = 0; program < 3000; ++program) {
    const std::string text = generatedProgram(random, heads, words, 10);
    CheckOptions quick, full;
    full.control = fanuc;
    ASSERT_EQ(kept(nseq::checkText(text, quick)),
              kept(nseq::checkText(text, full)))
        << text;
  }
}

// The check reads runs of lines and looks for jumps only in the lines where
// one may stand: the same findings as line by line, wherever the runs end,
// with every line end a text may have and every construct that names a
// block (the line's first candidate byte at the head of a run, at the end
// of a line, after a blank).
TEST(Check, RunsOfLinesReadAsLineByLine) {
  const char *pieces[] = {
      "N5 ",       "N05",   "n6 ",     "/N7 ",     "/2 N8 ",  "O1",
      "O2 ",       ":3",    "%",       "N9:",      "MARKE1:", "[LBL]",
      "(C) N10 ",  "GOTO5", "GOTO 6",  "GOTO#1",   "GOTOF ",  "MARKE1",
      "GOTO NEND", "NEND ", "M97 P5",  "M98 P2",   "M99 P6",  "G65 P9",
      "G65 H84 ",  "P10",   "G71 P5 ", "Q6",       "G70",     "G01",
      "M03",       "@136 ", "K100 ",   "K-7",      "IF",      "[#1 EQ 2] ",
      "$GOTO N7",  "(RPT ", "REPEAT ", "SEQUENCE", "X1",      "g65p5",
      "m98",       " ",     "\t",      "(GOTO 8)", "\r",      "T"};
  const char *ends[] = {"\n", "\r\n", "\r\r\n", ""};
  std::mt19937 random(20261225);
  std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1),
      end(0, std::size(ends) - 1);
  std::uniform_int_distribution<int> count(0, 4), lines(1, 12), cut(0, 3);
  auto findings = [](const std::vector<Finding> &all) {
    std::vector<std::string> shown;
    for (const Finding &f : all)
      shown.push_back(std::to_string(f.line) + ":" + std::to_string(f.column) +
                      ": " + f.message);
    return shown;
  };
  const nseq::Control *controls[] = {nullptr, nseq::findControl("fanuc"),
                                     nseq::findControl("sinumerik8xx"),
                                     nseq::findControl("isg")};
  for (int program = 0; program < 4000; ++program) {
    std::string text;
    for (int l = lines(random); l > 0; --l) {
      for (int p = count(random); p > 0; --p)
        text += pieces[piece(random)];
      const char *e = ends[end(random)];
      text += *e ? e : "\n";
    }
    if (end(random) == 3 && text.size() > 1)
      text.pop_back(); // no line feed at the end
    CheckOptions options;
    options.rules = program % 5 == 4 ? RuleSet::library : RuleSet::machine;
    options.control = controls[program % 4];
    nseq::Checker lineByLine(options), inRuns(options);
    {
      nseq::MemorySource source(text);
      nseq::TextReader reader(source);
      std::string_view line;
      while (reader.next(line))
        lineByLine.feed(line);
    }
    // Runs that end after a random count of line feeds.
    std::uint64_t fed = 0;
    for (std::size_t from = 0; from < text.size();) {
      std::size_t to = from;
      for (int feeds = cut(random); feeds >= 0 && to < text.size(); --feeds) {
        const std::size_t lf = text.find('\n', to);
        to = lf == std::string::npos ? text.size() : lf + 1;
      }
      fed += inRuns.feedBlock(std::string_view(text).substr(from, to - from));
      from = to;
    }
    const std::size_t feeds = std::count(text.begin(), text.end(), '\n');
    ASSERT_EQ(fed, feeds + (text.back() != '\n')) << text;
    ASSERT_EQ(findings(inRuns.findings()), findings(lineByLine.findings()))
        << text;
  }
}

// Programs put together from the pieces that make the rules differ: labels
// with and without zeros, block-delete lines, computed jumps, target words,
// "N" runs and lines that are only a number.
TEST(Check, NothingNewAfterAddOrDelOverGeneratedPrograms) {
  const char *pieces[] = {
      "N5 ",  "N05",     "N6",     "N",         "NN",       "N 5",   "/N5 ",
      "/",    "O1",      "%",      "GOTO5",     "GOTO 05",  "GOTO6", "GOTO#1",
      "GOTO", "M97 P5",  "M98 Q6", "G71 P5 Q6", "G73 Q0.5", "X1",    "G01",
      " ",    "(GOTO6)", "M",      "P6",        "0",        "\r",    "\x1A"};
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
