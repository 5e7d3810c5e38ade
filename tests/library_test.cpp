// The library as a host drives it on Linux: the stand-in clipboard, the
// work files in a private drive_c under a temporary HOME, and every way a
// run can fail.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "interface/clipboard_standin.h"
#include "interface/exports.h"
#include "interface/run/run.h"
#include "tests/support/case_tables.h"
#include "tests/support/treat_text.h"

namespace fs = std::filesystem;

namespace {

class Library : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/nseq-lib-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home_ = pattern;
    setenv("HOME", home_.c_str(), 1);
    nseq_clipboard_put(nullptr);
  }
  void TearDown() override {
    // A saved text must not leak into the next test.
    nseq_clipboard_put(nullptr);
    DEL_N();
    nseq_clipboard_put(nullptr);
    fs::remove_all(home_);
  }

  fs::path driveC() const { return fs::path(home_) / ".nseq" / "drive_c"; }
  fs::path resultFile() const { return driveC() / "NTreat_tmp"; }
  fs::path clipFile() const { return driveC() / "nClip_tmp"; }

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
  // Runs ADD_N or DEL_N and returns what it printed.
  static std::string call(bool add, int start, int expectedCode) {
    testing::internal::CaptureStdout();
    int code = add ? ADD_N(start) : DEL_N();
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, expectedCode);
    return printed;
  }

  std::string home_;
};

TEST_F(Library, TableCasesThroughTheClipboard) {
  for (const auto &c : nseq_test::programCases()) {
    for (bool crlf : {true, false}) {
      const std::string in = crlf ? nseq_test::withCrLf(c.in) : c.in;
      nseq_clipboard_put(in.c_str());
      EXPECT_EQ(call(c.add, c.start, 0), "") << c.name;
      EXPECT_EQ(readFile(resultFile()), nseq_test::withCrLf(c.out)) << c.name;
      EXPECT_FALSE(fs::exists(clipFile())) << c.name;
      EXPECT_EQ(nseq_clipboard_text(), nullptr) << c.name;
      EXPECT_EQ(RM("c:\\NTreat_tmp"), 0);
      EXPECT_FALSE(fs::exists(resultFile())) << c.name;
    }
  }
}

// A text of a few MiB has a block of its own on the clipboard (aligned to
// huge pages): it reads back whole, goes back on from that very block, and
// ADD_N and DEL_N, sharing it out among their workers, give the core's bytes.
TEST_F(Library, LargeTextsThroughTheClipboard) {
  std::string program = "%\r\nO1 (LONG)\r\n";
  for (int i = 1; program.size() < (5u << 20); ++i) {
    program += "N" + std::to_string(i * 10) + " G01 X" + std::to_string(i) +
               ".5 Y-2.25\r\n";
    if (i % 997 == 0)
      program += "IF [#1 LT 3] GOTO" + std::to_string(i * 5) + "\r\n";
  }
  // Either side of one huge page (with the NUL), and more.
  const std::size_t page = std::size_t(2) << 20;
  for (std::size_t size : {page - 2, page - 1, program.size()}) {
    const std::string text = program.substr(0, size);
    SCOPED_TRACE(size);
    nseq_clipboard_put(text.c_str());
    ASSERT_TRUE(clipboard() == text);
    nseq_clipboard_put(nseq_clipboard_text());
    ASSERT_TRUE(clipboard() == text);
    for (bool add : {true, false}) {
      nseq_clipboard_put(text.c_str());
      EXPECT_EQ(call(add, 1, 0), "");
      EXPECT_TRUE(readFile(resultFile()) ==
                  nseq::treatText(text, add ? nseq::Operation::add
                                            : nseq::Operation::del));
      EXPECT_EQ(nseq_clipboard_text(), nullptr);
    }
  }
}

TEST_F(Library, ClipboardTextEndsAtCtrlZ) {
  nseq_clipboard_put("G00\r\n\x1AG01\r\n");
  call(true, 1, 0);
  EXPECT_EQ(readFile(resultFile()), "N1 G00\r\n");
}

TEST_F(Library, NoTextOnTheClipboardGivesAnEmptyResult) {
  call(true, 1, 0);
  EXPECT_TRUE(fs::exists(resultFile()));
  EXPECT_EQ(readFile(resultFile()), "");
  EXPECT_FALSE(fs::exists(clipFile()));
}

TEST_F(Library, SavedTextIsPutBackOnce) {
  nseq_clipboard_put("user text");
  EXPECT_EQ(cbtobuff(), 0);
  EXPECT_EQ(nseq_clipboard_text(), nullptr);
  // A second save with nothing on the clipboard keeps the first text.
  EXPECT_EQ(cbtobuff(), 0);

  nseq_clipboard_put("G00\r\n");
  call(true, 1, 0);
  EXPECT_EQ(clipboard(), "user text");
  EXPECT_EQ(readFile(resultFile()), "N1 G00\r\n");

  nseq_clipboard_put("N5 G01\r\n");
  call(false, 0, 0);
  EXPECT_EQ(nseq_clipboard_text(), nullptr);
  EXPECT_EQ(readFile(resultFile()), "G01\r\n");
}

