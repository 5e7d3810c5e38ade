// nseq.dll as a Windows host drives it: loaded with LoadLibrary, the text
// placed on the real clipboard, the result read from c:\NTreat_tmp and
// removed with RM. Runs under Wine in CI.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <windows.h>

#include "interface/run/run.h"
#include "tests/support/case_tables.h"
#include "tests/support/treat_text.h"

namespace {

using AddFn = int(__cdecl *)(int);
using VoidFn = int(__cdecl *)(void);
using RmFn = int(__cdecl *)(const char *);

const char resultPath[] = "c:\\NTreat_tmp";
const char clipPath[] = "c:\\nClip_tmp";

// The pointers stay null when the DLL or an export is not found; SetUp checks the module alone.
struct Dll {
  HMODULE module = nullptr;
  AddFn addN = nullptr;
  VoidFn delN = nullptr;
  RmFn rm = nullptr;
  VoidFn cbtobuff = nullptr;
};

// The static is filled on the first call, so every test shares one loaded module. It is never
// freed, and text that cbtobuff saved in it outlives a test unless a later run releases it.
Dll &dll() {
  static Dll d = [] {
    Dll x;
    x.module = LoadLibraryA("nseq.dll");
    if (x.module) {
      // The step through void * avoids the warning some compilers give for a direct cast from
      // FARPROC to another function type.
      x.addN = reinterpret_cast<AddFn>(
          reinterpret_cast<void *>(GetProcAddress(x.module, "ADD_N")));
      x.delN = reinterpret_cast<VoidFn>(
          reinterpret_cast<void *>(GetProcAddress(x.module, "DEL_N")));
      x.rm = reinterpret_cast<RmFn>(
          reinterpret_cast<void *>(GetProcAddress(x.module, "RM")));
      x.cbtobuff = reinterpret_cast<VoidFn>(
          reinterpret_cast<void *>(GetProcAddress(x.module, "cbtobuff")));
    }
    return x;
  }();
  return d;
}

// Makes `text` the clipboard's only content, as a host does.
void placeText(const std::string &text) {
  // A failed ASSERT returns from this helper only; the calling test goes on.
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  // SetClipboardData needs a movable block, and CF_TEXT ends at a null, hence the extra byte.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
  ASSERT_NE(block, nullptr);
  char *bytes = static_cast<char *>(GlobalLock(block));
  std::memcpy(bytes, text.c_str(), text.size() + 1);
  GlobalUnlock(block);
  // Once this succeeds the system owns the block, so it is not freed here.
  ASSERT_NE(SetClipboardData(CF_TEXT, block), nullptr);
  CloseClipboard();
}

void emptyClipboard() {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  CloseClipboard();
}

// The clipboard's text, or "<none>".
std::string clipboardText() {
  if (!OpenClipboard(nullptr))
    return "<cannot open>";
  std::string text = "<none>";
  if (HANDLE h = GetClipboardData(CF_TEXT)) {
    if (const char *p = static_cast<const char *>(GlobalLock(h))) {
      // The copy must be made before the unlock and CloseClipboard, because the handle belongs to
      // the clipboard.
      text = p;
      GlobalUnlock(h);
    }
  }
  CloseClipboard();
  return text;
}

// True for a directory as well as a file.
bool exists(const char *path) {
  return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

// Binary mode keeps CR LF visible to the comparisons. A file that cannot be opened gives "", just
// as an empty one does, so a test that expects "" must also check exists().
std::string readFile(const char *path) {
  std::string text;
  if (std::FILE *f = std::fopen(path, "rb")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) != 0)
      text.append(buffer, n);
    std::fclose(f);
  }
  return text;
}

class DllTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_NE(dll().module, nullptr) << "nseq.dll did not load";
    emptyClipboard();
    // Some tests put a directory where the DLL wants a file. Each path is cleared as both kinds;
    // the call that does not fit simply fails.
    RemoveDirectoryA(resultPath);
    RemoveDirectoryA(clipPath);
    DeleteFileA(resultPath);
    DeleteFileA(clipPath);
  }
  void TearDown() override {
    // The directories go before delN(), since one at clipPath makes a run stop with the saved text
    // still held.
    RemoveDirectoryA(resultPath);
    RemoveDirectoryA(clipPath);
    // A run releases any saved text, so none leaks into the next test.
    emptyClipboard();
    dll().delN();
    // Comes after delN(), which itself writes a result file.
    DeleteFileA(resultPath);
  }
  // Calls ADD_N or DEL_N and returns what the DLL printed.
  static std::string call(bool add, int start, int expected) {
    testing::internal::CaptureStdout();
    int code = add ? dll().addN(start) : dll().delN();
    std::fflush(stdout);
    std::string printed = testing::internal::GetCapturedStdout();
    // EXPECT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(code, expected);
    return printed;
  }
};

TEST_F(DllTest, ExportsByNameAndOrdinal) {
  const char *names[] = {"ADD_N", "DEL_N", "RM", "cbtobuff"};
  for (int ordinal = 1; ordinal <= 4; ++ordinal) {
    FARPROC byName = GetProcAddress(dll().module, names[ordinal - 1]);
    // Ordinals start at 1, so ordinal 1 must be ADD_N, names[0].
    FARPROC byOrdinal = GetProcAddress(dll().module, MAKEINTRESOURCEA(ordinal));
    ASSERT_NE(byName, nullptr) << names[ordinal - 1];
    EXPECT_EQ(byName, byOrdinal) << names[ordinal - 1];
  }
  EXPECT_EQ(GetProcAddress(dll().module, "_ADD_N"), nullptr);
  EXPECT_EQ(GetProcAddress(dll().module, "nseq_clipboard_put"), nullptr);
}

