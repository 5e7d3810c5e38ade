// The nseq tool's own contract: exit statuses, messages, line ends,
// standard input, the options reaching the rules, nseq check as a command,
// in-place rewriting and its failures, and --help against the man page.
// The rules themselves are covered by the core and option tests.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <regex>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "interface/run/options.h"
#include "tests/support/case_tables.h"
#include "tests/support/test_files.h"
#include "tests/support/tool_cases.h"

// Each test builds a shell command line around the nseq binary, runs it in a temporary folder and
// compares the exit status, the captured streams and the files left on disk with literal
// expectations. The fixture supplies the folder, a writer for input files, the runner and a search
// for leftover temporary files. Most tests go through the runner, while two assemble their own
// command because they need a shifted input offset or a working folder of their own. Within a test
// the runs share one folder, so later steps often build on files that earlier steps rewrote.
extern char **environ;
namespace fs = std::filesystem;

using nseq_test::slurp;

namespace {

// What one run left behind. The field out stays empty when the caller sent standard output
// elsewhere, so an empty out proves silence only for runs without outPath.
struct Outcome {
  // A process exit status lies between 0 and 255, so -1 cannot be mistaken for one; it stands for
  // a command that did not exit normally.
  int status = -1;
  std::string out, err;
};

// GoogleTest builds a new fixture object for each test, so no test sees the files of another.
class Tool : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/nseq-cli-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Creates the file or replaces its content, in binary mode so that CR, LF and 0x1A reach the
  // disk as given. The temporary stream is closed at the end of its statement, so the bytes are on
  // file before the path is handed to a command.
  fs::path write(const std::string &name, const std::string &bytes) {
    fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // Runs nseq with `args`, standard input from `input` (a file path, or a
  // pipe when `pipeInput` is set), standard output to `outPath` if given.
  // `shellPrefix` runs first in the same shell (limits, traps).
  Outcome run(std::vector<std::string> args, const std::string &input = "",
              bool pipeInput = false, const std::string &outPath = "",
              const std::string &shellPrefix = "", bool asNobody = false) {
    // The names stdin, stdout and stderr in the test folder belong to this method and are
    // overwritten by each run. Even a run that reads a named file gets this file as standard
    // input, so it cannot wait on a terminal.
    fs::path in = write("stdin", input);
    fs::path out = outPath.empty() ? dir_ / "stdout" : fs::path(outPath);
    fs::path err = dir_ / "stderr";
    // NSEQ_TOOL is a string literal joined to its neighbours at compile time. Single quotes keep
    // the shell from expanding characters such as # in the arguments, but an argument holding a
    // single quote itself would break the command.
    std::string command = "'" NSEQ_TOOL "'";
    for (const std::string &a : args)
      command += " '" + a + "'";
    // The two forms differ for the tool: a redirected file can be seeked and has a size, a pipe
    // has neither. In a pipeline the shell reports the status of the last command, which is nseq,
    // not cat.
    if (pipeInput)
      command = "cat '" + in.string() + "' | " + command;
    else
      command += " < '" + in.string() + "'";
    // The redirections come last so that in a pipeline they apply to nseq and not to cat.
    command += " > '" + out.string() + "' 2> '" + err.string() + "'";
    command = shellPrefix + command;
    Outcome o;
    int raw = asNobody ? systemAsNobody(command) : std::system(command.c_str());
    // Both ways of running give a raw wait status, which has to be decoded before it can be
    // compared with an exit code.
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    // A caller's outPath may be a device such as /dev/full, which can be read without end, so it
    // is not read back.
    if (outPath.empty())
      o.out = slurp(out);
    o.err = slurp(err);
    return o;
  }

  // Like std::system, as the user "nobody" (for a root test that needs a
  // folder it cannot write).
  static int systemAsNobody(const std::string &command) {
    pid_t child = fork();
    if (child == 0) {
      // The order matters: dropping the groups and changing the group need root's rights, which
      // setuid gives up. The child leaves with _exit so that it neither flushes the test process's
      // copied output buffers nor runs its exit handlers.
      if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 ||
          setuid(65534) != 0)
        _exit(126);
      execl("/bin/sh", "sh", "-c", command.c_str(),
            static_cast<char *>(nullptr));
      _exit(127);
    }
    // If waitpid stores nothing, -1 remains, which does not decode as a normal exit, so run
    // reports status -1.
    int raw = -1;
    waitpid(child, &raw, 0);
    return raw;
  }

  // Names in the test folder other than the test's own files: temporary
  // files left behind would show here.
  std::set<std::string> strayFiles(const fs::path &folder) {
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder)) {
      std::string name = entry.path().filename().string();
      if (name.find(".nseq-") != std::string::npos)
        names.insert(name);
    }
    return names;
  }

  fs::path dir_;
};

