// Job options as the page and the command line give them, for the tests:
// each value through the one parser, then the cross checks; a value the
// parser refuses fails the test that gave it.
#ifndef NSEQ_TESTS_JOB_OPTIONS_H
#define NSEQ_TESTS_JOB_OPTIONS_H

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "interface/run/options.h"

namespace nseq_test {

using OptionValues = std::vector<std::pair<const char *, const char *>>;

inline nseq::JobOptions jobOptions(nseq::Operation op,
                                   const OptionValues &values = {}) {
  nseq::JobOptions options;
  options.op = op;
  std::string error;
  for (const auto &v : values)
    EXPECT_TRUE(nseq::setJobOption(options, v.first, v.second, error))
        << v.first << "=" << v.second << ": " << error;
  EXPECT_TRUE(nseq::finishJobOptions(options, error)) << error;
  return options;
}

} // namespace nseq_test

#endif
