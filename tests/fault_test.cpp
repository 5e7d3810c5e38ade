// Every way a library run can fail, made to happen, and what must remain
// afterwards: the return code and message, the clipboard, the saved text,
// the work files, and no leaked memory. Out of memory is injected through
// the test-only allocation hook and a countdown in operator new.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "interface/clipboard_standin.h"
#include "interface/exports.h"
#include "interface/run/pieces.h"
#include "interface/run/run.h"
#include "tests/support/fault_injection.h"
#include "tests/support/treat_text.h"

namespace fs = std::filesystem;

// Every heap block of this program goes through here, so that a countdown
// can make any of them fail and the blocks still held can be counted.
namespace {
std::atomic<long> liveBlocks{0};

void *allocate(std::size_t size) {
  if (nseq_test::allocationFails())
    return nullptr;
  void *block = std::malloc(size ? size : 1);
  if (block)
    ++liveBlocks;
  return block;
}

void release(void *block) {
  if (block) {
    --liveBlocks;
    std::free(block);
  }
}
} // namespace

void *operator new(std::size_t size) {
  if (void *block = allocate(size))
    return block;
  throw std::bad_alloc();
}
void *operator new[](std::size_t size) { return operator new(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
  return allocate(size);
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
  return allocate(size);
}
void operator delete(void *block) noexcept { release(block); }
void operator delete[](void *block) noexcept { release(block); }
void operator delete(void *block, std::size_t) noexcept { release(block); }
void operator delete[](void *block, std::size_t) noexcept { release(block); }
void operator delete(void *block, const std::nothrow_t &) noexcept {
  release(block);
}
void operator delete[](void *block, const std::nothrow_t &) noexcept {
  release(block);
}

namespace {

// "Memory cannot be allocated" in Shift-JIS, as cbtobuff writes it.
const char noMemoryMessage[] = "\x83\x81\x83\x82\x83\x8a\x82\xaa\x8a\x6d"
                               "\x95\xdb\x82\xc5\x82\xab\x82\xdc\x82\xb9"
                               "\x82\xf1\n";

const std::string savedText = "the text the user had on the clipboard";

struct Outcome {
  int code = -1;
  std::string printed;
  bool threw = false;
};

class Faults : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/nseq-fault-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home_ = pattern;
    setenv("HOME", home_.c_str(), 1);
    nseq_clipboard_put(nullptr);
  }
  void TearDown() override {
    nseq_test::stopFailing();
    setenv("HOME", home_.c_str(), 1);
    forgetSavedText();
    fs::remove_all(home_);
  }

  fs::path driveC() const { return fs::path(home_) / ".nseq" / "drive_c"; }
  fs::path resultFile() const { return driveC() / "NTreat_tmp"; }
  fs::path clipFile() const { return driveC() / "nClip_tmp"; }

  static bool present(const fs::path &path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
  }
  static std::string readFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static std::string clipboard() {
    const char *text = nseq_clipboard_text();
    return text ? text : "<none>";
  }

  // ADD_N (add) or DEL_N, with what it printed; an exception that got out
  // is recorded rather than passed on. With `failAt` from 0 on, that
  // allocation of the run fails (and every later one when `sticky`).
  static Outcome call(bool add, int start = 1, long failAt = -1,
                      bool sticky = false) {
    Outcome o;
    testing::internal::CaptureStdout();
    if (failAt >= 0)
      nseq_test::failAllocation(failAt, sticky);
    try {
      o.code = add ? ADD_N(start) : DEL_N();
    } catch (...) {
      o.threw = true;
    }
    nseq_test::stopFailing();
    o.printed = testing::internal::GetCapturedStdout();
    return o;
  }

  static void save(const std::string &text) {
    nseq_clipboard_put(text.c_str());
    ASSERT_EQ(cbtobuff(), 0);
  }

  // Runs an empty removal so that a text still saved comes back, and
  // returns what the clipboard then holds; leaves nothing saved.
  std::string takeSavedText() {
    nseq_clipboard_put(nullptr);
    testing::internal::CaptureStdout();
    int code = DEL_N();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 0);
    std::string back = clipboard();
    nseq_clipboard_put(nullptr);
    std::error_code ignored;
    fs::remove(resultFile(), ignored);
    return back;
  }

  void forgetSavedText() {
    std::error_code ignored;
    fs::remove_all(driveC(), ignored);
    takeSavedText();
    fs::remove_all(driveC(), ignored);
  }

  std::string home_;
};