TEST_F(Tool, TableCasesWithBothLineEnds) {
  // With the library's rules and no other option the tool writes the
  // library's bytes.
  for (const auto &c : nseq_test::programCases()) {
    std::vector<std::string> args{c.add ? "add" : "del", "--library-rules"};
    // Only add gets a start number; del rejects --start as a usage error.
    if (c.add)
      args.insert(args.end(), {"--start", std::to_string(c.start)});
    // Each case runs twice: here with CR LF from a seekable file, then with bare line feeds
    // through a pipe, so the table also covers both ways of reading.
    Outcome crlf = run(args, nseq_test::withCrLf(c.in));
    EXPECT_EQ(crlf.status, 0) << c.name;
    EXPECT_EQ(crlf.out, nseq_test::withCrLf(c.out)) << c.name;
    // Bare line feeds come back as bare line feeds, unless the first line
    // has none (then the output is CR LF, as the library writes).
    Outcome lf = run(args, c.in, true);
    // Finding any line feed is enough, because the first one found is the end of the first line.
    bool firstLineLf = c.in.find('\n') != std::string::npos;
    EXPECT_EQ(lf.out, firstLineLf ? c.out : nseq_test::withCrLf(c.out))
        << c.name;
  }
}

TEST_F(Tool, LineEndChoice) {
  // The first line end decides for the whole output: "G00\nG01\r\n" comes out with two bare line
  // feeds, and the reverse mix with two CR LF pairs. A last line without an end gets none, and
  // --eol overrides what the input uses. The last two cases differ by one space, which the
  // library's rules leave where a lone block number stood.
  struct Case {
    std::vector<std::string> args;
    std::string in, out;
  } cases[] = {
      {{"add"}, "G00\nG01\r\n", "N1 G00\nN2 G01\n"},
      {{"add"}, "G00\r\nG01\n", "N1 G00\r\nN2 G01\r\n"},
      {{"add"}, "G00", "N1 G00"},
      {{"add", "--eol", "crlf"}, "G00\n", "N1 G00\r\n"},
      {{"add", "--eol=lf"}, "G00\r\n", "N1 G00\n"},
      {{"del", "--eol", "lf"}, "N1\r\n", "\n"},
      {{"del", "--library-rules", "--eol", "lf"}, "N1\r\n", " \n"},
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
  // N10 survives because GOTO10 names it; nothing jumps to N20, so that number goes.
  EXPECT_EQ(o.out, "N10 G00\r\nGOTO10\r\n");
  o = run({"add", "-"}, "G00\n", true);
  EXPECT_EQ(o.out, "N1 G00\n");
}

// A program long enough to be shared out among threads gives the same
// bytes and warnings with any count of them, read from a file, from standard
// input at an offset, from a pipe, and rewritten in place.
TEST_F(Tool, ThreadsChangeNothing) {
  std::string program = "%\r\nO0001\r\n";
  for (int i = 1; i <= 44000; ++i) {
    program += "N" + std::to_string(i * 10) + " G01 X" + std::to_string(i) +
               " Y-1.5\r\n";
    if (i % 501 == 0)
      program += "IF[#1GT" + std::to_string(i) + "]GOTO" +
                 std::to_string(i * 5) + "\r\n";
    if (i % 15013 == 0)
      program += "O" + std::to_string(i) + "\r\n\r\n/N7 M01\r\n";
  }
  // Past 1 MiB: the first pass too is shared out (in pieces of 512 KiB,
  // from two of them on), to its end here and up to the 0x1A byte below.
  ASSERT_GT(program.size(), std::size_t(1) << 20);
  const std::string withCtrlZ = program + "\x1A" + program;
  fs::path file = write("big.nc", program);
  fs::path cut = write("cut.nc", withCtrlZ);
  // Long texts compare as booleans: a printed difference would not help.
  for (const char *op : {"add", "del"}) {
    const Outcome alone = run({op, "--threads", "0", file.string()});
    const Outcome aloneCut = run({op, "--threads=0", cut.string()});
    ASSERT_EQ(alone.status, 0);
    // The bytes from the 0x1A byte on are carried unchanged.
    EXPECT_TRUE(aloneCut.out == alone.out + "\x1A" + program);
    EXPECT_EQ(aloneCut.err, "");
    for (const char *threads : {"1", "2", "3", "8"}) {
      SCOPED_TRACE(std::string(op) + " with " + threads + " threads");
      EXPECT_TRUE(run({op, "--threads", threads, file.string()}).out ==
                  alone.out);
      Outcome o = run({op, "--threads", threads, cut.string()});
      EXPECT_TRUE(o.out == aloneCut.out);
      EXPECT_EQ(o.err, aloneCut.err);
      EXPECT_TRUE(run({op, "--threads", threads}, program, true).out ==
                  alone.out);
      EXPECT_TRUE(run({op, "--threads", threads}, withCtrlZ, true).out ==
                  aloneCut.out);
      // Standard input that stands at an offset: the text begins there.
      fs::path tail = dir_ / "tail.out";
      std::string command =
          std::string("( read -r skip; exec '" NSEQ_TOOL "' ") + op +
          " --threads " + threads + " ) < '" + file.string() + "' > '" +
          tail.string() + "'";
      ASSERT_EQ(std::system(command.c_str()), 0);
      EXPECT_TRUE(slurp(tail) ==
                  run({op, "--threads", "0"}, program.substr(3)).out);
      fs::path copy = write("copy.nc", program);
      EXPECT_EQ(run({op, "--threads", threads, "-i", copy.string()}).status, 0);
      EXPECT_TRUE(slurp(copy) == alone.out);
    }
  }
}

TEST_F(Tool, NulBytesMakeABinaryFileUnlessForced) {
  // The explicit length of 10 is needed: built from the bare literal, the string would end at the
  // NUL byte after "N1 A". The expected result below gives its length of 6 for the same reason.
  const std::string in("N1 A\0B\nN2\n", 10);
  Outcome o = run({"del"}, in);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "nseq: (standard input): line 1 holds a NUL byte; this is "
                   "no program text (use --force to treat it anyway)\n");
  // --force lifts the refusal, and the NUL byte is then carried through like any other character.
  o = run({"del", "--library-rules", "--force"}, in);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, std::string("A\0B\n \n", 6));
}

