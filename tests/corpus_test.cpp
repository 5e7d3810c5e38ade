// Real part programs through every front end: the core's result keeps the
// invariants and is the same twice, and the library over the stand-in
// clipboard and the nseq tool write exactly the core's bytes. The programs
// are read from the shared corpus beside the source tree; without it the
// test is skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "interface/clipboard_standin.h"
#include "interface/exports.h"
#include "interface/run/run.h"
#include "tests/support/invariants.h"
#include "tests/support/test_files.h"
#include "tests/support/treat_text.h"

namespace fs = std::filesystem;

using nseq_test::slurp;

namespace {

class RealPrograms : public ::testing::Test {
protected:
  void SetUp() override {
    files_ = nseq_test::corpusFiles();
    if (files_.empty())
      GTEST_SKIP() << "no corpus at " << nseq_test::corpusDir();
    char pattern[] = "/tmp/nseq-corpus-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home_ = pattern;
    setenv("HOME", home_.c_str(), 1);
    nseq_clipboard_put(nullptr);
  }
  void TearDown() override {
    if (!home_.empty())
      fs::remove_all(home_);
  }

  // nseq with `args`; its standard output, and the exit status in `status`.
  std::string tool(const std::vector<std::string> &args, int &status,
                   std::string &err) {
    std::string command = "'" NSEQ_TOOL "'";
    for (const std::string &a : args)
      command += " '" + a + "'";
    const fs::path out = fs::path(home_) / "out",
                   errPath = fs::path(home_) / "err";
    command +=
        " < /dev/null > '" + out.string() + "' 2> '" + errPath.string() + "'";
    int raw = std::system(command.c_str());
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    err = slurp(errPath);
    return slurp(out);
  }

  std::vector<fs::path> files_;
  std::string home_;
};

TEST_F(RealPrograms, EveryFrontEndWritesTheCoresBytes) {
  const fs::path result = fs::path(home_) / ".nseq" / "drive_c" / "NTreat_tmp";
  const fs::path clip = fs::path(home_) / ".nseq" / "drive_c" / "nClip_tmp";
  const struct {
    bool add;
    int start;
  } runs[] = {{true, 1}, {true, INT_MAX}, {true, INT_MIN}, {false, 0}};
  for (const fs::path &file : files_) {
    const std::string text = slurp(file);
    // A clipboard text ends at its first NUL.
    const std::string clipText(text.c_str());
    for (const auto &r : runs) {
      const std::string name =
          file.filename().string() +
          (r.add ? " add " + std::to_string(r.start) : " del");
      SCOPED_TRACE(name);
      const nseq::Operation op =
          r.add ? nseq::Operation::add : nseq::Operation::del;
      nseq::NumberingOptions options;
      options.start = r.start;

      const std::string core = nseq::treatText(text, op, options);
      EXPECT_EQ(nseq::treatText(text, op, options), core);
      EXPECT_EQ(nseq_test::checkInvariants(text, core, r.add), "");

      nseq_clipboard_put(clipText.c_str());
      testing::internal::CaptureStdout();
      int code = r.add ? ADD_N(r.start) : DEL_N();
      EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
      EXPECT_EQ(code, 0);
      EXPECT_TRUE(slurp(result) == nseq::treatText(clipText, op, options))
          << "the library's result differs from the core's";
      EXPECT_FALSE(fs::exists(clip));
      EXPECT_EQ(nseq_clipboard_text(), nullptr);
      RM("c:\\NTreat_tmp");

      std::vector<std::string> args{r.add ? "add" : "del", "--library-rules",
                                    "--eol", "crlf"};
      if (r.add)
        args.insert(args.end(), {"--start", std::to_string(r.start)});
      args.push_back(file.string());
      int status;
      std::string err;
      const std::string out = tool(args, status, err);
      EXPECT_EQ(status, 0) << err;
      EXPECT_TRUE(out == core) << "the tool's output differs from the core's";
      if (text.find('\x1A') == std::string::npos) {
        EXPECT_EQ(err, "");
      }
    }
  }
}

} // namespace