std::string largeProgram() {
  std::string text;
  for (int i = 0; text.size() < (600u << 10); ++i)
    text += "N" + std::to_string(i) + " G01 X" + std::to_string(i) +
            " Y-1.5 F200\r\n";
  return text + "N5 GOTO5\r\n";
}

// Work files that cannot be made or opened. What a run leaves depends only
// on which of them failed: the clip file (1: the program stays on the
// clipboard and a saved text stays saved) or the result file (2: the saved
// text is put back and the clip file keeps the program).
TEST_F(Faults, WorkFilesThatCannotBeUsed) {
  const std::string program = "N10 G00\r\nN20 GOTO10\r\n";
  struct Case {
    const char *name;
    bool add;
    void (*setup)(const fs::path &home, const fs::path &drive);
    int code;
    const char *message;
  } cases[] = {
      {"clip file on a full disk", true,
       [](const fs::path &, const fs::path &drive) {
         fs::create_directories(drive);
         fs::create_symlink("/dev/full", drive / "nClip_tmp");
       },
       1, "foclip error"},
      {"drive_c is a file", false,
       [](const fs::path &home, const fs::path &) {
         fs::create_directories(home / ".nseq");
         std::ofstream(home / ".nseq" / "drive_c") << "x";
       },
       1, "foclip error"},
      {"HOME is missing", true,
       [](const fs::path &home, const fs::path &) {
         setenv("HOME", (home / "gone" / "deeper").c_str(), 1);
       },
       1, "foclip error"},
      {"result file through a dangling link", false,
       [](const fs::path &home, const fs::path &drive) {
         fs::create_directories(drive);
         fs::create_symlink(home / "gone" / "NTreat_tmp", drive / "NTreat_tmp");
       },
       2, "foNT error"},
      {"result file through a link to a folder", true,
       [](const fs::path &home, const fs::path &drive) {
         fs::create_directories(drive);
         fs::create_directories(home / "folder");
         fs::create_symlink(home / "folder", drive / "NTreat_tmp");
       },
       2, "foNT error"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name).find("full") != std::string::npos &&
        !fs::exists("/dev/full"))
      continue;
    c.setup(home_, driveC());
    save(savedText);
    nseq_clipboard_put(program.c_str());
    Outcome o = call(c.add, 7);
    EXPECT_FALSE(o.threw);
    EXPECT_EQ(o.code, c.code);
    EXPECT_EQ(o.printed, c.message);
    if (c.code == 1) {
      EXPECT_EQ(clipboard(), program);
      EXPECT_FALSE(fs::is_regular_file(resultFile()));
    } else {
      EXPECT_EQ(clipboard(), savedText);
      EXPECT_EQ(readFile(clipFile()), program);
    }
    setenv("HOME", home_.c_str(), 1);
    fs::remove_all(fs::path(home_) / ".nseq");
    // After 1 the text is still saved; after 2 it was put back, once.
    EXPECT_EQ(takeSavedText(), c.code == 1 ? savedText : "<none>");
    fs::remove_all(fs::path(home_) / ".nseq");
    fs::remove_all(fs::path(home_) / "folder");
  }
}

// The disk fills up while the result is written (the result is larger than
// any buffer, so the writes fail during the run, not at the close).
TEST_F(Faults, ResultFileFillsUpDuringTheRun) {
  if (!fs::exists("/dev/full"))
    GTEST_SKIP() << "no /dev/full";
  const std::string program = largeProgram();
  for (bool add : {true, false}) {
    SCOPED_TRACE(add ? "ADD_N" : "DEL_N");
    fs::create_directories(driveC());
    fs::create_symlink("/dev/full", resultFile());
    save(savedText);
    nseq_clipboard_put(program.c_str());
    Outcome o = call(add);
    EXPECT_FALSE(o.threw);
    EXPECT_EQ(o.code, 4);
    EXPECT_EQ(o.printed, "");
    EXPECT_FALSE(present(resultFile())) << "a partial result is left";
    EXPECT_EQ(clipboard(), savedText);
    EXPECT_EQ(readFile(clipFile()), program) << "the program is lost";
    fs::remove_all(driveC());
  }
}

