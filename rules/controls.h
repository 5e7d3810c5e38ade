// What each control family reads: the constructs that name a block there
// (rules/targets.h), what an M99 P names, and the limits of its sequence
// numbers. One row per family; docs/controls.md shows the table for users
// with the source of each fact. Without a control every row's constructs
// count at once, so that no family's jump is missed.
#ifndef NSEQ_RULES_CONTROLS_H
#define NSEQ_RULES_CONTROLS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace nseq {

struct Control {
  const char *name;  // as --control takes it: "fanuc"
  const char *title; // for messages and --help: "Fanuc and compatibles"
  unsigned targets;  // the constructs that name a block (TargetWord bits)
  // M99 P names a block of the program it stands in (Haas), not one of the
  // program that called it (Fanuc).
  bool m99OwnProgram;
  // G70/G71 Q always names an o-word subroutine, never a block.
  bool oWordSubroutines;
  // The sequence numbers the control takes; a numbering past them is
  // refused (an explicit --max still wraps below them).
  std::int64_t minNumber, maxNumber;
  // Numbers must be unique, and ascend, within a program (the $GOTO
  // family; Heidenhain, which numbers its blocks itself).
  bool unique, ascending;
  // How sure the limits are: "manual", "secondary" or "unconfirmed".
  const char *limitsSource;
};

extern const Control controls[];
extern const std::size_t controlCount;

// The row of a name in any letter case; null when there is none.
const Control *findControl(std::string_view name);
// "fanuc, haas, ..." for messages.
std::string controlNames();

} // namespace nseq

#endif
