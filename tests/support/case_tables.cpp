/*
 * Supplies whole programs paired with the exact text that numbering or removal must make of them.
 * The table is built once, on first request, and then handed out by reference, so the callers
 * share the same rows. Rows with add set come first and use their start number; the removal rows
 * follow with start 0. The texts hold bare line feeds, and a caller whose side of the comparison
 * has CR LF passes them through the converter at the end.
 */
#include "tests/support/case_tables.h"

namespace nseq_test {

namespace {

// The count comes second here but first in the string constructor. It returns a std::string, so
// literals on either side can be joined to it with +. The rows use it to hit exact lengths: "G"
// and 254 ones make a block of 255 characters.
std::string rep(char c, std::size_t n) { return std::string(n, c); }

// In "whole program" the jumps name 4 and 9. The fresh numbers run 1, 2, 3, skip 4, go on with 5,
// 6, 7, and the last block gets 8 although it stands behind the kept N9. The empty line is
// dropped, and the % and O lines are copied without a number. In "repeated bump" the count stands
// at 5 after N4; 5 and 6 are both labels, so the next block gets 7.
std::vector<ProgramCase> makeCases() {
  // A GOTO without digits behind it, as in GOTO #2, is an empty label. It keeps blocks whose N has
  // no digit directly after it, such as "N G01" or "N 20 G01", but not N0: "removal keeps by
  // value" strips that one. In "empty label" the first fresh number is 1 although the start is 0.
  // An empty line is dropped by numbering but kept by removal, and a block that held nothing but
  // its number is left by removal as a line with one blank.
  return {
      // Numbering.
      {"whole program", true, 1,
       "%\nO1234 (LOOP)\nN10 G90 G54 G00 X0 Y0\n\nN20 #1=0\n"
       "N4 IF [#1 GE 3] GOTO9\n/N30 M01\nN40 G91 G01 X10. F100\n #1=#1+1\n"
       "N50 GOTO4\nN9 G90 G00 X0\nM30\n%",
       "%\nO1234 (LOOP)\nN1 G90 G54 G00 X0 Y0\nN2 #1=0\n"
       "N4 IF [#1 GE 3] GOTO9\nN3 /M01\nN5 G91 G01 X10. F100\nN6 #1=#1+1\n"
       "N7 GOTO4\nN9 G90 G00 X0\nN8 M30\n%"},
      {"N lines without labels", true, 5,
       "N100 G01 X10\nN100G01\nNN100 N200 G01\nN 100 N200 G01\n"
       "N100 G01 N200\nN10 20 X5\nN100 /M01\nN100 (COMMENT)\nN100\tG01\n"
       "N100 \nN100\nN\n",
       "N5 G01 X10\nN6 G01\nN7 G01\nN8 G01\nN9 G01 N200\nN10 X5\n"
       "N11 /M01\nN12 (COMMENT)\nN13 \tG01\nN14 \nN15 \nN16 \n"},
      {"block delete without labels", true, 5,
       "/N40 M01\n/2 N40 M01\n/ N40 N41 G01\n/G01\n//N40 M01\n/N40\n/\n",
       "N5 /M01\nN6 /M01\nN7 /G01\nN8 /G01\nN9 //N40 M01\nN10 /\nN11 /\n"},
      {"other lines without labels", true, 5,
       "\n   \n G01 X10\n N100 G01\n\tG01\nn100 g01\n(COMMENT)\n#1=100\n"
       "%\no1234\nO1234\nG01 X10\n",
       "N5 \nN6 G01 X10\nN7 G01\nN8 \tG01\nN9 g01\n"
       "N10 (COMMENT)\nN11 #1=100\n%\nN12 o1234\nO1234\nN1 G01 X10\n"},
      // A number behind spaces or a lower-case n is the block's own: it was
      // once kept beside the fresh one, two numbers in one block.
      {"number behind spaces or lower-case n", true, 5,
       "  N20 G00\nn0030 g20\n N40  N41 G01\n\tN50 G00\nN60 G01\n",
       "N5 G00\nN6 g20\nN7 N41 G01\nN8 \tN50 G00\nN9 G01\n"},
      {"number behind spaces kept when named", true, 1,
       "  N20 G00\nn0030 g20\nGOTO20\nGOTO30\n",
       "  N20 G00\nn0030 g20\nN1 GOTO20\nN2 GOTO30\n"},
      {"keep check and bump", true, 49,
       "N10 GOTO50\nN50 G00\nG01\nN050 G00\nN50G00\nN 50 G00\nN500 G00\n"
       "N50 N60 G01\nN60 N50 G01\n/N50 M01\nN50\n",
       "N49 GOTO50\nN50 G00\nN51 G01\nN050 G00\nN50G00\nN52 G00\nN53 G00\n"
       "N50 N60 G01\nN54 G01\nN55 /M01\nN50\n"},
      // The bump repeats until the number is no label's value.
      {"repeated bump", true, 4,
       "G00\nG01 X10\nIF [#1 EQ 1] GOTO5\nIF [#1 EQ 2] GOTO6\nN5 M00\n"
       "N6 M01\n",
       "N4 G00\nN7 G01 X10\nN8 IF [#1 EQ 1] GOTO5\nN9 IF [#1 EQ 2] GOTO6\n"
       "N5 M00\nN6 M01\n"},
      // The keep check compares values, as a control finds a block: it
      // once compared texts, and N100 lost the target of GOTO0100.
      {"label with leading zeros", true, 99,
       "GOTO0100\nN100 G01\nN0100 G02\nN00100 G03\nG04\n",
       "N99 GOTO0100\nN100 G01\nN0100 G02\nN00100 G03\nN101 G04\n"},
      {"label without the zeros of the block", true, 1,
       "GOTO100\nN0100 G01\nN100 G02\nN1000 G03\nN0 G04\n",
       "N1 GOTO100\nN0100 G01\nN100 G02\nN2 G03\nN3 G04\n"},
      {"number too long for 64 bits kept by value", true, 1,
       "GOTO" + rep('9', 25) + "\nN000" + rep('9', 25) + " G01\nN" +
           rep('9', 24) + " G02\n",
       "N1 GOTO" + rep('9', 25) + "\nN000" + rep('9', 25) + " G01\nN2 G02\n"},
      {"empty label", true, 0,
       "IF [#1 GT 0] GOTO #2\nN G01\nN 20 G01\nNX\nN\nN20 G01\n",
       "N1 IF [#1 GT 0] GOTO #2\nN G01\nN 20 G01\nNX\nN\nN2 G01\n"},
      {"two jumps to one target", true, 7, "N1 GOTO7\nN2 GOTO7\nN7 G01\nG02\n",
       "N8 GOTO7\nN9 GOTO7\nN7 G01\nN10 G02\n"},
      // Blanks between GOTO and its digits do not hide the target.
      {"blank after GOTO", true, 99, "G00\nN100 G01\nIF [#1 EQ 1] GOTO 100\n",
       "N99 G00\nN100 G01\nN101 IF [#1 EQ 1] GOTO 100\n"},
      {"negative start", true, -2, "G00\nG01\nG02\n",
       "N-2 G00\nN-1 G01\nN0 G02\n"},
      {"start ten", true, 10, "G00\nG01\n", "N10 G00\nN11 G01\n"},
      {"O line restarts at one", true, 10, "G00\nO0002\nG01\n",
       "N10 G00\nO0002\nN1 G01\n"},
      {"numbering passes 2147483647", true, 2147483647, "G00\nG01\n",
       "N2147483647 G00\nN2147483648 G01\n"},
      {"last line M30", true, 7, "G00\nM30", "N7 G00\nN8 M30"},
      {"last line N100", true, 7, "G00\nN100", "N7 G00\nN8 "},
      {"last line slash", true, 7, "G00\n/", "N7 G00\nN8 /"},
      {"last line percent", true, 7, "G00\n%", "N7 G00\n%"},
      // A physical line of any length is one block.
      {"long block", true, 1, "G01 X1" + rep('0', 294) + "\nG02\n",
       "N1 G01 X1" + rep('0', 294) + "\nN2 G02\n"},
      {"block of 255 characters", true, 1, "G" + rep('1', 254) + "\nG02\n",
       "N1 G" + rep('1', 254) + "\nN2 G02\n"},
      {"long block with N inside", true, 1,
       "N100 (" + rep('A', 249) + "N200 G01)\n",
       "N1 (" + rep('A', 249) + "N200 G01)\n"},
      {"label at the end of a long line", true, 1,
       rep('X', 254) + "GOTO5\nN5 G00\nG01\n",
       "N1 " + rep('X', 254) + "GOTO5\nN5 G00\nN2 G01\n"},
      {"empty text", true, 1, "", ""},

      // Removal.
      {"removal whole program", false, 0,
       "%\nO1234\n(DEMO)\nN10 G90 G54\nN20 #1=0\nN30 #1=#1+1\n/N40 M01\n"
       "N50 IF[#1LT3]GOTO30\n\nN60\nN70 G00 X0 Y0\nN80 M30\n%\n",
       "%\nO1234\n(DEMO)\nG90 G54\n#1=0\nN30 #1=#1+1\n/M01\n"
       "IF[#1LT3]GOTO30\n\n \nG00 X0 Y0\nM30\n%\n"},
      {"removal N lines without labels", false, 0,
       "N100 G01 X10\nN100G01\nNN100 N200 G01\nN100 G01 N200\nN10 20 G01\n"
       "N100 /M01\nN100 (COMMENT)\nN100\tG01\nN100 G\nN100 \nN100\nN\n",
       "G01 X10\nG01\nG01\nG01 N200\nG01\n/M01\n(COMMENT)\n\tG01\nG\n \n \n"
       " \n"},
      {"removal keeps labelled blocks", false, 0,
       "N10 GOTO50\nN50 G00\nN50G00\nN50\nN50 N60 G01\nN60 N50 G01\n"
       "N050 G00\nN500 G00\nN 50 G00\n/N50 M01\n",
       "GOTO50\nN50 G00\nN50G00\nN50\nN50 N60 G01\nG01\nN050 G00\nG00\nG00\n"
       "/M01\n"},
      {"removal keeps by value", false, 0,
       "GOTO0100\nN100 G01\nN0100 G02\nN1000 G03\nGOTO #1\nN0 G04\nN G05\n",
       "GOTO0100\nN100 G01\nN0100 G02\nG03\nGOTO #1\nG04\nN G05\n"},
      {"removal empty label", false, 0,
       "N10 IF[#1GT0]GOTO #2\nN 20 G00\nNX\nN\nN30 G01\n",
       "IF[#1GT0]GOTO #2\nN 20 G00\nNX\nN\nG01\n"},
      {"removal block delete", false, 0,
       "/N40 M01\n/2 N40 M01\n//N40 M01\n/ N40 N41 G01\n/G01\n/N40\n/\n",
       "/M01\n/M01\n/M01\n/G01\n/G01\n/\n/\n"},
      {"removal leaves other lines", false, 0,
       "\n%\nO1234 N10\n N100 G01\nn100 g01\n(N100)\n#1=100\nG01 X10\n",
       "\n%\nO1234 N10\n N100 G01\nn100 g01\n(N100)\n#1=100\nG01 X10\n"},
      {"removal blank after GOTO", false, 0, "N100 G01\nGOTO 100\n",
       "N100 G01\nGOTO 100\n"},
      {"removal last line M30", false, 0, "N100 M30", "M30"},
      {"removal last line G", false, 0, "N100 G", "G"},
      {"removal last line number only", false, 0, "N100", " \n"},
      {"removal long block", false, 0,
       "N100 G01 X1" + rep('0', 289) + "\nG02\n",
       "G01 X1" + rep('0', 289) + "\nG02\n"},
      {"removal block of 255 characters", false, 0,
       "N100 G01 X1" + rep('0', 244) + "\nG02\n",
       "G01 X1" + rep('0', 244) + "\nG02\n"},
      {"removal long block with N inside", false, 0,
       "N100 (" + rep('A', 249) + "N200 G01)\n",
       "(" + rep('A', 249) + "N200 G01)\n"},
  };
}

} // namespace

// The reference stays valid until the program ends, so callers may keep it or pointers into the
// rows.
const std::vector<ProgramCase> &programCases() {
  // A local static is built on the first call, and the language makes that safe with several
  // threads. It also lets another file ask for the table while its own globals are still being set
  // up, when a global table here might not exist yet.
  static const std::vector<ProgramCase> cases = makeCases();
  return cases;
}

// Expects bare line feeds. A text that already has CR LF would come out with two carriage returns
// before each line feed, so it must not be applied twice.
std::string withCrLf(std::string_view text) {
  std::string out;
  // Room for one added character in every eight. This is a guess that saves reallocations and not
  // a limit: a text with shorter lines makes the string grow.
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    // The carriage return goes in first and the line feed follows through the common append below,
    // so no character of the input is lost. A last line without a line feed gets neither.
    if (c == '\n')
      out += '\r';
    out += c;
  }
  return out;
}

} // namespace nseq_test