// No text, or an empty one, is an empty program: an empty result file, and
// the saved text (if any) back on the clipboard.
TEST_F(Faults, ClipboardWithoutText) {
  for (bool add : {true, false})
    for (const char *text : {static_cast<const char *>(nullptr), ""})
      for (bool saved : {false, true}) {
        SCOPED_TRACE(std::string(add ? "ADD_N" : "DEL_N") +
                     (text ? " empty text" : " no text") +
                     (saved ? " saved" : ""));
        if (saved)
          save(savedText);
        nseq_clipboard_put(text);
        Outcome o = call(add);
        EXPECT_EQ(o.code, 0);
        EXPECT_EQ(o.printed, "");
        EXPECT_TRUE(fs::is_regular_file(resultFile()));
        EXPECT_EQ(readFile(resultFile()), "");
        EXPECT_FALSE(present(clipFile()));
        EXPECT_EQ(clipboard(), saved ? savedText : "<none>");
        nseq_clipboard_put(nullptr);
        RM("c:\\NTreat_tmp");
      }
}

TEST_F(Faults, CbtobuffWithNothingOnTheClipboardSavesNothing) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(cbtobuff(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(nseq_clipboard_text(), nullptr);
  // Nothing was saved, so nothing (not even an empty text) comes back.
  nseq_clipboard_put("G00\r\n");
  EXPECT_EQ(call(true).code, 0);
  EXPECT_EQ(nseq_clipboard_text(), nullptr);
  EXPECT_EQ(readFile(resultFile()), "N1 G00\r\n");
}

TEST_F(Faults, CbtobuffOutOfMemoryKeepsClipboardAndEarlierText) {
  for (bool earlier : {false, true}) {
    SCOPED_TRACE(earlier ? "with an earlier saved text" : "nothing saved");
    if (earlier)
      save(savedText);
    nseq_clipboard_put("the newer text");
    testing::internal::CaptureStdout();
    nseq_test::failAllocation(0);
    int code = cbtobuff();
    nseq_test::stopFailing();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), noMemoryMessage);
    EXPECT_EQ(code, 3);
    EXPECT_EQ(clipboard(), "the newer text");
    EXPECT_EQ(takeSavedText(), earlier ? savedText : "<none>");
  }
}

// The C boundary under memory pressure: each export returns, and no
// exception gets out.
TEST_F(Faults, ExportsUnderMemoryPressureReturn) {
  const std::string longPath = "c:\\" + std::string(100000, 'x');
  auto returnsUnderPressure = [](auto call) {
    for (bool sticky : {false, true}) {
      nseq_test::failAllocation(0, sticky);
      try {
        call();
      } catch (...) {
        ADD_FAILURE() << "an exception left the library";
      }
      nseq_test::stopFailing();
    }
  };
  returnsUnderPressure([] { EXPECT_EQ(RM("c:\\NTreat_tmp"), 0); });
  returnsUnderPressure([&] { EXPECT_EQ(RM(longPath.c_str()), 0); });
  returnsUnderPressure([&] {
    EXPECT_EQ(nseq_clipboard_put(longPath.c_str()), 3);
    EXPECT_EQ(nseq_clipboard_text(), nullptr);
  });
  for (const char *path : {"c", "c:", "c:\\", "C:/", "c:\\\\\\", "\\"})
    EXPECT_EQ(RM(path), 0) << path;
  EXPECT_EQ(RM(longPath.c_str()), 0);
}

struct SweepCase {
  const char *name;
  bool add;
  int start;
  bool saved;
  std::string program;
};

class OutOfMemory : public Faults {
public:
  using Faults::call;
  using Faults::clipboard;
  using Faults::clipFile;
  using Faults::present;
  using Faults::readFile;
  using Faults::resultFile;
  using Faults::save;
  using Faults::takeSavedText;
};

