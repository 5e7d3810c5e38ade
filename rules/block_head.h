// What the head of a line is, as a control reads it: a header, a comment, a
// program number, an o-word statement or a block, and for a block its
// block-delete mark, its sequence number or name, and where its words
// begin. Both line rules and the first pass read lines through this.
#ifndef NSEQ_RULES_BLOCK_HEAD_H
#define NSEQ_RULES_BLOCK_HEAD_H

#include <cstddef>
#include <string_view>

#include "rules/compiler.h"

namespace nseq {

// Which rules read a line.
//  library: the first character alone decides; a blank is the space; only
//    capital "N" and "O" count (and a line whose first character other than
//    a space is "N" or "n" followed by a digit carries that number).
//  machine: what a control reads. A blank is a space or a tab; "N"/"n";
//    block delete with skip levels; "//" comments; ":" and "<" program
//    lines; "$" and ";$" header lines; sequence names; o-word statements.
enum class RuleSet : unsigned char { library, machine };

enum class HeadKind : unsigned char {
  empty,   // nothing but the line end (machine rules: blanks too)
  header,  // "%" (tape mark); machine rules: "$NAME.MIN%", ";$PATH=..."
  comment, // machine rules: "// ..."
  program, // program number or name: "O1000"; machine rules: ":0097",
           // "<PART1.NC>". Numbering starts again after it.
  oword,   // machine rules: an o-word statement ("o100 sub", "o101 if
           // [...]", "o<name> call"); it is no program number.
  block,   // anything else: a block that may carry a number
};

// Positions are byte offsets into the line; `npos` means "none". A line is
// read up to its line feed (CRs right before it count as line end).
struct BlockHead {
  static constexpr std::size_t npos = std::string_view::npos;

  HeadKind kind = HeadKind::block;
  // The first byte that is no blank (the line's size when none is). For
  // every kind but `block` the line is written unchanged.
  std::size_t start = 0;

  // Block delete: "/" at `slashAt`, its skip-level digits in
  // [slashAt + 1, levelEnd). `slashAt` is npos on other lines; then
  // `levelEnd` is 0.
  std::size_t slashAt = npos;
  std::size_t levelEnd = 0;

  // The sequence number: the "N" or "n" at `numberAt` (npos: none) and its
  // digits as written, [digitsAt, digitsEnd); the digits are empty for an
  // "N" that no digit follows (kept only by the empty label).
  std::size_t numberAt = npos;
  std::size_t digitsAt = 0;
  std::size_t digitsEnd = 0;

  // Machine rules: a sequence name, "N" or "n" followed by a letter, at
  // [nameAt, nameEnd) ("NLOOP", "NAT00"); it stands either in place of a
  // number or right behind one ("N2570 NEND:"). npos: none. Line rules
  // never change a named block's name.
  std::size_t nameAt = npos;
  std::size_t nameEnd = 0;

  // Where the words begin that the rules keep behind a number: past the
  // blanks, the block-delete mark, the number and the blanks behind it. A
  // name is one of the words. Under library rules this is where the
  // library's number prefix ends.
  std::size_t wordsAt = 0;

  // Machine rules: comments that stand before the number ("(START) N10
  // G00"), with the blanks behind them, at [leadAt, numberAt); npos: none.
  // A fresh number takes the old one's place, behind them.
  std::size_t leadAt = npos;

  // Machine rules: a label the block defines, at [labelAt, labelEnd):
  // "MARKE1" of "N10 MARKE1: G1" or "MARKE1:", "LABEL_1" of "[LABEL_1] X0".
  // npos: none.
  std::size_t labelAt = npos;
  std::size_t labelEnd = 0;

  // Machine rules: a block the rules write as it stands, number and all:
  // its number is a label ("N20: X100"), its head a label ("[LABEL_1]"),
  // the end block of a Heidenhain program ("N99999999 %PART G71 *"), a
  // Fagor statement ("(RPT N10,N20) N3", whose N3 is a count), or a line
  // that goes on with an @111 case block ("K13 K400").
  bool fixed = false;

  bool blockDelete() const { return slashAt != npos; }
  bool hasNumber() const { return numberAt != npos; }
  bool hasName() const { return nameAt != npos; }
  // A block whose head is its name: no number, never changed.
  bool named() const { return nameAt != npos && numberAt == npos; }
  bool hasLead() const { return leadAt != npos; }
  bool hasLabel() const { return labelAt != npos; }
  std::string_view digits(std::string_view line) const {
    return line.substr(digitsAt, digitsEnd - digitsAt);
  }
  std::string_view level(std::string_view line) const {
    return slashAt == npos ? std::string_view()
                           : line.substr(slashAt + 1, levelEnd - slashAt - 1);
  }
};

// Reads the head of `line` (a whole line, with or without its line end;
// any bytes). Pure; never reads past the view.
BlockHead readBlockHead(std::string_view line, RuleSet rules);

// A label at `p` as Siemens writes it, "MARKE1:": a letter or "_" and at
// least one more letter, digit or "_", then the colon. Where the name ends
// (at the colon), or `p` for none.
// Inline: check asks it of nearly every line.
NSEQ_ALWAYS_INLINE std::size_t colonLabelEnd(std::string_view line,
                                             std::size_t p) {
  auto letter = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
  };
  auto nameChar = [&](char c) { return letter(c) || (c >= '0' && c <= '9'); };
  if (p + 2 >= line.size() || !letter(line[p]) || !nameChar(line[p + 1]))
    return p;
  std::size_t e = p + 2;
  while (e < line.size() && nameChar(line[e]))
    ++e;
  return e < line.size() && line[e] == ':' ? e : p;
}

// The digits of the number a line carries (empty when it carries none or
// an "N" without digits); `carries` tells which. For the first pass, to
// collect the numbers that blocks carry.
std::string_view carriedNumber(std::string_view line, RuleSet rules,
                               bool &carries);

} // namespace nseq

#endif