// In these literals the escape \x1A ends before G because G is no hexadecimal digit. A following
// letter from A to F, or a digit, would be taken into the escape and change the test.
TEST_F(Tool, CtrlZ) {
  // The machine rules carry the bytes from the 0x1A byte on.
  Outcome o = run({"add"}, "G00\r\n\x1AG01\r\n");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "N1 G00\r\n\x1AG01\r\n");
  EXPECT_EQ(o.err, "");
  // The library's rules end the text there, with a warning.
  o = run({"add", "--library-rules"}, "G00\r\n\x1AG01\r\n");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "N1 G00\r\n");
  // "G00\r\n" is five bytes long, so the 0x1A byte stands at offset 5, counted from zero.
  EXPECT_EQ(o.err, "nseq: (standard input): text ends at the 0x1A byte at "
                   "offset 5; the rest is ignored\n");
  // With nothing after the 0x1A byte no text is lost, so there is no warning.
  o = run({"add", "--library-rules"}, "G00\r\n\x1A");
  EXPECT_EQ(o.err, "");
}

TEST_F(Tool, UsageErrors) {
  // Each entry must be turned down while the arguments are read, which is why names such as "a"
  // need no file behind them. The groups cover numbers just outside the int range (2147483648 and
  // -2147483649), options given to a command that does not take them, combinations that contradict
  // each other such as a step of 5 with a maximum of 4, and backup suffixes that are empty or hold
  // a slash.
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
      {"add", "--eol", "lfcr"},
      {"--start", "3", "add"},
      {"add", "a", "b"},
      {"add", "--step", "0"},
      {"add", "--step"},
      {"add", "--width", "19"},
      {"add", "--max", "x"},
      {"add", "--step", "5", "--max", "4"},
      {"add", "--only-numbered=1"},
      {"add", "--targets", "M30"},
      {"del", "--width", "3"},
      {"del", "--max", "9"},
      {"check", "-i", "a"},
      {"add", "--keep", "x"},
      {"del", "--keep-numbered"},
      {"add", "--diff", "-i", "a"},
      {"check", "--eol", "lf"},
      {"add", "-i"},
      {"del", "-i", "-"},
      {"add", "--backup", "a"},
      {"add", "-i", "--backup=", "a"},
      {"del", "-i", "--backup=old/x", "a"},
      {"check", "--backup", "a"},
  };
  for (const auto &args : cases) {
    Outcome o = run(args);
    std::string shown;
    for (const auto &a : args)
      shown += a + " ";
    // Status 2 is kept for wrong usage; input that cannot be read or is refused gives 1, so
    // scripts can tell the two apart.
    EXPECT_EQ(o.status, 2) << shown;
    EXPECT_EQ(o.out, "") << shown;
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(o.err.rfind("nseq: ", 0), 0u) << shown;
    EXPECT_NE(o.err.find("usage: nseq add"), std::string::npos) << shown;
  }
}

// The library's rules take any int, as the library does; the machine rules
// no negative number.
TEST_F(Tool, StartAcceptsTheWholeIntRange) {
  Outcome o = run({"add", "--library-rules", "--start=-2147483648"}, "G00\n");
  EXPECT_EQ(o.out, "N-2147483648 G00\n");
  o = run({"add", "--start=-5"}, "G00\n");
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.out, "");
  o = run({"add", "--start", "2147483647"}, "G00\nG01\n");
  // The second number is one above the largest 32-bit int, so numbering must count in a wider type
  // than the option's own range.
  EXPECT_EQ(o.out, "N2147483647 G00\nN2147483648 G01\n");
}

TEST_F(Tool, FilesThatCannotBeReadOrWritten) {
  Outcome o = run({"add", (dir_ / "missing.nc").string()});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "nseq: " + (dir_ / "missing.nc").string() +
                       ": No such file or directory\n");
  // A folder is one, whatever reads it.
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"add", dir_.string()},
        {"check", dir_.string()},
        {"add", "-i", dir_.string()},
        {"del", "--diff", dir_.string()}}) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    o = run(args);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "nseq: " + dir_.string() + ": Is a directory\n");
  }
  // Writes to this device fail with "no space left", which shows that the tool notices a failed
  // write instead of exiting 0. Systems without the device skip this part.
  if (fs::exists("/dev/full")) {
    o = run({"add"}, "G00\n", false, "/dev/full");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "nseq: (standard output): No space left on device\n");
  }
}