// Makes the first, the second, ... allocation of a run fail, until a run
// goes through without reaching the failing one. `sticky` makes every
// allocation after the failing one fail too.
void sweepRuns(OutOfMemory &t, const SweepCase &c, bool sticky) {
  nseq::NumberingOptions options;
  options.start = c.start;
  const std::string expected = nseq::treatText(
      c.program, c.add ? nseq::Operation::add : nseq::Operation::del, options);
  // A first run without failures, so that one-off allocations (buffers of
  // the C runtime, static objects) are made before blocks are counted.
  nseq_clipboard_put(c.program.c_str());
  ASSERT_EQ(t.call(c.add, c.start).code, 0);
  nseq_clipboard_put(nullptr);
  t.takeSavedText();

  for (long k = 0;; ++k) {
    SCOPED_TRACE(std::string(c.name) + (sticky ? ", sticky" : "") +
                 ", allocation " + std::to_string(k));
    const long blocksBefore = liveBlocks.load();
    if (c.saved)
      t.save(savedText);
    nseq_clipboard_put(c.program.c_str());

    Outcome o = t.call(c.add, c.start, k, sticky);
    const bool failed = nseq_test::allocationsFailed() != 0;

    EXPECT_FALSE(o.threw) << "an exception left the library";
    EXPECT_EQ(o.printed, "");
    if (o.code == 0) {
      EXPECT_EQ(t.readFile(t.resultFile()), expected);
      EXPECT_FALSE(t.present(t.clipFile()));
      // The put-back itself may have met the failure; the saved text then
      // waits for the next run.
      std::string board = t.clipboard();
      if (c.saved && board != savedText) {
        EXPECT_EQ(board, "<none>");
        EXPECT_EQ(t.takeSavedText(), savedText) << "the saved text was lost";
      } else {
        EXPECT_EQ(board, c.saved ? savedText : "<none>");
      }
    } else {
      EXPECT_EQ(o.code, 3);
      EXPECT_TRUE(failed);
      // Failing before the second pass leaves the result empty; a partial
      // one is never left.
      EXPECT_TRUE(!t.present(t.resultFile()) ||
                  t.readFile(t.resultFile()).empty())
          << "a partial result is left after 3";
      // The program is on the clipboard or in the clip file, unless the
      // saved text was put back over it.
      bool inClipFile =
          t.present(t.clipFile()) && t.readFile(t.clipFile()) == c.program;
      std::string board = t.clipboard();
      if (c.saved) {
        if (board != savedText) {
          EXPECT_EQ(board, "<none>");
          EXPECT_EQ(t.takeSavedText(), savedText) << "the saved text was lost";
        }
        EXPECT_TRUE(inClipFile || !t.present(t.clipFile()));
      } else {
        EXPECT_TRUE(board == c.program || (board == "<none>" && inClipFile))
            << "the program is lost";
      }
    }
    // Back to a clean state; then no block of the run may still be held.
    nseq_clipboard_put(nullptr);
    t.takeSavedText();
    std::error_code ignored;
    fs::remove(t.clipFile(), ignored);
    fs::remove(t.resultFile(), ignored);
    // (A failed check holds its message on the heap.)
    if (!testing::Test::HasFailure()) {
      EXPECT_EQ(liveBlocks.load(), blocksBefore) << "memory leaked";
    }
    if (!failed || testing::Test::HasFailure()) {
      EXPECT_GT(k, 0) << "no allocation of the run could be made to fail";
      break;
    }
  }
}

TEST_F(OutOfMemory, EveryAllocationOfARunFailingInTurn) {
  const std::string labels =
      "%\r\nO100\r\nN10 G00 X0\r\nN20 IF [#1 EQ 1] GOTO40\r\n"
      "N30 GOTO 50\r\nN40 #1=#1+1\r\nN50 G01 X1\r\n/N60 M01\r\n\r\n"
      "GOTO2147483648\r\nN70 M30\r\n%\r\n";
  // A line longer than the reader's buffer makes it grow.
  const std::string longLine =
      "N10 G00\r\nN20 (" + std::string(300000, 'A') + ") GOTO10\r\nG01\r\n";
  // Long enough to be shared out among threads (when the machine has the
  // processors): pieces, workers and their start can all meet the failure.
  std::string pieces;
  for (int i = 1; i <= 36000; ++i)
    pieces += "N" + std::to_string(i) + " G01 X" + std::to_string(i) +
              (i % 50 == 0 ? " GOTO" + std::to_string(i / 2) : "") + "\r\n" +
              (i == 18000 ? "O2\r\n" : "");
  ASSERT_GT(pieces.size(), 2 * nseq::Sharing().piece);
  const SweepCase cases[] = {
      {"add with labels", true, INT_MAX, false, labels},
      {"add in pieces, saved text", true, 3, true, pieces},
      {"del in pieces", false, 0, false, pieces},
      {"add with labels, saved text", true, 1, true, labels},
      {"del with labels, saved text", false, 0, true, labels},
      {"add long line", true, INT_MIN, false, longLine},
      {"del long line, saved text", false, 0, true, longLine},
  };
  for (const SweepCase &c : cases)
    for (bool sticky : {false, true}) {
      sweepRuns(*this, c, sticky);
      if (HasFailure())
        return;
    }
}

} // namespace