TEST_F(DllTest, TableCasesThroughTheClipboard) {
  for (const auto &c : nseq_test::programCases()) {
    // Placed anew for each case, because a run takes the program off the clipboard.
    placeText(nseq_test::withCrLf(c.in));
    EXPECT_EQ(call(c.add, c.start, 0), "") << c.name;
    EXPECT_EQ(readFile(resultPath), nseq_test::withCrLf(c.out)) << c.name;
    EXPECT_FALSE(exists(clipPath)) << c.name;
    EXPECT_EQ(clipboardText(), "<none>") << c.name;
    EXPECT_EQ(dll().rm(resultPath), 0);
    EXPECT_FALSE(exists(resultPath)) << c.name;
  }
}

// Long enough to be shared out among threads: the result must be what the
// core gives in one thread.
TEST_F(DllTest, LargeProgramThroughTheClipboard) {
  std::string program;
  for (int i = 1; i <= 60000; ++i) {
    program +=
        "N" + std::to_string(i * 10) + " G01 X" + std::to_string(i) + ".5\r\n";
    // Blocks are numbered in tens and jumps aim at i * 5, so targets both exist and miss: i = 97
    // gives GOTO485, which no block carries, while i = 194 gives GOTO970, the number of block 97.
    if (i % 97 == 0)
      program += "IF[#1GT0]GOTO" + std::to_string(i * 5) + "\r\n";
    // Adds two O lines, O20011 and O40022.
    if (i % 20011 == 0)
      program += "O" + std::to_string(i) + "\r\n";
  }
  for (bool add : {true, false}) {
    placeText(program);
    call(add, 7, 0);
    nseq::NumberingOptions options;
    options.start = 7;
    EXPECT_EQ(readFile(resultPath),
              nseq::treatText(program,
                              add ? nseq::Operation::add : nseq::Operation::del,
                              options))
        << (add ? "ADD_N" : "DEL_N");
    EXPECT_FALSE(exists(clipPath));
  }
}

TEST_F(DllTest, SavedTextIsPutBackOnce) {
  placeText("user text");
  EXPECT_EQ(dll().cbtobuff(), 0);
  EXPECT_EQ(clipboardText(), "<none>");
  placeText("N10 G00\r\nN20 GOTO10\r\n");
  // This run takes the program and then puts "user text" back. N10 survives the deletion because
  // GOTO10 refers to it; N20 goes.
  call(false, 0, 0);
  EXPECT_EQ(clipboardText(), "user text");
  EXPECT_EQ(readFile(resultPath), "N10 G00\r\nGOTO10\r\n");
  placeText("G00\r\n");
  call(true, 5, 0);
  // The first run used up the saved text, so this one leaves the clipboard empty.
  EXPECT_EQ(clipboardText(), "<none>");
  EXPECT_EQ(readFile(resultPath), "N5 G00\r\n");
}

TEST_F(DllTest, ClipboardWithoutText) {
  // A format of our own stands for a picture: no text to take.
  UINT format = RegisterClipboardFormatA("nseq test picture");
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 4);
  ASSERT_NE(SetClipboardData(format, block), nullptr);
  CloseClipboard();

  EXPECT_EQ(dll().cbtobuff(), 0); // nothing saved
  call(true, 1, 0);
  // Without this check a missing result file would pass the next line too.
  EXPECT_TRUE(exists(resultPath));
  EXPECT_EQ(readFile(resultPath), "");
  // With no text to take, the run leaves the other format on the clipboard.
  EXPECT_TRUE(IsClipboardFormatAvailable(format));
}

TEST_F(DllTest, ResultFileThatCannotBeOpened) {
  // A directory of that name makes opening the result file fail.
  ASSERT_TRUE(CreateDirectoryA(resultPath, nullptr));
  placeText("saved");
  dll().cbtobuff();
  placeText("N10 G00\r\n");
  // By the time this fails the program has left the clipboard: the saved text is back in its
  // place, and the program remains in the clip file.
  EXPECT_EQ(call(true, 1, 2), "foNT error");
  EXPECT_EQ(clipboardText(), "saved");
  EXPECT_EQ(readFile(clipPath), "N10 G00\r\n");
  DeleteFileA(clipPath);
}

TEST_F(DllTest, ClipFileThatCannotBeCreatedKeepsTheProgram) {
  ASSERT_TRUE(CreateDirectoryA(clipPath, nullptr));
  placeText("saved");
  dll().cbtobuff();
  placeText("N10 G00\r\n");
  // This failure comes earlier than the one with status 2: the program is still on the clipboard,
  // no result file exists, and the saved text stays held for the next run.
  EXPECT_EQ(call(false, 0, 1), "foclip error");
  EXPECT_EQ(clipboardText(), "N10 G00\r\n");
  EXPECT_FALSE(exists(resultPath));
  RemoveDirectoryA(clipPath);
  // With the directory gone, the same program is taken without being placed again, and "saved"
  // returns.
  call(false, 0, 0);
  EXPECT_EQ(clipboardText(), "saved");
  EXPECT_EQ(readFile(resultPath), "G00\r\n");
}

// RM returns 0 even when nothing was removed, so its result alone does not show that a file is
// gone; the table test checks exists() afterwards.
TEST_F(DllTest, RemoveTakesAnyPath) {
  EXPECT_EQ(dll().rm(nullptr), 0);
  EXPECT_EQ(dll().rm(""), 0);
  EXPECT_EQ(dll().rm(resultPath), 0); // no such file
  // Far longer than MAX_PATH, which is 260.
  EXPECT_EQ(dll().rm(std::string(5000, 'a').c_str()), 0);
}

} // namespace