TEST_F(Tool, OptionsReachTheRules) {
  // Some cases traced: without --start, numbering begins at the step, so a step of 10 gives N10,
  // N20, and N10 again after O2. With start 5, step 5 and maximum 10, the third number would be
  // 15, so it goes back to 5. With G70 and G71 as targets, P2 and Q3 keep N2 and N3; the first
  // line takes 1 and the last takes 4, the next number not in use.
  struct Case {
    std::vector<std::string> args;
    std::string in, out;
  } cases[] = {
      {{"add", "--step", "10"},
       "G00\nG01\nO2\nG02\n",
       "N10 G00\nN20 G01\nO2\nN10 G02\n"},
      {{"add", "--start=5", "--step=5", "--width=3", "--max=10"},
       "A\nB\nC\n",
       "N005 A\nN010 B\nN005 C\n"},
      {{"add", "--only-numbered"}, "N10 A\nB\n\nN20 C\n", "N1 A\nB\n\nN2 C\n"},
      {{"add", "--targets", "G70,G71"},
       "G71 P2 Q3\nN2 A\nN3 B\nG70 P2 Q3\n",
       "N1 G71 P2 Q3\nN2 A\nN3 B\nN4 G70 P2 Q3\n"},
      {{"del", "--targets=M97"}, "M97 P5\nN5 A\nN6 B\n", "M97 P5\nN5 A\nB\n"},
      // Every target word counts by default; "goto" is GOTO alone.
      {{"del"}, "M97 P5\nN5 A\n", "M97 P5\nN5 A\n"},
      {{"del", "--targets", "goto"}, "M97 P5\nN5 A\n", "M97 P5\nA\n"},
      {{"del", "--library-rules"}, "M97 P5\nN5 A\n", "M97 P5\nA\n"},
  };
  for (const Case &c : cases) {
    Outcome o = run(c.args, c.in);
    EXPECT_EQ(o.status, 0) << c.in << o.err;
    EXPECT_EQ(o.out, c.out) << c.in;
  }
}

TEST_F(Tool, CheckReportsAndExits) {
  fs::path clean = write("clean.nc", "N1 GOTO5\r\nN5 M30\r\n");
  Outcome o = run({"check", clean.string()});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "");

  fs::path broken = write("broken.nc", "G00\nGOTO7\nGOTO#1\nN5\nN5\n"
                                       "G71 P5 Q6\n");
  const std::string b = broken.string();
  // With GOTO as the sole target word the G71 line is not examined, and the doubled N5 goes
  // unreported because no GOTO names it. Findings go to standard output, since they are the result
  // of the command.
  o = run({"check", "--targets", "goto", b});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, b + ":2: GOTO7: no block carries N7\n" + b +
                       ":3: warning: GOTO#1: computed jump; its target "
                       "cannot be checked\n" +
                       b +
                       ":3: warning: 1 computed jump: nseq add refuses "
                       "this program without --keep-numbered or "
                       "--force, nseq del without --force\n");
  // Every target word by default.
  o = run({"check", b});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.out.find(":6: G71 P5: N5 is carried by 2 blocks (lines 4, 5); "
                       "the jump is ambiguous\n"),
            std::string::npos)
      << o.out;
  EXPECT_NE(o.out.find(":6: G71 Q6: no block carries N6\n"), std::string::npos);

  // Several files make one report, in their order; one with an error is
  // enough for exit 1.
  o = run({"check", clean.string(), b, clean.string()});
  EXPECT_EQ(o.status, 1);
  // A position of 0 shows that the clean file named first added nothing to the report.
  EXPECT_EQ(o.out.find(b + ":2: GOTO7"), 0u) << o.out;
  o = run({"check", clean.string(), clean.string()});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "");

  // Warnings alone exit 0; standard input is named as such, from a pipe too.
  o = run({"check"}, "GOTO\n", true);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "(standard input):1: warning: GOTO: no block number "
                   "follows; the target cannot be checked\n");
  o = run({"check", "-"}, "GOTO3\n");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "(standard input):1: GOTO3: no block carries N3\n");

  // The library's rules: comments count, the file is one program.
  const std::string library = "(GOTO 100 REMOVED)\nN1 GOTO5 (OR GOTO6)\nN5\n";
  o = run({"check"}, library);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "");
  o = run({"check", "--library-rules"}, library);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "(standard input):1: GOTO 100: no block carries N100\n"
                   "(standard input):2: warning: GOTO6: not the first GOTO "
                   "of its line; nseq does not keep N6 for it\n");

  // As for add and del, the text ends at a 0x1A byte, with a warning.
  o = run({"check"}, "GOTO5\n\x1AN5\n");
  // N5 does stand in the input, but behind the 0x1A byte, so the jump has no target. The finding
  // goes to standard output and the notice about the cut text to standard error.
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "(standard input):1: GOTO5: no block carries N5\n");
  EXPECT_EQ(o.err, "nseq: (standard input): text ends at the 0x1A byte at "
                   "offset 6; the rest is ignored\n");

  o = run({"check", (dir_ / "missing.nc").string()});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "nseq: " + (dir_ / "missing.nc").string() +
                       ": No such file or directory\n");
}

