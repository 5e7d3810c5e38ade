// The nseq tool run into failures it cannot prevent: an in-place rewrite
// interrupted by a signal or by the file size limit, memory running out on
// a line too long for it, and an output that fills up half way. In each the
// user's file must come through whole. (Missing files, folders and the
// plain in-place failures are covered by cli_test.)
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "interface/run/run.h"
#include "tests/support/test_files.h"
#include "tests/support/treat_text.h"

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
#define NSEQ_TOOL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NSEQ_TOOL_SANITIZED 1
#endif
#endif

using nseq_test::slurp;

namespace {

struct Limits {
  rlim_t addressSpace = RLIM_INFINITY;
  rlim_t fileSize = RLIM_INFINITY;
  // Past the file size limit a write fails (as on a full disk) rather
  // than the signal ending the tool.
  bool writesFail = false;
};

struct Ended {
  bool exited = false;
  int status = -1; // exit status, or the signal that ended it
  std::string err;
};

// Files in `folder` other than `keep`.
std::vector<std::string> othersIn(const fs::path &folder,
                                  const fs::path &keep) {
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(folder))
    if (entry.path().filename() != keep.filename())
      names.push_back(entry.path().filename().string());
  return names;
}

class ToolFaults : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/nseq-toolfault-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    work_ = dir_ / "work";
    fs::create_directory(work_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Starts nseq with `args`; standard output goes to `outPath` (a file of
  // the test's own when empty), standard error is kept; standard input is
  // `inFd` (when not -1, opened close-on-exec) or /dev/null.
  pid_t start(const std::vector<std::string> &args, const Limits &limits,
              const std::string &outPath = "", int inFd = -1) {
    const std::string out =
        outPath.empty() ? (dir_ / "stdout").string() : outPath;
    const std::string err = (dir_ / "stderr").string();
    pid_t pid = fork();
    if (pid == 0) {
      rlimit as{limits.addressSpace, limits.addressSpace};
      rlimit fsize{limits.fileSize, limits.fileSize};
      setrlimit(RLIMIT_AS, &as);
      setrlimit(RLIMIT_FSIZE, &fsize);
      std::signal(SIGXFSZ, limits.writesFail ? SIG_IGN : SIG_DFL);
      int in = inFd >= 0 ? inFd : open("/dev/null", O_RDONLY);
      int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || o < 0 || e < 0)
        _exit(125);
      dup2(in, 0);
      dup2(o, 1);
      dup2(e, 2);
      std::vector<char *> argv{const_cast<char *>(NSEQ_TOOL)};
      for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
      argv.push_back(nullptr);
      execv(NSEQ_TOOL, argv.data());
      _exit(126);
    }
    return pid;
  }

  Ended wait(pid_t pid) {
    Ended e;
    int raw = 0;
    while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
    e.exited = WIFEXITED(raw);
    e.status = e.exited ? WEXITSTATUS(raw) : WTERMSIG(raw);
    e.err = slurp(dir_ / "stderr");
    return e;
  }

  fs::path write(const std::string &name, const std::string &bytes) {
    fs::path path = work_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  fs::path dir_, work_;
};

std::string program(std::size_t bytes) {
  std::string text = "%\r\nO100\r\nN10 G00 X0\r\n";
  for (int i = 0; text.size() < bytes; ++i)
    text += "N" + std::to_string(20 + i) + " G01 X" + std::to_string(i) + " Y" +
            std::to_string(i % 97) + " F300\r\n";
  return text + "N20 GOTO10\r\nM30\r\n%\r\n";
}

// A signal while the new version is being written: the file keeps its old
// bytes (or, had the rewrite just finished, is wholly the new version).
// The signals the tool handles also take its temporary file away.
TEST_F(ToolFaults, InterruptedInPlaceRewriteKeepsTheFile) {
  const std::string old = program(8u << 20);
  const std::string rewritten = nseq::treatText(old, nseq::Operation::add);
  const struct {
    int signal;
    bool handled;
  } cases[] = {
      {SIGTERM, true}, {SIGINT, true}, {SIGHUP, true}, {SIGKILL, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(strsignal(c.signal));
    fs::path file = write("prog.nc", old);
    pid_t pid = start({"add", "-i", file.string()}, Limits());
    // Wait until the new version beside it is being written (it holds
    // bytes), then interrupt.
    bool seen = false;
    for (int i = 0; i < 50000 && !seen; ++i) {
      for (const std::string &name : othersIn(work_, file)) {
        std::error_code ec;
        seen = seen || fs::file_size(work_ / name, ec) > 0;
      }
      if (!seen)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    kill(pid, c.signal);
    Ended e = wait(pid);
    const std::string now = slurp(file);
    if (e.exited) {
      // It finished first: then the file is wholly the new version.
      EXPECT_EQ(e.status, 0) << e.err;
      EXPECT_TRUE(now == rewritten) << "the file is neither old nor new";
    } else {
      EXPECT_EQ(e.status, c.signal);
      EXPECT_TRUE(now == old) << "an interrupted rewrite changed the file";
    }
    EXPECT_TRUE(seen) << "no new version was being written";
    if (c.handled) {
      EXPECT_TRUE(othersIn(work_, file).empty())
          << "the temporary file is left behind";
    }
    fs::remove_all(work_);
    fs::create_directory(work_);
  }
}

// Past the file size limit the tool's write fails half way through the new
// version: it says so, leaves no temporary file, and the file keeps its old
// bytes.
TEST_F(ToolFaults, InPlaceRewriteStoppedByTheFileSizeLimit) {
  const std::string old = program(1u << 20);
  fs::path file = write("prog.nc", old);
  Limits limits;
  limits.fileSize = 64u << 10;
  Ended e = wait(start({"del", "-i", file.string()}, limits));
  ASSERT_TRUE(e.exited) << "killed by signal " << e.status;
  EXPECT_EQ(e.status, 1);
  EXPECT_NE(e.err.find(file.string()), std::string::npos) << e.err;
  EXPECT_TRUE(othersIn(work_, file).empty());
  EXPECT_TRUE(slurp(file) == old) << "the file was changed";
}

// A line longer than the memory the tool may have: it says so, writes
// nothing, and an in-place rewrite leaves the file as it was. The line is a
// sparse file of NUL bytes, so it costs no disk.
TEST_F(ToolFaults, OutOfMemoryOnAHugeLine) {
#ifdef NSEQ_TOOL_SANITIZED
  GTEST_SKIP() << "a sanitized tool needs more address space than the limit";
#else
  fs::path file = work_ / "huge.nc";
  {
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t(320) << 20), 0);
    close(fd);
  }
  Limits limits;
  limits.addressSpace = rlim_t(256) << 20;

  Ended e = wait(start({"add", file.string()}, limits));
  ASSERT_TRUE(e.exited) << "ended by signal " << e.status << ": " << e.err;
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(e.err, "nseq: " + file.string() + ": out of memory\n");
  EXPECT_EQ(fs::file_size(dir_ / "stdout"), 0u);

  e = wait(start({"del", "-i", file.string()}, limits));
  ASSERT_TRUE(e.exited) << "ended by signal " << e.status << ": " << e.err;
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(e.err.rfind("nseq: " + file.string() + ": out of memory", 0), 0u)
      << e.err;
  EXPECT_EQ(fs::file_size(file), std::uintmax_t(320) << 20);
  EXPECT_TRUE(othersIn(work_, file).empty());
#endif
}

// An output that fills up after the first buffers went out: an error that
// names standard output, and the input untouched.
TEST_F(ToolFaults, OutputThatFillsUpHalfWay) {
  if (!fs::exists("/dev/full"))
    GTEST_SKIP() << "no /dev/full";
  const std::string text = program(2u << 20);
  fs::path file = write("prog.nc", text);
  for (const char *op : {"add", "del"}) {
    Ended e = wait(start({op, file.string()}, Limits(), "/dev/full"));
    EXPECT_TRUE(e.exited);
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.err, "nseq: (standard output): No space left on device\n");
    EXPECT_TRUE(slurp(file) == text);
  }
}

// A pipe whose copy cannot be kept (the spool stops at the file size
// limit): the tool says so and writes nothing, whether the spool is
// written in turn (one thread) or by a thread aside.
TEST_F(ToolFaults, PipeWhoseSpoolCannotBeWritten) {
  const std::string text = program(8u << 20);
  void (*const before)(int) = std::signal(SIGPIPE, SIG_IGN);
  for (const char *threads : {"0", "4"}) {
    SCOPED_TRACE(threads);
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    Limits limits;
    limits.fileSize = 1u << 20;
    limits.writesFail = true;
    const pid_t pid = start({"add", "--threads", threads}, limits, "", ends[0]);
    close(ends[0]);
    std::thread feeder([&text, fd = ends[1]] {
      for (std::size_t done = 0; done < text.size();) {
        const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put <= 0)
          break; // the tool has stopped reading
        done += static_cast<std::size_t>(put);
      }
      close(fd);
    });
    Ended e = wait(pid);
    feeder.join();
    EXPECT_TRUE(e.exited);
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.err, "nseq: (standard input): cannot spool to a temporary "
                     "file: File too large\n");
    EXPECT_EQ(slurp(dir_ / "stdout"), "");
  }
  std::signal(SIGPIPE, before);
}

} // namespace
