// The page's C API, natively: bytes in and out with their sizes (NUL and
// high bytes included), the option block, and the findings' accessors.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "web/nseq_web.h"

namespace {

// Owns the C result and frees it in the destructor. A copy would free the same pointer twice;
// run() returns a temporary, which C++17 builds straight in the caller's variable.
struct Result {
  nseq_web_result *r;
  explicit Result(nseq_web_result *result) : r(result) {}
  ~Result() { nseq_web_free(r); }
  // Built from pointer and size, since a NUL byte in the output would otherwise cut the string
  // short.
  std::string output() const {
    return std::string(nseq_web_output(r), nseq_web_output_size(r));
  }
  std::string error() const {
    return std::string(nseq_web_error(r), nseq_web_error_size(r));
  }
  // Field 0 is the jump as written and field 1 the reason. A null text, as for an index past the
  // end, becomes an empty string.
  std::string finding(std::size_t i, int field) const {
    const char *text = nseq_web_finding_text(r, i, field);
    return text ? std::string(text, nseq_web_finding_text_size(r, i, field))
                : std::string();
  }
};

Result run(int op, std::string_view options, std::string_view input,
           std::string_view name = "part.nc") {
  return Result(nseq_web_run(op, options.data(), options.size(), input.data(),
                             input.size(), name.data(), name.size()));
}

using namespace std::string_view_literals;

// An option is its name, a NUL, its value and a NUL. The literal is split because "\05" would be
// read as one octal escape, and the sv suffix keeps the bytes behind the first NUL. N10 stays
// because GOTO10 names it; N20 takes 5, the first fresh number at step 5.
TEST(WebApi, BytesComeBackAsTheyWere) {
  // A Shift-JIS and a Latin-1 byte in a comment, CR LF line ends.
  Result r = run(0,
                 "step\0"
                 "5\0"sv,
                 "N10 (\x82\xa0 X\xe9)\r\nN20 GOTO10\r\n"sv);
  ASSERT_NE(r.r, nullptr);
  EXPECT_EQ(nseq_web_exit(r.r), 0) << r.error();
  EXPECT_EQ(r.output(), "N10 (\x82\xa0 X\xe9)\r\nN5 GOTO10\r\n");
}

// The good first line is not written either: the output stays empty when a later line is refused.
TEST(WebApi, ANulByteIsReadAndRefusedAsTheToolDoes) {
  Result r = run(1, ""sv, "N10 G00\n\0N20\n"sv);
  EXPECT_EQ(nseq_web_exit(r.r), 1);
  EXPECT_EQ(r.output(), "");
  EXPECT_NE(r.error().find("line 2 holds a NUL byte"), std::string::npos)
      << r.error();
}

// Usage errors exit with 2, while refused input exits with 1. Each error has to name its cause, so
// a row cannot pass by failing for another reason.
TEST(WebApi, BadOptionBlocksAreUsageErrors) {
  const struct {
    int op;
    std::string_view options;
    const char *reason;
  } cases[] = {
      {0,
       "step\0"
       "0\0"sv,
       "--step"},
      {0, "nonsense\0\0"sv, "nonsense"},
      {0,
       "step\0"
       "5"sv,
       "no value"}, // the value lacks its NUL
      {1,
       "width\0"
       "3\0"sv,
       "width"},
      {7, ""sv, "operation"},
  };
  for (const auto &c : cases) {
    Result r = run(c.op, c.options, "N10 G00\n");
    EXPECT_EQ(nseq_web_exit(r.r), 2) << c.reason;
    EXPECT_EQ(r.output(), "") << c.reason;
    EXPECT_NE(r.error().find(c.reason), std::string::npos) << r.error();
  }
}

// A finding alone makes the exit status 1. The output line joins the name, the line number and
// both fields, which the accessors also give one by one.
TEST(WebApi, CheckGivesTheToolsLinesAndEachFindingApart) {
  Result r = run(2, ""sv, "N10 GOTO50\nN20 G00\n"sv);
  EXPECT_EQ(nseq_web_exit(r.r), 1);
  EXPECT_EQ(r.output(), "part.nc:1: GOTO50: no block carries N50\n");
  ASSERT_EQ(nseq_web_findings(r.r), 1u);
  EXPECT_EQ(nseq_web_finding_line(r.r, 0), 1.0);
  EXPECT_EQ(nseq_web_finding_warning(r.r, 0), 0);
  EXPECT_EQ(r.finding(0, 0), "GOTO50");
  EXPECT_EQ(r.finding(0, 1), "no block carries N50");
  // Past the end, and with no result, nothing is read.
  EXPECT_EQ(nseq_web_finding_text(r.r, 1, 0), nullptr);
  EXPECT_EQ(nseq_web_finding_line(r.r, 1), 0.0);
  EXPECT_EQ(nseq_web_output_size(nullptr), 0u);
  // A null result counts as a failure, so it cannot be mistaken for a successful run.
  EXPECT_EQ(nseq_web_exit(nullptr), 1);
  nseq_web_free(nullptr);
}

TEST(WebApi, TheSummaryNamesTheKeptBlocks) {
  Result r = run(0, ""sv, "N10 G00\nN4 GOTO9\nN9 M30\n"sv);
  EXPECT_EQ(nseq_web_exit(r.r), 0) << r.error();
  EXPECT_EQ(nseq_web_summary(r.r, 1), 1.0); // N9; N4 is named by no jump
  ASSERT_EQ(nseq_web_kept_numbers(r.r), 1u);
  EXPECT_EQ(std::string(nseq_web_kept_number(r.r, 0),
                        nseq_web_kept_number_size(r.r, 0)),
            "N9");
}

} // namespace