TEST_F(Tool, CheckFindsNothingNewInTheToolsOwnOutput) {
  // The jumped-to numbers 4, 9, 20 and 30 stand out of order among blocks that get new numbers, so
  // a clash between a kept and a new number would show up as an ambiguous jump.
  const std::string program = "%\r\nO1\r\nN10 G00\r\n\r\n"
                              "N4 IF [#1 GE 3] GOTO9\r\nG71 P20 Q30\r\n"
                              "N20 X1\r\nN30 Z1\r\nN50 GOTO4\r\n"
                              "N9 M30\r\n%\r\n";
  for (const char *targets : {"GOTO", "all"}) {
    // The input has to pass first, or an error found later could not be put down to the rewriting.
    ASSERT_EQ(run({"check", "--targets", targets}, program).status, 0);
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"add", "--targets", targets},
          {"add", "--step", "10", "--width", "5", "--targets", targets},
          {"del", "--targets", targets}}) {
      Outcome made = run(args, program);
      ASSERT_EQ(made.status, 0);
      fs::path result = write("result.nc", made.out);
      // The check must use the same target words as the rewrite. With GOTO alone N20 and N30 are
      // not protected, so G71 P20 Q30 may lose its blocks, which a check for all words would
      // report.
      Outcome o = run({"check", "--targets", targets, result.string()});
      EXPECT_EQ(o.status, 0) << args[0] << "\n" << made.out;
      EXPECT_EQ(o.out, "") << args[0];
    }
  }
}

TEST_F(Tool, InPlaceRewritesEachFile) {
  fs::path crlf = write("a.nc", "N10 G00\r\nN20 GOTO10\r\n");
  fs::path lf = write("b.nc", "G00\nG01\n");
  fs::path target = write("c.nc", "N7 X1\n");
  fs::path link = dir_ / "link.nc";
  // The link's relative target is resolved from the folder of the link, so it leads to c.nc beside
  // it.
  fs::create_symlink("c.nc", link);
  // Two different modes are set, so a new file that merely took default permissions would fail the
  // comparison below.
  chmod(crlf.c_str(), 0640);
  chmod(lf.c_str(), 0755);
  Outcome o = run(
      {"add", "-i", "--step", "10", crlf.string(), lf.string(), link.string()});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "");
  // Numbering would start at 10, but the kept N10 already holds that number, so the other block
  // gets 11. Each file is numbered on its own: b.nc and c.nc start at N10 again.
  EXPECT_EQ(slurp(crlf), "N10 G00\r\nN11 GOTO10\r\n");
  EXPECT_EQ(slurp(lf), "N10 G00\nN20 G01\n");
  EXPECT_EQ(slurp(target), "N10 X1\n");
  // The rewrite went through to c.nc; replacing the link by a regular file would leave c.nc with
  // its old text.
  EXPECT_TRUE(fs::is_symlink(link));
  struct stat info;
  ASSERT_EQ(stat(crlf.c_str(), &info), 0);
  // The mask drops the file type bits and keeps the permission, setuid, setgid and sticky bits.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  ASSERT_EQ(stat(lf.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  EXPECT_TRUE(strayFiles(dir_).empty());

  o = run({"del", "--in-place", crlf.string()});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(slurp(crlf), "N10 G00\r\nGOTO10\r\n");
}

// Every failure names the file, leaves it as it was, leaves no temporary
// file, and the other files are still done.
TEST_F(Tool, InPlaceFailuresLeaveTheFileAsItWas) {
  const std::string program = "N10 G00\r\nN20 G01\r\n";
  fs::path good1 = write("good1.nc", program);
  fs::path good2 = write("good2.nc", program);
  // A regular file used as a folder makes the system answer "Not a directory", a different failure
  // from a missing name.
  fs::path plain = write("plain", "x");
  const std::string throughFile = (plain / "x.nc").string();
  const std::string missing = (dir_ / "missing.nc").string();
  Outcome o =
      run({"del", "-i", good1.string(), throughFile, missing, good2.string()});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "nseq: " + throughFile + ": Not a directory\n" +
                       "nseq: " + missing + ": No such file or directory\n");
  // One good file stands before the two failures and one after them, so this shows that neither
  // earlier nor later work is lost.
  EXPECT_EQ(slurp(good1), "G00\r\nG01\r\n");
  EXPECT_EQ(slurp(good2), "G00\r\nG01\r\n");

  if (fs::exists("/dev/full")) {
    fs::path link = dir_ / "full.nc";
    fs::create_symlink("/dev/full", link);
    o = run({"add", "-i", link.string()});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "nseq: " + link.string() +
                         ": not a regular file; only regular files can be "
                         "rewritten\n");
    // Neither the link nor the device behind it may be replaced by a regular file.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
  }
  o = run({"add", "-i", dir_.string()});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find(dir_.string() + ": "), std::string::npos);

  // A disk that fills up: the file size limit makes writing the new version
  // fail half way.
  std::string big;
  // The 2000 lines come to about 31 KB, more than the limit below allows whether the shell counts
  // in blocks of 512 or 1024 bytes (8 or 16 KiB). If the text shrank below that, the write would
  // succeed and the test would prove nothing.
  for (int i = 0; i < 2000; ++i)
    big += "N" + std::to_string(i) + " G01 X" + std::to_string(i) + "\r\n";
  fs::path large = write("large.nc", big);
  // Exceeding the limit raises XFSZ, which by default ends the process. The empty trap makes the
  // shell ignore it, the tool inherits that, and the write fails with an error it can report. The
  // limit holds in the child shell only, not for the test process.
  o = run({"add", "-i", large.string(), good1.string()}, "", false, "",
          "trap '' XFSZ; ulimit -f 16; ");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "nseq: " + large.string() +
                       ": File too large (the file is unchanged)\n");
  EXPECT_EQ(slurp(large), big);
  // good1.nc lost its numbers in the first run of this test, so the new ones show that the small
  // file was still rewritten under the same limit.
  EXPECT_EQ(slurp(good1), "N1 G00\r\nN2 G01\r\n");

  // With the library's rules text after a 0x1A byte would be lost: not
  // rewritten. 0x1A padding is.
  const std::string tail = "N1 G00\r\n\x1A(MORE)\r\n";
  fs::path ctrlZ = write("ctrlz.nc", tail);
  // Three 0x1A bytes with nothing else behind them count as padding: the rewrite goes ahead and
  // they are dropped.
  fs::path padded = write("padded.nc", "N5 G00\r\n\x1A\x1A\x1A");
  o = run({"del", "--library-rules", "-i", ctrlZ.string(), padded.string()});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "nseq: " + ctrlZ.string() +
                       ": text ends at the 0x1A byte at offset 8, and "
                       "rewriting would lose the bytes after it (the file "
                       "is unchanged)\n");
  EXPECT_EQ(slurp(ctrlZ), tail);
  EXPECT_EQ(slurp(padded), "G00\r\n");
  // The machine rules carry those bytes: nothing is lost.
  o = run({"del", "-i", ctrlZ.string()});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(slurp(ctrlZ), "G00\r\n\x1A(MORE)\r\n");
  EXPECT_TRUE(strayFiles(dir_).empty());
}

