// The table a builder would finish into, leaving the builder as it is: for
// tests that ask what has been filled so far.
#ifndef NSEQ_TESTS_SUPPORT_TABLES_H
#define NSEQ_TESTS_SUPPORT_TABLES_H

#include "rules/labels.h"

namespace nseq_test {

inline nseq::LabelTable tableOf(nseq::LabelTableBuilder copy) {
  return copy.finish();
}

} // namespace nseq_test

#endif
