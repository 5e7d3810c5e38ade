#include "rules/line_routines.h"

namespace nseq {

namespace {

constexpr PrefixClasses makePrefixClasses() {
  PrefixClasses classes{};
  for (int c = '0'; c <= '9'; ++c)
    classes.of[c] = 1;
  classes.of[static_cast<unsigned char>('N')] = 1;
  classes.of[static_cast<unsigned char>(' ')] = 1;
  classes.of[static_cast<unsigned char>('/')] = 2;
  return classes;
}

constexpr PlainStarts makePlainStarts() {
  PlainStarts starts{};
  for (int c = 0x21; c < 0x7F; ++c)
    starts.of[c] = true;
  for (char c :
       {'N', 'n', 'O', 'o', '%', '$', ';', '/', ':', '<', '(', '[', 'K', 'k'})
    starts.of[static_cast<unsigned char>(c)] = false;
  return starts;
}

} // namespace

const PlainStarts machinePlainStarts = makePlainStarts();

// Built at compile time, so it is ready before any other static object.
const PrefixClasses prefixClasses = makePrefixClasses();

} // namespace nseq
