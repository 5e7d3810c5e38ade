// What the second pass hands every line to, and where a rule writes.
//
// A line rule (Numbering, Removal) sees every line of the program once, in
// order, through applyTo(line, out). A line is a whole physical line with
// its line feed (CR LF already folded), or the last line of a text without
// one; it is never empty.
//
// `out` is a sink of a type known where the rule is instantiated, so that
// its calls inline into the per-line path (TextWriter in the engine). A
// sink offers:
//   putPart(data, size), putPart(std::string_view)
//       a part of one line: no line feed, except perhaps as the last byte;
//   putHeadAndRest(head, size, rest)
//       a fresh number's head (readable for 32 bytes, and read as four
//       8-byte words) and the rest of its line: the same bytes as
//       putPart(head, size) then putPart(rest).
// Numbering::applyRaw() takes a line as it stands in the text (its CR LF
// not folded) and needs two more, which write their bytes unchanged:
//   putVerbatim(part), putHeadAndVerbatim(head, size, rest).
#ifndef NSEQ_RULES_LINE_RULE_H
#define NSEQ_RULES_LINE_RULE_H

#include "rules/compiler.h"

#endif