// --backup keeps the original beside the new file; an earlier backup is
// replaced only when the rewrite succeeds.
TEST_F(Tool, InPlaceWithBackup) {
  const std::string program = "N10 G00\r\nN20 GOTO10\r\n";
  fs::path a = write("a.nc", program);
  fs::path b = write("b.nc", "G00\n");
  write("b.nc.bak", "an older backup");
  chmod(a.c_str(), 0640);
  Outcome o = run({"add", "-i", "--backup", a.string(), b.string()});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  // N10 is kept for GOTO10 and the other block takes the first number, 1, which is free.
  EXPECT_EQ(slurp(a), "N10 G00\r\nN1 GOTO10\r\n");
  EXPECT_EQ(slurp(dir_ / "a.nc.bak"), program);
  EXPECT_EQ(slurp(b), "N1 G00\n");
  // The older backup gives way to the text b.nc had just before this run.
  EXPECT_EQ(slurp(dir_ / "b.nc.bak"), "G00\n");
  struct stat info;
  ASSERT_EQ(stat((dir_ / "a.nc.bak").c_str(), &info), 0);
  // The backup carries the permissions of the original, so a restricted file does not become
  // readable through its copy.
  EXPECT_EQ(info.st_mode & 07777, 0640u);

  o = run({"del", "--in-place", "--backup=.orig", a.string()});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(slurp(a), "N10 G00\r\nGOTO10\r\n");
  // This backup holds the state before the second run, that is, the result of the first. The .bak
  // file, with its other suffix, still has the very first text.
  EXPECT_EQ(slurp(dir_ / "a.nc.orig"), "N10 G00\r\nN1 GOTO10\r\n");
  EXPECT_EQ(slurp(dir_ / "a.nc.bak"), program);

  // A rewrite that fails (here: the disk fills up) changes nothing: no
  // backup made, none replaced.
  std::string big;
  for (int i = 0; i < 2000; ++i)
    big += "N" + std::to_string(i) + " G01 X" + std::to_string(i) + "\r\n";
  fs::path large = write("large.nc", big);
  write("large.nc.bak", "kept");
  // The first file fails while its new version is being written and the second because it does not
  // exist, so a backup made too early would show in either case.
  o = run(
      {"add", "-i", "--backup", large.string(), (dir_ / "none.nc").string()},
      "", false, "", "trap '' XFSZ; ulimit -f 16; ");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(slurp(large), big);
  EXPECT_EQ(slurp(dir_ / "large.nc.bak"), "kept");
  EXPECT_FALSE(fs::exists(dir_ / "none.nc.bak"));
  EXPECT_TRUE(strayFiles(dir_).empty());
}

TEST_F(Tool, InPlaceInAFolderThatCannotBeWritten) {
  // Root writes anywhere: the tool then runs as "nobody".
  bool root = geteuid() == 0;
  fs::path folder = dir_ / "ro";
  fs::create_directory(folder);
  fs::path file = folder / "p.nc";
  std::ofstream(file, std::ios::binary) << "N10 G00\n";
  chmod(file.c_str(), 0644);
  // Without write permission on the folder no new entry can be made in it, although the file
  // itself can still be read.
  chmod(folder.c_str(), 0555);
  // mkdtemp gives access to the owner alone. The user nobody must be able to pass through this
  // folder, and its shell creates the stdout and stderr files here.
  chmod(dir_.c_str(), 0777);
  Outcome o = run({"add", "-i", file.string()}, "", false, "", "", root);
  // Done before any check or skip, because a user other than root could not delete the file from a
  // read-only folder in TearDown.
  chmod(folder.c_str(), 0755);
  if (o.status == 126)
    GTEST_SKIP() << "cannot become nobody";
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "nseq: " + file.string() +
                       ": cannot create a temporary file in " +
                       folder.string() +
                       "/: Permission denied (the file is unchanged)\n");
  EXPECT_EQ(slurp(file), "N10 G00\n");
  EXPECT_TRUE(strayFiles(folder).empty());
}

