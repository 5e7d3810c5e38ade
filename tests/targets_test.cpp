// The jumps a line holds, under the machine rules and the library's.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "rules/targets.h"

using nseq::forEachJump;
using nseq::Jump;
using nseq::JumpRules;
using nseq::JumpScope;
using nseq::RuleSet;

namespace {

// "M97 P5 @3", "GOTO =LOOP", "GOTO #1+ computed": the word, the letter,
// what it names, where it stands, and its marks.
std::string describe(std::string_view line, const Jump &j) {
  std::string out =
      j.head.empty() ? nseq::targetWordName(j.word) : std::string(j.head);
  if (j.letter)
    out += std::string(" ") + j.letter;
  out += " ";
  if (!j.name.empty())
    out += "=" + std::string(j.name);
  else if (!j.label.empty())
    out += ":" + std::string(j.label);
  else
    out += std::string(j.number);
  out += " @" + std::to_string(j.at);
  out += " '" + std::string(line.substr(j.at, j.end - j.at)) + "'";
  if (j.computed)
    out += " computed";
  if (j.inComment)
    out += " comment";
  if (j.scope == JumpScope::otherProgram)
    out += " other";
  if (j.direction)
    out += j.direction < 0 ? " back" : " forward";
  if (j.wraps)
    out += " wraps";
  if (j.maybe)
    out += " maybe";
  return out;
}

struct Collected {
  std::string_view line;
  std::vector<std::string> jumps;
};

std::vector<std::string> jumpsOf(std::string_view line,
                                 const JumpRules &rules) {
  Collected c{line, {}};
  forEachJump(
      line, rules,
      [](const Jump &j, void *context) {
        auto &to = *static_cast<Collected *>(context);
        to.jumps.push_back(describe(to.line, j));
      },
      &c);
  return c.jumps;
}

using Jumps = std::vector<std::string>;

} // namespace

