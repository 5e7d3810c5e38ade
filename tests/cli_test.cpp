// The nseq tool's own contract: exit statuses, messages, line ends and
// standard input. The rules themselves are covered by the core tests.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "case_tables.h"

extern char **environ;
namespace fs = std::filesystem;

namespace {

struct Outcome {
  int status = -1;
  std::string out, err;
};

std::string slurp(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class Tool : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/nseq-cli-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write(const std::string &name, const std::string &bytes) {
    fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // Runs nseq with `args`, standard input from `input` (a file path, or a
  // pipe when `pipeInput` is set), standard output to `outPath` if given.
  Outcome run(std::vector<std::string> args, const std::string &input = "",
              bool pipeInput = false, const std::string &outPath = "") {
    fs::path in = write("stdin", input);
    fs::path out = outPath.empty() ? dir_ / "stdout" : fs::path(outPath);
    fs::path err = dir_ / "stderr";
    std::string command = "'" NSEQ_TOOL "'";
    for (const std::string &a : args)
      command += " '" + a + "'";
    if (pipeInput)
      command = "cat '" + in.string() + "' | " + command;
    else
      command += " < '" + in.string() + "'";
    command += " > '" + out.string() + "' 2> '" + err.string() + "'";
    Outcome o;
    int raw = std::system(command.c_str());
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    if (outPath.empty())
      o.out = slurp(out);
    o.err = slurp(err);
    return o;
  }

  fs::path dir_;
};

TEST_F(Tool, TableCasesWithBothLineEnds) {
  for (const auto &c : nseq_test::programCases()) {
    std::vector<std::string> args{c.add ? "add" : "del"};
    if (c.add)
      args.insert(args.end(), {"--start", std::to_string(c.start)});
    Outcome crlf = run(args, nseq_test::withCrLf(c.in));
    EXPECT_EQ(crlf.status, 0) << c.name;
    EXPECT_EQ(crlf.out, nseq_test::withCrLf(c.out)) << c.name;
    // Bare line feeds come back as bare line feeds, unless the first line
    // has none (then the output is CR LF, as the library writes).
    Outcome lf = run(args, c.in, true);
    bool firstLineLf = c.in.find('\n') != std::string::npos;
    EXPECT_EQ(lf.out, firstLineLf ? c.out : nseq_test::withCrLf(c.out))
        << c.name;
  }
}

TEST_F(Tool, LineEndChoice) {
  struct Case {
    std::vector<std::string> args;
    std::string in, out;
  } cases[] = {
      {{"add"}, "G00\nG01\r\n", "N1 G00\nN2 G01\n"},
      {{"add"}, "G00\r\nG01\n", "N1 G00\r\nN2 G01\r\n"},
      {{"add"}, "G00", "N1 G00"},
      {{"add", "--eol", "crlf"}, "G00\n", "N1 G00\r\n"},
      {{"add", "--eol=lf"}, "G00\r\n", "N1 G00\n"},
      {{"del", "--eol", "lf"}, "N1\r\n", " \n"},
  };
  for (const Case &c : cases) {
    Outcome o = run(c.args, c.in);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, c.out) << c.in;
  }
}

TEST_F(Tool, FileArgumentAndDash) {
  fs::path file = write("prog.nc", "N10 G00\r\nN20 GOTO10\r\n");
  Outcome o = run({"del", file.string()});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "N10 G00\r\nGOTO10\r\n");
  o = run({"add", "-"}, "G00\n", true);
  EXPECT_EQ(o.out, "N1 G00\n");
}

TEST_F(Tool, NulIsAnOrdinaryCharacter) {
  Outcome o = run({"del"}, std::string("N1 A\0B\nN2\n", 10));
  EXPECT_EQ(o.out, std::string("A\0B\n \n", 6));
}

TEST_F(Tool, CtrlZEndsTheTextWithAWarning) {
  Outcome o = run({"add"}, "G00\r\n\x1AG01\r\n");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "N1 G00\r\n");
  EXPECT_EQ(o.err, "nseq: (standard input): text ends at the 0x1A byte at "
                   "offset 5; the rest is ignored\n");
  o = run({"add"}, "G00\r\n\x1A");
  EXPECT_EQ(o.err, "");
}

TEST_F(Tool, UsageErrors) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"add", "--bogus"},
      {"add", "--start"},
      {"add", "--start", "x"},
      {"add", "--start", "2147483648"},
      {"add", "--start", "-2147483649"},
      {"add", "--start", "12abc"},
      {"del", "--start", "3"},
      {"add", "--eol", "cr"},
      {"--start", "3", "add"},
      {"add", "a", "b"},
  };
  for (const auto &args : cases) {
    Outcome o = run(args);
    std::string shown;
    for (const auto &a : args)
      shown += a + " ";
    EXPECT_EQ(o.status, 2) << shown;
    EXPECT_EQ(o.out, "") << shown;
    EXPECT_EQ(o.err.rfind("nseq: ", 0), 0u) << shown;
    EXPECT_NE(o.err.find("usage: nseq add"), std::string::npos) << shown;
  }
}

TEST_F(Tool, StartAcceptsTheWholeIntRange) {
  Outcome o = run({"add", "--start=-2147483648"}, "G00\n");
  EXPECT_EQ(o.out, "N-2147483648 G00\n");
  o = run({"add", "--start", "2147483647"}, "G00\nG01\n");
  EXPECT_EQ(o.out, "N2147483647 G00\nN2147483648 G01\n");
}

TEST_F(Tool, FilesThatCannotBeReadOrWritten) {
  Outcome o = run({"add", (dir_ / "missing.nc").string()});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "nseq: " + (dir_ / "missing.nc").string() +
                       ": No such file or directory\n");
  o = run({"add", dir_.string()});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "nseq: " + dir_.string() + ": Is a directory\n");
  if (fs::exists("/dev/full")) {
    o = run({"add"}, "G00\n", false, "/dev/full");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "nseq: (standard output): No space left on device\n");
  }
}

TEST_F(Tool, HelpAndVersion) {
  Outcome o = run({"--help"});
  EXPECT_EQ(o.status, 0);
  EXPECT_NE(o.out.find("usage: nseq add"), std::string::npos);
  EXPECT_NE(o.out.find("--start"), std::string::npos);
  o = run({"--version"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out.rfind("nseq ", 0), 0u);
}

} // namespace