TEST_F(Tool, RefusesBeforeWritingAnything) {
  // The jump's target is the value of #1 when the program runs, so the text does not tell which
  // number must be kept.
  const std::string program = "N10 #1=20\nN20 GOTO#1\n";
  fs::path file = write("computed.nc", program);
  Outcome o = run({"add", file.string()});
  EXPECT_EQ(o.status, 1);
  // The jump is on the second line, so empty output shows that the first line was not sent out
  // before the refusal.
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, file.string() +
                       ":2: GOTO#1: computed jump; it may land on any "
                       "numbered block: use --keep-numbered (or --force)\n"
                       "nseq: " +
                       file.string() +
                       ": refused: a jump above could land on another block; "
                       "nothing written\n");
  // -i leaves the file untouched, and the other files are still done.
  fs::path plain = write("plain.nc", "G00\n");
  o = run({"del", "-i", file.string(), plain.string()});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(slurp(file), program);
  EXPECT_EQ(slurp(plain), "G00\n");
  EXPECT_NE(o.err.find("(the file is unchanged)"), std::string::npos);
  EXPECT_TRUE(strayFiles(dir_).empty());
  // The options that make it safe.
  o = run({"add", "--keep-numbered", file.string()});
  EXPECT_EQ(o.status, 0);
  // Both blocks already carry numbers and both are kept, so the output equals the input.
  EXPECT_EQ(o.out, program);
  o = run({"del", "--force", file.string()});
  EXPECT_EQ(o.status, 0);
  // --force strips even N20 and N10, but the computed jump is still reported, now as a warning.
  EXPECT_EQ(o.out, "#1=20\nGOTO#1\n");
  EXPECT_NE(o.err.find(":2: warning: GOTO#1: "), std::string::npos);
}

// The table of input that is not what it seems (tests/support/
// tool_cases.cpp): the exit status, standard output, what standard error
// says and every file afterwards, with no temporary file left.
TEST_F(Tool, BadInputAsTheTableSays) {
  // A folder below the test folder, so the runner's own stdin, stdout and stderr files do not mix
  // with the files of a case.
  const fs::path work = dir_ / "work";
  for (const nseq_test::ToolCase &c : nseq_test::toolCases()) {
    SCOPED_TRACE(c.name);
    // Emptied for each case, so no file from an earlier case can affect the next.
    fs::remove_all(work);
    fs::create_directory(work);
    for (const nseq_test::ToolFile &f : c.files)
      std::ofstream(work / f.name, std::ios::binary) << f.before;
    const fs::path in = write("stdin", c.input), out = dir_ / "stdout",
                   err = dir_ / "stderr";
    // After cd the names in a case's arguments and redirections are relative to the work folder,
    // while the captured streams use full paths. If cd fails, && keeps the tool from running in
    // the wrong place.
    std::string command = "cd '" + work.string() + "' && ";
    if (c.pipe)
      command += "cat '" + in.string() + "' | ";
    command += "'" NSEQ_TOOL "'";
    for (const std::string &a : c.args)
      command += " '" + a + "'";
    // A case may name its own source for standard input, for instance one of its files; otherwise
    // its input text is used. With a pipe that choice has no effect.
    if (!c.pipe)
      command +=
          " < '" + (c.stdinFrom.empty() ? in.string() : c.stdinFrom) + "'";
    switch (c.redirect) {
    case nseq_test::Redirect::none:
      command += " > '" + out.string() + "'";
      break;
    // The shell empties the target before the tool starts, so a case that sends output to its own
    // input file presents the tool with an empty file.
    case nseq_test::Redirect::truncate:
      command += " > '" + c.stdoutTo + "'";
      break;
    // Appending leaves the existing bytes in place, so here the tool can meet its own output while
    // it reads.
    case nseq_test::Redirect::append:
      command += " >> '" + c.stdoutTo + "'";
      break;
    }
    command += " 2> '" + err.string() + "'";
    const int raw = std::system(command.c_str());
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, c.status);
    // With a redirection, the stdout file was not written by this case and could still hold the
    // output of an earlier one.
    if (c.redirect == nseq_test::Redirect::none) {
      EXPECT_EQ(slurp(out), c.out);
    }
    const std::string said = slurp(err);
    // An empty message demands silence on standard error; otherwise the message is a regular
    // expression that may match any part of the text.
    if (c.message.empty()) {
      EXPECT_EQ(said, "");
    } else {
      EXPECT_TRUE(std::regex_search(said, std::regex(c.message)))
          << said << "does not match " << c.message;
    }
    for (const nseq_test::ToolFile &f : c.files)
      EXPECT_EQ(slurp(work / f.name), f.after) << f.name;
    EXPECT_TRUE(strayFiles(work).empty());
  }
}

