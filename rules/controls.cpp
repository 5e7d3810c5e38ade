/*
 * Holds the constant table of control families and two functions that read it. Rows are filled by
 * position, so their values must keep the order of the fields in Control. findControl() returns a
 * pointer into the table itself, which nobody frees, and controlNames() lists the rows in table
 * order.
 */
#include "rules/controls.h"

#include "rules/targets.h"

namespace nseq {

namespace {

constexpr std::int64_t fiveDigits = 99999;
// 2^32 - 1, too large for a signed 32-bit integer, hence the 64-bit limits.
constexpr std::int64_t uns32 = 4294967295;

} // namespace

// Where a fact is unconfirmed the limit is the narrower one: a numbering
// refused that the control would take costs a message, a numbering taken
// that it would refuse costs an alarm at the machine.
const Control controls[] = {
    {"fanuc", "Fanuc and compatibles (Custom Macro B, Macro A)",
     targetGoto | targetM98 | targetM99 | targetCycles | targetG65, false,
     false, 1, fiveDigits, false, false, "manual"},
    {"haas", "Haas",
     targetGoto | targetM96 | targetM97 | targetM98 | targetM99 | targetCycles,
     true, false, 0, fiveDigits, false, false, "secondary"},
    {"mitsubishi", "Mitsubishi (and Mazak, Brother, Citizen alike)",
     targetGoto | targetM98 | targetM99 | targetCycles, false, false, 1, 999999,
     false, false, "manual"},
    {"okuma", "Okuma OSP", targetGoto | targetIf, false, false, 1, fiveDigits,
     false, false, "unconfirmed"},
    {"siemens", "Siemens 840D", targetGoto, false, false, 1, fiveDigits, false,
     false, "unconfirmed"},
    {"heidenhain", "Heidenhain ISO", targetGoto, false, false, 1, 99999998,
     true, true, "manual"},
    {"fagor", "Fagor", targetGoto | targetRpt, false, false, 0, uns32, false,
     false, "manual"},
    {"linuxcnc", "LinuxCNC (RS274/NGC)", targetGoto, false, true, 0, fiveDigits,
     false, false, "manual"},
    {"sinumerik8xx", "Sinumerik 810/820 and TwinCAT NC I (@-codes)", targetAt,
     false, false, 1, fiveDigits, false, false, "unconfirmed"},
    {"isg", "ISG kernel and TwinCAT CNC ($GOTO)", targetGoto | targetSequence,
     false, false, 0, uns32, true, true, "manual"},
    {"codesys", "CODESYS SoftMotion (DIN 66025)", targetG20, false, false, 0,
     fiveDigits, false, false, "unconfirmed"},
};
// Other files see the array only as extern without a size, so they need this count to walk it.
const std::size_t controlCount = sizeof controls / sizeof controls[0];

// Only the letters A to Z of the argument are folded ("HAAS" finds "haas"), so a row's name must
// be in lower case to be found.
const Control *findControl(std::string_view name) {
  for (const Control &control : controls) {
    const std::string_view known = control.name;
    // Equal lengths keep known[i] in range below and stop "fan" from matching "fanuc".
    if (known.size() != name.size())
      continue;
    std::size_t i = 0;
    while (i < name.size() &&
           (name[i] >= 'A' && name[i] <= 'Z' ? char(name[i] - 'A' + 'a')
                                             : name[i]) == known[i])
      ++i;
    if (i == name.size())
      return &control;
  }
  return nullptr;
}

std::string controlNames() {
  std::string names;
  // The std::string around the separator makes + join text; two plain char pointers cannot be
  // added.
  for (std::size_t i = 0; i < controlCount; ++i)
    names += std::string(i ? ", " : "") + controls[i].name;
  return names;
}

} // namespace nseq