TEST(Jumps, MachineRules) {
  struct Case {
    const char *line;
    Jumps jumps;
  } cases[] = {
      {"N10 G00 X1", {}},
      {"GOTO100", {"GOTO 100 @0 'GOTO100'"}},
      {"IF[#1GT10]GOTO 20", {"GOTO 20 @10 'GOTO 20'"}},
      {"if [#1 gt 2] goto\t0100", {"GOTO 0100 @13 'goto\t0100'"}},
      // Every GOTO of a line, comments marked.
      {"N10 GOTO100 (GOTO200)",
       {"GOTO 100 @4 'GOTO100'", "GOTO 200 @13 'GOTO200' comment"}},
      {"(GOTO 100 REMOVED)", {"GOTO 100 @1 'GOTO 100' comment"}},
      {"GOTO1 // go to line with N1", {"GOTO 1 @0 'GOTO1'"}},
      {"G00 ; GOTO7", {"GOTO 7 @6 'GOTO7' comment"}},
      {"IF ((#1 EQ 1) && (#2 EQ 2)) GOTO 1", {"GOTO 1 @28 'GOTO 1'"}},
      // Sequence names, and N10 written behind GOTO.
      {"GOTO NLOOP", {"GOTO =LOOP @0 'GOTO NLOOP'"}},
      {"GOTO NDTM8 ", {"GOTO =DTM8 @0 'GOTO NDTM8'"}},
      {"GOTO N10", {"GOTO 10 @0 'GOTO N10'"}},
      // Searched forwards, backwards, both ways.
      {"GOTOF N100", {"GOTO 100 @0 'GOTOF N100' forward"}},
      {"IF R1==2 GOTOB N20", {"GOTO 20 @9 'GOTOB N20' back"}},
      {"gotoc 30", {"GOTO 30 @0 'gotoc 30'"}},
      {"GOTOF LOOP1", {"GOTO :LOOP1 @0 'GOTOF LOOP1' forward"}},
      {"GOTO N 0010", {"GOTO 0010 @0 'GOTO N 0010'"}},
      // Computed jumps, and a GOTO with nothing to name.
      {"GOTO#140", {"GOTO  @0 'GOTO#140' computed"}},
      {"GOTO [#1+2] X1", {"GOTO  @0 'GOTO [#1+2]' computed"}},
      {"G00X0GOTO", {"GOTO  @5 'GOTO'"}},
      {"GOTO X", {"GOTO  @0 'GOTO'"}},
      // Subprogram words: their P, M98 its Q; the other program's blocks.
      {"M97 P5", {"M97 P 5 @4 'P5'"}},
      {"m97 p5 l2", {"M97 p 5 @4 'p5'"}},
      {"M097P0050", {"M97 P 0050 @4 'P0050'"}},
      {"M97 P 5", {"M97 P 5 @4 'P 5'"}},
      {"M97 P#5", {"M97 P  @4 'P#5' computed"}},
      {"M97 P5 L#5", {"M97 P 5 @4 'P5'"}},
      {"/ M97 P5", {"M97 P 5 @6 'P5'"}},
      // Blanks between the letter and its code, as between a word and its
      // value: a control reads "M 97" as M97.
      {"M 97 P5", {"M97 P 5 @5 'P5'"}},
      {"m\t097 p5", {"M97 p 5 @6 'p5'"}},
      {"M 970 P5", {}},
      {"M96 P20 Q8", {"M96 P 20 @4 'P20'"}},
      {"M99 P30", {"M99 P 30 @4 'P30' other"}},
      {"M98 P1000 Q20", {"M98 Q 20 @10 'Q20' other"}},
      {"M98 P2 L5", {}},
      // Whole words only.
      {"M970 P5", {}},
      {"M97.1 P5", {}},
      {"M97 P5.", {}},
      {"G70.1 P3 Q4", {}},
      {"G700 P3 Q4", {}},
      // A P behind a letter is part of a name.
      {"M97 P5 (STOP2)", {"M97 P 5 @4 'P5'"}},
      // The cycles name blocks only with both a P and a Q word.
      {"G71 P45 Q55 U0.5 W0.1 F0.2",
       {"G71 P 45 @4 'P45'", "G71 Q 55 @8 'Q55'"}},
      {"g70 p45 q55", {"G70 p 45 @4 'p45'", "G70 q 55 @8 'q55'"}},
      {"G71 P#1 Q[#2]",
       {"G71 P  @4 'P#1' computed", "G71 Q  @8 'Q[#2]' computed"}},
      {"G73 X10. Y10. Z-20. R2. Q3000 F100", {}},
      {"G73 Z-5. Q0.5", {}},
      {"G73 P10 Q20 U1. W1. R3", {"G73 P 10 @4 'P10'", "G73 Q 20 @8 'Q20'"}},
      {"G71 U1. R.5", {}},
      {"N10 G71 P45 Q55 GOTO9",
       {"G71 P 45 @8 'P45'", "G71 Q 55 @12 'Q55'", "GOTO 9 @16 'GOTO9'"}},
      {"IF [#1 EQ 1] GOTO5 (M97 P7)",
       {"GOTO 5 @13 'GOTO5'", "M97 P 7 @24 'P7' comment"}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(jumpsOf(c.line, JumpRules{}), c.jumps) << c.line;
}

// The constructs of the other controls, one row each, as the default
// (every control at once) reads them.
TEST(Jumps, EveryControlsConstructs) {
  struct Case {
    const char *line;
    Jumps jumps;
  } cases[] = {
      // Siemens: labels, searched forwards or backwards, CASE, REPEAT.
      {"IF R1>5 GOTOB MARKE1", {"GOTO :MARKE1 @8 'GOTOB MARKE1' back"}},
      {"CASE R1 OF 1 GOTOF M1 DEFAULT GOTOF ENDE",
       {"GOTO :M1 @13 'GOTOF M1' forward",
        "GOTO :ENDE @30 'GOTOF ENDE' forward"}},
      {"N100 REPEAT Begin P=3", {"REPEAT :Begin @12 'Begin'"}},
      {"REPEAT A1 B2 P=2", {"REPEAT :A1 @7 'A1'", "REPEAT :B2 @10 'B2'"}},
      {"o100 repeat [5]", {}},
      // The $GOTO family: N20: and [LABEL] blocks, computed forms.
      {"$GOTO N20", {"GOTO 20 @1 'GOTO N20'"}},
      {"$IF P1 == 1 $GOTO [LABEL_1]", {"GOTO :LABEL_1 @13 'GOTO [LABEL_1]'"}},
      {"$GOTO N[P1*10]", {"GOTO  @1 'GOTO N[P1*10]' computed"}},
      {"$GOTO NV.E.JUMP", {"GOTO  @1 'GOTO NV.E.JUMP' computed"}},
      {"$GOTO V.E.STR", {"GOTO  @1 'GOTO V.E.STR' computed"}},
      {"L SEQUENCE N10 N20 REPEAT3",
       {"L SEQUENCE N 10 @11 'N10'", "L SEQUENCE N 20 @15 'N20'"}},
      {"L SEQUENCE NAME=SUB1 N10", {"L SEQUENCE N 10 @21 'N10' other"}},
      // @-codes: the last K word, its sign the direction; R: computed.
      {"N40 @136 R1 K3 K60", {"@136 K 60 @15 'K60' forward wraps"}},
      {"N50 @100 K-20", {"@100 K 20 @9 'K-20' back"}},
      {"@121 R1 K9 K+10", {"@121 K 10 @11 'K+10' forward"}},
      {"@100 R5", {"@100 R  @5 'R5' computed"}},
      {"N200 @111 R2 K12 K300 K13 K400",
       {"@111 K 300 @17 'K300' forward wraps",
        "@111 K 400 @26 'K400' forward wraps"}},
      {"K14 K500", {"@ K 500 @4 'K500' forward wraps maybe"}},
      {"N16 @714 R1 K2", {}},
      // Okuma: IF [..] N, a jump without GOTO.
      {"IF [VC1 LT 3] N20", {"IF N 20 @14 'N20'"}},
      {"IF [VC1 EQ 3] NLOOP", {"IF N =LOOP @14 'NLOOP'"}},
      {"IF [#1 GT 2] GOTO5", {"GOTO 5 @13 'GOTO5'"}},
      // Macro A, Mitsubishi's M98 H, CODESYS's G20 L.
      {"G65 H80 P200", {"H80 P 200 @8 'P200'"}},
      {"G65 H83 P100 Q#101 R#150", {"H83 P 100 @8 'P100'"}},
      {"G 65 H81 P100", {"H81 P 100 @9 'P100'"}},
      {"M 98 H100", {"M98 H 100 @5 'H100'"}},
      {"G 71 P45 Q55", {"G71 P 45 @5 'P45'", "G71 Q 55 @9 'Q55'"}},
      {"G65 H01 P#100 Q5", {}},
      {"G65 P9810 X1.", {}},
      {"M98 H100", {"M98 H 100 @4 'H100'"}},
      {"M98 P200 H5", {"M98 H 5 @9 'H5' other"}},
      {"G20 L20 K1", {"G20 L 20 @4 'L20'"}},
      // Fagor: statements in parentheses, no comments there.
      {"(RPT N10,N20) N3", {"RPT N 10 @5 'N10'", "RPT N 20 @9 'N20'"}},
      {"(GOTO N10)", {"GOTO 10 @1 'GOTO N10'"}},
      {"(GOTO 100 REMOVED)", {"GOTO 100 @1 'GOTO 100' comment"}},
      // A peck cycle's P and Q name no block.
      {"G73 X10. Y10. Z-20. R2. Q3000 P500 F100", {}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(jumpsOf(c.line, JumpRules{}), c.jumps) << c.line;
}

TEST(Jumps, ChosenWordsAndSubroutines) {
  JumpRules gotoOnly;
  gotoOnly.targets = nseq::targetGoto;
  EXPECT_EQ(jumpsOf("M97 P5 GOTO3", gotoOnly), Jumps{"GOTO 3 @7 'GOTO3'"});
  JumpRules m97;
  m97.targets = nseq::targetGoto | nseq::targetM97;
  EXPECT_EQ(jumpsOf("G71 P1 Q2", m97), Jumps{});
  EXPECT_EQ(jumpsOf("M97 P5", m97), Jumps{"M97 P 5 @4 'P5'"});
  // Written with O-word subroutines, a G70/G71 names a subroutine.
  JumpRules ngc;
  ngc.oWordSubroutines = true;
  EXPECT_EQ(jumpsOf("G71 P45 Q100 D1", ngc), Jumps{});
  EXPECT_EQ(jumpsOf("G72 P45 Q55", ngc),
            (Jumps{"G72 P 45 @4 'P45'", "G72 Q 55 @8 'Q55'"}));

  struct Case {
    const char *line;
    bool sub;
  } subs[] = {{"o100 sub", true},       {"O100 SUB (PROBE)", true},
              {"  o<probe> sub", true}, {"o100 endsub", false},
              {"o100 call", false},     {"O1000", false},
              {"o100 subx", false},     {"o100sub", false}};
  for (const auto &c : subs)
    EXPECT_EQ(nseq::isOWordSubroutine(c.line), c.sub) << c.line;
}

// A line whose reading the O-word subroutines cannot change is read alike
// with and without them; the G70/G71 lines are told apart.
TEST(Jumps, WhichLinesOWordSubroutinesChange) {
  struct Case {
    const char *line;
    bool depends;
  } cases[] = {
      {"G71 P45 Q100 D1", true},  {"g070 p1 q2", true},
      {"(G70 P1 Q2)", true},      {"G72 P45 Q55", false},
      {"G70.1 P1 Q2", false},     {"G710 P1 Q2", false},
      {"GOTO70 G7 P1 Q2", false}, {"M97 P5 G71", true},
      {"N10 G01 X7 G70", true},   {"", false},
  };
  JumpRules ngc;
  ngc.oWordSubroutines = true;
  for (const Case &c : cases) {
    EXPECT_EQ(nseq::readsOWordSubroutines(c.line, nseq::targetAll), c.depends)
        << c.line;
    if (!c.depends) {
      EXPECT_EQ(jumpsOf(c.line, ngc), jumpsOf(c.line, JumpRules{})) << c.line;
    }
  }
  EXPECT_FALSE(nseq::readsOWordSubroutines("G71 P1 Q2",
                                           nseq::targetGoto | nseq::targetG72));
}

// The library's reading stays as it was: capital letters, the first GOTO.
TEST(Jumps, LibraryRules) {
  JumpRules library;
  library.rules = RuleSet::library;
  library.targets = nseq::targetGoto;
  struct Case {
    const char *line;
    Jumps jumps;
  } cases[] = {
      {"N10 GOTO100 (GOTO200)", {"GOTO 100 @4 'GOTO100'"}},
      {"goto5", {}},
      {"GOTO#1", {"GOTO  @0 'GOTO#1' computed"}},
      {"GOTO NLOOP", {"GOTO  @0 'GOTO NLOOP'"}},
      {"M97 P5", {}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(jumpsOf(c.line, library), c.jumps) << c.line;
  library.targets = nseq::targetAll;
  EXPECT_EQ(jumpsOf("G73 Z-2. Q3000", library), Jumps{"G73 Q 3000 @9 'Q3000'"});
  EXPECT_EQ(jumpsOf("M99 P30", library), Jumps{"M99 P 30 @4 'P30' other"});
}

TEST(TargetWords, NamesInAnyCase) {
  unsigned bits = 0;
  EXPECT_TRUE(nseq::targetWordBits("m97", bits));
  EXPECT_EQ(bits, unsigned(nseq::targetM97));
  EXPECT_TRUE(nseq::targetWordBits("ALL", bits));
  EXPECT_EQ(bits, unsigned(nseq::targetAll));
  EXPECT_FALSE(nseq::targetWordBits("M9", bits));
  EXPECT_FALSE(nseq::targetWordBits("M970", bits));
  for (std::size_t i = 0; i + 1 < nseq::targetWordCount; ++i)
    EXPECT_STREQ(nseq::targetWordName(nseq::targetWordNames[i].bits),
                 nseq::targetWordNames[i].name);
}

// Lines without a jump word are passed over sixteen (or eight) bytes at a
// time, the last bytes of a line in a step that overlaps the one before: a
// word must be found at every offset, across those steps, at the end of
// the line or before a few bytes more, in a line and in a run of lines.
TEST(Jumps, FoundAtEveryOffset) {
  const char *words[] = {"GOTO5",   "goto5",     "M97 P5",    "m097 p5",
                         "M 97 P5", "G71 P5 Q6", "g71 p5 q6", "G 71 P5 Q6"};
  for (const char *word : words)
    for (std::size_t offset = 0; offset < 34; ++offset)
      for (std::size_t after : {0, 1, 7, 15, 16, 17})
        for (const char *pad : {"X", "\x80", "."}) {
          std::string line;
          for (std::size_t i = 0; i < offset; ++i)
            line += pad;
          line += word;
          // A blank ends the word's value ("P5." would be no block).
          if (after)
            line += ' ';
          for (std::size_t i = 1; i < after; ++i)
            line += pad;
          const std::vector<std::string> found = jumpsOf(line, JumpRules{});
          ASSERT_EQ(found.size(), jumpsOf(word, JumpRules{}).size()) << line;
          EXPECT_NE(found[0].find(" 5 @"), std::string::npos) << found[0];
          // The candidate lies in the word; nothing after it is one.
          const std::string run = "X1\n" + line + "\nX2\n";
          const std::size_t at = 3 + offset, end = at + std::strlen(word);
          const std::size_t candidate =
              nseq::findJumpCandidate(run, 0, nseq::targetAll);
          EXPECT_TRUE(candidate >= at && candidate < end) << line;
          EXPECT_EQ(nseq::findJumpCandidate(run, end, nseq::targetAll),
                    std::string::npos)
              << line;
        }
}

// The filter turns most G and M words down by their first digits: every
// code that names a block must still be found, behind any count of leading
// zeros, at the end of the text or of a line, in either case, whether the
// filter takes sixteen bytes at a time or the last few one by one.
TEST(Jumps, CodeWordsFoundPastLeadingZeros) {
  const auto names = [](char letter, const std::string &digits) {
    std::size_t p = digits.find_first_not_of('0');
    const std::string code = p == std::string::npos ? "" : digits.substr(p);
    if (code.size() != 2)
      return false;
    const int value = std::stoi(code);
    return (letter | 0x20) == 'g'
               ? value == 20 || value == 65 || (value >= 70 && value <= 73)
               : value >= 96;
  };
  for (const char letter : {'G', 'M', 'g', 'm'})
    for (const char *zeros : {"", "0", "00", "000"})
      for (int code = -1; code < 100; ++code)
        for (const char *tail : {"", " X1", "\nX2", "0", "5", "."})
          for (const std::size_t pad : {0, 5, 17}) {
            std::string digits = zeros;
            if (code >= 0)
              digits += std::to_string(code);
            const std::string run =
                std::string(pad, 'X') + "\n" + letter + digits + tail;
            std::string all = digits;
            if (*tail >= '0' && *tail <= '9')
              all += tail;
            const bool expected = *tail != '.' && names(letter, all);
            EXPECT_EQ(nseq::findJumpCandidate(run, 0, nseq::targetAll) ==
                          pad + 1,
                      expected)
                << run;
          }
}