TEST_F(Library, TheLaterOfTwoSavesIsPutBack) {
  nseq_clipboard_put("first");
  cbtobuff();
  nseq_clipboard_put("second");
  cbtobuff();
  call(true, 1, 0); // nothing placed: an empty run
  EXPECT_EQ(clipboard(), "second");
  EXPECT_EQ(readFile(resultFile()), "");
}

TEST_F(Library, AnEmptySavedTextIsPutBackAsText) {
  nseq_clipboard_put("");
  cbtobuff();
  call(false, 0, 0);
  EXPECT_EQ(clipboard(), "");
}

TEST_F(Library, ResultFileThatCannotBeOpened) {
  fs::create_directories(resultFile()); // a folder in its place
  nseq_clipboard_put("saved");
  cbtobuff();
  nseq_clipboard_put("N10 G00\r\n");
  EXPECT_EQ(call(true, 1, 2), "foNT error");
  EXPECT_EQ(clipboard(), "saved");
  EXPECT_EQ(readFile(clipFile()), "N10 G00\r\n");
}

TEST_F(Library, ClipFileThatCannotBeCreatedKeepsTheProgram) {
  fs::create_directories(clipFile());
  nseq_clipboard_put("saved");
  cbtobuff();
  nseq_clipboard_put("N10 G00\r\n");
  EXPECT_EQ(call(false, 0, 1), "foclip error");
  EXPECT_EQ(clipboard(), "N10 G00\r\n");
  EXPECT_FALSE(fs::exists(resultFile()));
  // The saved text is still held: the next good run puts it back.
  fs::remove(clipFile());
  call(false, 0, 0);
  EXPECT_EQ(clipboard(), "saved");
  EXPECT_EQ(readFile(resultFile()), "G00\r\n");
}

TEST_F(Library, ResultFileThatCannotBeWrittenIsRemoved) {
  if (!fs::exists("/dev/full"))
    GTEST_SKIP() << "no /dev/full";
  fs::create_directories(driveC());
  fs::create_symlink("/dev/full", resultFile());
  nseq_clipboard_put("saved");
  cbtobuff();
  nseq_clipboard_put("N10 G00\r\nG01\r\n");
  EXPECT_EQ(call(true, 1, 4), "");
  EXPECT_FALSE(fs::exists(fs::symlink_status(resultFile())));
  EXPECT_EQ(clipboard(), "saved");
}

TEST_F(Library, ExtremeStartNumbers) {
  nseq_clipboard_put("G00\r\nG01\r\n");
  call(true, INT_MIN, 0);
  EXPECT_EQ(readFile(resultFile()), "N-2147483648 G00\r\nN-2147483647 G01\r\n");
  nseq_clipboard_put("G00\r\nGOTO2147483648\r\n");
  call(true, INT_MAX, 0);
  EXPECT_EQ(readFile(resultFile()),
            "N2147483647 G00\r\nN2147483649 GOTO2147483648\r\n");
}

TEST_F(Library, RemoveMapsDriveCAndLeavesOtherPaths) {
  fs::create_directories(driveC() / "sub");
  const struct {
    const char *path;
    fs::path file;
  } cases[] = {
      {"c:\\NTreat_tmp", driveC() / "NTreat_tmp"},
      {"C:\\NTreat_tmp", driveC() / "NTreat_tmp"},
      {"c:/NTreat_tmp", driveC() / "NTreat_tmp"},
      {"c:\\sub\\x", driveC() / "sub" / "x"},
  };
  for (const auto &c : cases) {
    std::ofstream(c.file) << "x";
    EXPECT_EQ(RM(c.path), 0);
    EXPECT_FALSE(fs::exists(c.file)) << c.path;
  }
  const fs::path plain = fs::path(home_) / "plain";
  std::ofstream(plain) << "x";
  EXPECT_EQ(RM(plain.c_str()), 0);
  EXPECT_FALSE(fs::exists(plain));
  EXPECT_EQ(RM(plain.c_str()), 0); // already gone
  EXPECT_EQ(RM(nullptr), 0);
  EXPECT_EQ(RM(""), 0);
  EXPECT_EQ(RM(std::string(100000, 'a').c_str()), 0);
}

TEST_F(Library, DriveCIsPrivate) {
  call(true, 1, 0);
  auto perms = fs::status(driveC()).permissions();
  EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all),
            fs::perms::none);
}

} // namespace