TEST_F(Tool, DiffShowsWhatWouldChange) {
  fs::path file = write("p.nc", "%\nO1\nN0010 G00\nG01\nGOTO10\nM30\n%\n");
  Outcome o = run({"add", "--diff", file.string()});
  EXPECT_EQ(o.status, 0) << o.err;
  // GOTO10 protects N0010: the numbers match by value, and the kept block retains its leading
  // zeros. The new numbers therefore start at 1 on the line after it, and the hunk spans all seven
  // lines.
  EXPECT_EQ(o.out, "--- " + file.string() + "\n+++ " + file.string() +
                       " (result)\n"
                       "@@ -1,7 +1,7 @@\n"
                       " %\n O1\n N0010 G00\n-G01\n-GOTO10\n-M30\n"
                       "+N1 G01\n+N2 GOTO10\n+N3 M30\n %\n");
  EXPECT_EQ(slurp(file), "%\nO1\nN0010 G00\nG01\nGOTO10\nM30\n%\n");
  // Nothing to change: nothing shown. A line without its line end is
  // marked as diff marks it.
  o = run({"del", "--diff"}, "G00\nM30\n");
  EXPECT_EQ(o.out, "");
  o = run({"del", "--diff"}, "G00\nN5 M30");
  // Both versions of the last line lack a line end, so the marker appears twice, once after each.
  EXPECT_EQ(o.out, "--- (standard input)\n+++ (standard input) (result)\n"
                   "@@ -1,2 +1,2 @@\n G00\n-N5 M30\n\\ No newline at end of "
                   "file\n+M30\n\\ No newline at end of file\n");
  // A refusal shows no diff.
  o = run({"add", "--diff"}, "GOTO#1\n");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
}

TEST_F(Tool, VerboseSaysWhatWasDone) {
  fs::path file = write("part.nc", "N4 G00\nG01\nN9 G02\nGOTO4\nGOTO9\n");
  fs::path other = write("other.nc", "N4 G00\nN5 G01\nN9 G02\nGOTO4\nGOTO9\n");
  Outcome o = run({"add", "-v", file.string()});
  EXPECT_EQ(o.status, 0);
  // N4 and N9 are kept for the two jumps; the G01 line and both GOTO lines get numbers, which
  // makes three.
  EXPECT_EQ(o.err, file.string() +
                       ": 3 blocks numbered, 2 kept (N4, N9), 0 refused\n");
  o = run({"del", "--verbose", "-i", other.string()});
  // Only N5 is stripped. The GOTO lines had no number and are not counted.
  EXPECT_EQ(o.err, other.string() +
                       ": 1 number stripped, 2 kept (N4, N9), 0 refused\n");
  o = run({"add", "-v"}, "GOTO#1\n");
  EXPECT_NE(o.err.find("(standard input): 0 blocks numbered, 0 kept, 1 "
                       "refused\n"),
            std::string::npos);
}

TEST_F(Tool, ByteOrderMarkAndUtf16) {
  const std::string bom = "\xEF\xBB\xBF";
  Outcome o = run({"add"}, bom + "G00\r\nG01\r\n");
  // The number goes behind the three bytes of the mark, which must stay first in the file to be
  // recognised.
  EXPECT_EQ(o.out, bom + "N1 G00\r\nN2 G01\r\n");
  o = run({"add"}, bom + "G00\nG01\n", true);
  EXPECT_EQ(o.out, bom + "N1 G00\nN2 G01\n");
  // These are the little-endian mark and the text "G0\n" in 16-bit units, eight bytes in all. The
  // literal is split because \0 followed directly by the digit 0 would be read as one octal
  // escape, and the length is given because of the NUL bytes.
  o = run({"check"}, std::string("\xFF\xFEG\0"
                                 "0\0\n\0",
                                 8));
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "nseq: (standard input): the file looks like UTF-16 text; "
                   "nseq reads 8-bit text (convert it, or use --force)\n");
}

TEST_F(Tool, HelpListsEveryOptionOfTheManPage) {
  Outcome help = run({"--help"});
  std::string page = slurp(NSEQ_MAN_PAGE);
  // An empty page would yield no names, and the loop from page to help would then pass without
  // checking anything.
  ASSERT_FALSE(page.empty());
  // Options as the man page writes them, a hyphen as "\-".
  std::string plain;
  // Drops a backslash only in front of a hyphen, so "\-\-start" becomes "--start" while other
  // escapes stay as they are.
  for (std::size_t i = 0; i < page.size(); ++i)
    if (!(page[i] == '\\' && i + 1 < page.size() && page[i + 1] == '-'))
      plain += page[i];
  std::set<std::string> inPage;
  for (std::size_t at = plain.find("--"); at != std::string::npos;
       at = plain.find("--", at + 2)) {
    std::size_t end = at + 2;
    // The name ends at the first character that is neither a lower-case letter nor a hyphen, so
    // "--start=N" gives "--start". A bare "--" is left out by the length test that follows.
    while (end < plain.size() &&
           ((plain[end] >= 'a' && plain[end] <= 'z') || plain[end] == '-'))
      ++end;
    if (end > at + 2)
      inPage.insert(plain.substr(at, end - at));
  }
  // The comparison runs both ways: each row of the option table must be in the page and in the
  // help, and each name found in the page must be in the help. A new option therefore needs all
  // three places updated.
  for (std::size_t i = 0; i < nseq::optionRowCount; ++i) {
    const std::string name = "--" + std::string(nseq::optionRows[i].name);
    EXPECT_TRUE(inPage.count(name)) << name << " missing in the man page";
    EXPECT_NE(help.out.find(name), std::string::npos)
        << name << " missing in --help";
  }
  for (const std::string &name : inPage)
    EXPECT_NE(help.out.find(name), std::string::npos)
        << name << " of the man page missing in --help";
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
