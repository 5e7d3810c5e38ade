// nseq.exe as a Windows user runs it: started with CreateProcessW (UTF-16
// arguments), standard input from a file or a pipe, standard output and
// error to files; as Explorer starts it with files dropped on it, in a
// console of its own. The same bytes as the native tool, and the Windows
// side of the file work: wide names, wildcards, -i with MoveFileEx, the
// read-only attribute, backups that a drop never replaces. Runs under Wine
// in CI.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>
#include <windows.h>

#include "tests/support/case_tables.h"
#include "tests/support/tool_cases.h"

namespace {

std::wstring wide(const std::string &text) {
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(),
                              static_cast<int>(text.size()), nullptr, 0);
  std::wstring result(static_cast<std::size_t>(n), L'\0');
  if (n > 0)
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                        &result[0], n);
  return result;
}

std::string narrow(const std::wstring &text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(),
                              static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string result(static_cast<std::size_t>(n), '\0');
  if (n > 0)
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                        &result[0], n, nullptr, nullptr);
  return result;
}

std::string slurp(const std::string &path) {
  std::string bytes;
  HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return "<cannot open>";
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got != 0)
    bytes.append(buffer, got);
  CloseHandle(file);
  return bytes;
}

void spill(const std::string &path, const std::string &bytes) {
  HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr,
                            CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  DWORD put = 0;
  ASSERT_TRUE(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()),
                        &put, nullptr));
  CloseHandle(file);
}

bool exists(const std::string &path) {
  return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The folder of this program, where nseq.exe is built too.
std::wstring programFolder() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, n);
  return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

std::wstring cmdExe() {
  wchar_t system[MAX_PATH];
  UINT n = GetSystemDirectoryW(system, MAX_PATH);
  return std::wstring(system, n) + L"\\cmd.exe";
}

// One argument quoted so that CommandLineToArgvW gives it back as it is
// (the tests' arguments hold no quotes).
std::wstring quoted(const std::string &arg) {
  std::wstring w = wide(arg);
  if (!w.empty() && w.find_first_of(L" \t") == std::wstring::npos)
    return w;
  std::wstring result = L"\"" + w;
  if (!w.empty() && w.back() == L'\\')
    result += L'\\';
  return result + L"\"";
}

struct Outcome {
  DWORD status = 255;
  std::string out, err;
  DWORD unread = 0; // bytes of a piped input that the program left
};

void removeTree(const std::wstring &folder) {
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..")
        continue;
      std::wstring path = folder + L"\\" + name;
      SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        removeTree(path);
      else
        DeleteFileW(path.c_str());
    } while (FindNextFileW(search, &entry));
    FindClose(search);
  }
  RemoveDirectoryW(folder.c_str());
}

// Where a run's current folder and standard streams are, when not the
// test folder and the files "stdin" and "stdout".
struct Setting {
  std::wstring folder;   // the tool's current folder
  std::string stdinFrom; // standard input from this file
  std::string stdoutTo;  // standard output onto this file, emptied first
  bool append = false;   // ... or appended to, as cmd.exe's ">>" does
};

class ToolExe : public ::testing::Test {
protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH + 1];
    ASSERT_NE(GetTempPathW(MAX_PATH + 1, temp), 0u);
    folder_ = std::wstring(temp) + L"nseq-exe-" +
              std::to_wstring(GetCurrentProcessId()) + L"-" +
              std::to_wstring(GetTickCount());
    ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr));
    // Relative names below are taken from the test folder.
    ASSERT_TRUE(SetCurrentDirectoryW(folder_.c_str()));
  }
  void TearDown() override {
    SetCurrentDirectoryW(programFolder().c_str());
    // The console host of a CREATE_NEW_CONSOLE run may hold a file of the
    // folder a little longer than the program it served.
    for (int attempt = 0; attempt < 50; ++attempt) {
      removeTree(folder_);
      if (GetFileAttributesW(folder_.c_str()) == INVALID_FILE_ATTRIBUTES)
        break;
      Sleep(100);
    }
  }

  // Runs nseq.exe with `args` in the test folder; standard input holds
  // `input`, read from a file, or from a pipe when `pipe` is set.
  // `program` (a path, with the name as the first argument) instead of
  // nseq.exe when given; `creation`: CreateProcessW's flags.
  Outcome run(const std::vector<std::string> &args,
              const std::string &input = "", bool pipe = false,
              const std::wstring &program = L"", DWORD creation = 0,
              const Setting &setting = Setting()) {
    Outcome o;
    std::wstring line = program.empty() ? L"nseq.exe" : L"program";
    for (const std::string &a : args)
      line += L" " + quoted(a);
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE in = INVALID_HANDLE_VALUE, feed = INVALID_HANDLE_VALUE;
    if (pipe) {
      if (!CreatePipe(&in, &feed, &inherit,
                      static_cast<DWORD>(input.size() + 4096)))
        return o;
      SetHandleInformation(feed, HANDLE_FLAG_INHERIT, 0);
    } else {
      if (setting.stdinFrom.empty())
        spill("stdin", input);
      in = CreateFileW(setting.stdinFrom.empty()
                           ? L"stdin"
                           : wide(setting.stdinFrom).c_str(),
                       GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &inherit, OPEN_EXISTING, 0, nullptr);
    }
    // Shared for writing too: the console host that Wine starts for
    // CREATE_NEW_CONSOLE inherits these and may outlive the program.
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE out = CreateFileW(
        setting.stdoutTo.empty() ? L"stdout" : wide(setting.stdoutTo).c_str(),
        GENERIC_WRITE, share, &inherit,
        setting.append ? OPEN_EXISTING : CREATE_ALWAYS, 0, nullptr);
    if (setting.append)
      SetFilePointer(out, 0, nullptr, FILE_END);
    HANDLE err = CreateFileW(L"stderr", GENERIC_WRITE, share, &inherit,
                             CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOW start = {};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = in;
    start.hStdOutput = out;
    start.hStdError = err;
    PROCESS_INFORMATION process = {};
    std::wstring exe =
        program.empty() ? programFolder() + L"nseq.exe" : program;
    std::vector<wchar_t> mutableLine(line.begin(), line.end());
    mutableLine.push_back(L'\0');
    BOOL started = CreateProcessW(
        exe.c_str(), mutableLine.data(), nullptr, nullptr, TRUE, creation,
        nullptr, setting.folder.empty() ? nullptr : setting.folder.c_str(),
        &start, &process);
    CloseHandle(out);
    CloseHandle(err);
    if (pipe) {
      DWORD put = 0;
      if (started && !input.empty())
        WriteFile(feed, input.data(), static_cast<DWORD>(input.size()), &put,
                  nullptr);
      CloseHandle(feed);
    } else {
      CloseHandle(in);
    }
    if (!started) {
      if (pipe)
        CloseHandle(in);
      return o;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    if (pipe) {
      PeekNamedPipe(in, nullptr, 0, nullptr, &o.unread, nullptr);
      CloseHandle(in);
    }
    GetExitCodeProcess(process.hProcess, &o.status);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    o.out = slurp("stdout");
    o.err = slurp("stderr");
    return o;
  }

  // Temporary files a rewrite left behind in `folder`.
  std::vector<std::string> strays(const std::string &folder = ".") {
    std::vector<std::string> names;
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(wide(folder + "\\*.nseq-*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
      do
        names.push_back(narrow(entry.cFileName));
      while (FindNextFileW(search, &entry));
      FindClose(search);
    }
    return names;
  }

  std::wstring folder_;
};

// The shared cases give the native tool's bytes: from a file and from
// standard input (a file and a pipe), with both line ends; CR LF goes
// through as it is, never as CR CR LF.
TEST_F(ToolExe, TableCasesGiveTheNativeBytes) {
  // The tables hold the library's bytes; a tool whose own rules are its
  // default writes them with --library-rules.
  const bool ownRules =
      run({"--help"}).out.find("--library-rules") != std::string::npos;
  for (const auto &c : nseq_test::programCases()) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{c.add ? "add" : "del"};
    if (ownRules)
      args.push_back("--library-rules");
    if (c.add)
      args.insert(args.end(), {"--start", std::to_string(c.start)});
    const std::string crlfIn = nseq_test::withCrLf(c.in);
    const std::string crlfOut = nseq_test::withCrLf(c.out);
    // Bare line feeds stay, unless the first line has none.
    const std::string lfOut =
        c.in.find('\n') != std::string::npos ? c.out : crlfOut;

    Outcome o = run(args, crlfIn);
    EXPECT_EQ(o.status, 0u) << o.err;
    EXPECT_EQ(o.out, crlfOut);
    EXPECT_EQ(run(args, c.in, true).out, lfOut);

    spill("prog.nc", crlfIn);
    std::vector<std::string> withFile = args;
    withFile.push_back("prog.nc");
    EXPECT_EQ(run(withFile).out, crlfOut);
    spill("prog.nc", c.in);
    EXPECT_EQ(run(withFile).out, lfOut);
  }
}

// --control and --rewrite give the bytes they give on Linux.
TEST_F(ToolExe, ControlsAndTheRewrite) {
  struct Case {
    std::vector<std::string> args;
    std::string in, out;
    unsigned status;
  } cases[] = {
      {{"add", "--rewrite", "--eol", "lf"},
       "O1\nN10 G00\nN20 IF[#1GT3]GOTO50\nN30 #1=#1+1\nN40 GOTO20\nN50 M30\n",
       "O1\nN1 G00\nN2 IF[#1GT3]GOTO5\nN3 #1=#1+1\nN4 GOTO2\nN5 M30\n",
       0},
      {{"add", "--eol", "lf"},
       "N10 G0\nN20 G1\nN40 @136 R1 K3 K60\nN50 @100 K-20\nN60 M30\n",
       "N1 G0\nN20 G1\nN2 @136 R1 K3 K60\nN3 @100 K-20\nN60 M30\n",
       0},
      {{"add", "--control", "okuma", "--eol", "lf"},
       "G71 P1 Q2\nN1 G0\nN2 G1\n",
       "N1 G71 P1 Q2\nN2 G0\nN3 G1\n",
       0},
      {{"add", "--control", "fanuc", "--start", "99999"}, "G0\nG1\n", "", 1},
      {{"check", "--control", "isg"},
       "N20 X1\nN10 Y1\n",
       "(standard input):2: N10 follows N20; isg needs the numbers of a "
       "program to ascend\n",
       1},
  };
  for (const Case &c : cases) {
    const Outcome o = run(c.args, c.in);
    EXPECT_EQ(o.status, c.status) << o.err;
    EXPECT_EQ(o.out, c.out) << c.args[0] << " " << c.args[1];
  }
}

// The table of input that is not what it seems (tests/support/
// tool_cases.cpp), as for the native tool: the exit status, standard
// output, what standard error says and every file afterwards.
TEST_F(ToolExe, BadInputAsTheTableSays) {
  const std::wstring work = folder_ + L"\\work";
  for (const nseq_test::ToolCase &c : nseq_test::toolCases()) {
    SCOPED_TRACE(c.name);
    removeTree(work);
    ASSERT_TRUE(CreateDirectoryW(work.c_str(), nullptr));
    for (const nseq_test::ToolFile &f : c.files)
      spill("work\\" + f.name, f.before);
    Setting setting;
    setting.folder = work;
    if (!c.stdinFrom.empty())
      setting.stdinFrom = "work\\" + c.stdinFrom;
    if (c.redirect != nseq_test::Redirect::none)
      setting.stdoutTo = "work\\" + c.stdoutTo;
    setting.append = c.redirect == nseq_test::Redirect::append;
    const Outcome o = run(c.args, c.input, c.pipe, L"", 0, setting);
    EXPECT_EQ(o.status, static_cast<DWORD>(c.status));
    if (c.redirect == nseq_test::Redirect::none) {
      EXPECT_EQ(o.out, c.out);
    }
    if (c.message.empty()) {
      EXPECT_EQ(o.err, "");
    } else {
      EXPECT_TRUE(std::regex_search(o.err, std::regex(c.message)))
          << o.err << "does not match " << c.message;
    }
    for (const nseq_test::ToolFile &f : c.files)
      EXPECT_EQ(slurp("work\\" + f.name), f.after) << f.name;
    EXPECT_TRUE(strays("work").empty());
  }
}

TEST_F(ToolExe, InPlaceWithAndWithoutBackup) {
  const std::string program = "N10 G00\r\nN20 GOTO10\r\n";
  CreateDirectoryW(L"progs", nullptr);
  spill("progs\\a.nc", program);
  spill("progs\\b.nc", "G00\nG01\n");
  Outcome o = run({"add", "-i", "--step", "10", "progs\\a.nc", "progs/b.nc"});
  EXPECT_EQ(o.status, 0u) << o.err;
  EXPECT_EQ(o.out + o.err, "");
  EXPECT_EQ(slurp("progs\\a.nc"), "N10 G00\r\nN11 GOTO10\r\n");
  EXPECT_EQ(slurp("progs\\b.nc"), "N10 G00\nN20 G01\n");
  EXPECT_FALSE(exists("progs\\a.nc.bak"));

  spill("progs\\a.nc.bak", "an older backup");
  o = run({"del", "-i", "--backup", "progs\\a.nc"});
  EXPECT_EQ(o.status, 0u) << o.err;
  EXPECT_EQ(slurp("progs\\a.nc"), "N10 G00\r\nGOTO10\r\n");
  EXPECT_EQ(slurp("progs\\a.nc.bak"), "N10 G00\r\nN11 GOTO10\r\n");

  o = run({"add", "-i", "--backup=.orig", "progs\\b.nc"});
  EXPECT_EQ(o.status, 0u) << o.err;
  EXPECT_EQ(slurp("progs\\b.nc"), "N1 G00\nN2 G01\n");
  EXPECT_EQ(slurp("progs\\b.nc.orig"), "N10 G00\nN20 G01\n");
  EXPECT_TRUE(strays("progs").empty());
}

// Failures name the file as given (backslashes, drive letter), leave it
// byte for byte as it was and no temporary file behind; the other files
// are still done.
TEST_F(ToolExe, InPlaceFailuresLeaveTheFileAsItWas) {
  const std::string program = "N10 G00\r\nN20 G01\r\n";
  spill("locked.nc", program);
  spill("free.nc", program);
  ASSERT_TRUE(SetFileAttributesW(L"locked.nc", FILE_ATTRIBUTE_READONLY));
  Outcome o = run({"del", "-i", "--backup", "locked.nc", "free.nc"});
  EXPECT_EQ(o.status, 1u);
  EXPECT_EQ(o.err, "nseq: locked.nc: the file is read-only; clear its "
                   "read-only attribute to rewrite it (the file is "
                   "unchanged)\n");
  EXPECT_EQ(slurp("locked.nc"), program);
  EXPECT_FALSE(exists("locked.nc.bak"));
  EXPECT_EQ(slurp("free.nc"), "G00\r\nG01\r\n");

  const std::string full = narrow(folder_) + "\\missing.nc";
  o = run({"add", "-i", full});
  EXPECT_EQ(o.status, 1u);
  EXPECT_EQ(o.err, "nseq: " + full + ": No such file or directory\n");

  // Open in another program that lets it be read but not replaced.
  spill("in-use.nc", program);
  HANDLE held = CreateFileW(L"in-use.nc", GENERIC_READ, FILE_SHARE_READ,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  o = run({"del", "-i", "--backup", "in-use.nc"});
  CloseHandle(held);
  EXPECT_EQ(o.status, 1u);
  EXPECT_EQ(o.err.rfind("nseq: in-use.nc: ", 0), 0u) << o.err;
  EXPECT_NE(o.err.find("(the file is unchanged)\n"), std::string::npos);
  EXPECT_EQ(slurp("in-use.nc"), program);
  EXPECT_FALSE(exists("in-use.nc.bak"));

  EXPECT_TRUE(strays().empty());
  // A folder that cannot be written is not shown here: Wine runs as the
  // Unix user, and Windows itself ignores the read-only attribute of a
  // folder.
}

TEST_F(ToolExe, NamesInAnyLanguage) {
  const std::string folder = "\xE5\x8A\xA0\xE5\xB7\xA5"; // 加工
  ASSERT_TRUE(CreateDirectoryW(wide(folder).c_str(), nullptr));
  const std::string file = folder + "\\O1234.nc";
  spill(file, "N10 G00\r\nG01\r\n");
  Outcome o = run({"add", file});
  EXPECT_EQ(o.status, 0u) << o.err;
  EXPECT_EQ(o.out, "N1 G00\r\nN2 G01\r\n");
  o = run({"del", "-i", "--backup", file});
  EXPECT_EQ(o.status, 0u) << o.err;
  EXPECT_EQ(slurp(file), "G00\r\nG01\r\n");
  EXPECT_EQ(slurp(file + ".bak"), "N10 G00\r\nG01\r\n");
  // Messages name the file as given, in UTF-8.
  o = run({"check", folder + "\\\xE5\x8A\xA0.nc"});
  EXPECT_EQ(o.status, 1u);
  EXPECT_EQ(o.err, "nseq: " + folder +
                       "\\\xE5\x8A\xA0.nc: No such file or "
                       "directory\n");
  spill(folder + "\\jump.nc", "G00\r\nGOTO7\r\n");
  o = run({"check", folder + "\\jump.nc"});
  EXPECT_EQ(o.status, 1u);
  EXPECT_EQ(o.out, folder + "\\jump.nc:2: GOTO7: no block carries N7\n");
}

// No Windows shell expands wildcards; the tool does, sorted as a folder
// lists them, files only, and the long name decides (not the 8.3 one).
TEST_F(ToolExe, Wildcards) {
  CreateDirectoryW(L"progs", nullptr);
  CreateDirectoryW(L"progs\\O9.nc", nullptr);
  for (const char *name : {"O2.nc", "o10.nc", "O1.nc", "O1.ncbak", "P1.nc"})
    spill(std::string("progs\\") + name, "N10 G00\r\n");
  // Read-only files fail one by one, so the errors show the order.
  for (const char *name : {"O2.nc", "o10.nc", "O1.nc"})
    SetFileAttributesW(wide(std::string("progs\\") + name).c_str(),
                       FILE_ATTRIBUTE_READONLY);
  Outcome o = run({"add", "-i", "progs\\O*.nc"});
  EXPECT_EQ(o.status, 1u);
  const std::string why = ": the file is read-only; clear its read-only "
                          "attribute to rewrite it (the file is unchanged)\n";
  EXPECT_EQ(o.err, "nseq: progs\\O1.nc" + why + "nseq: progs\\o10.nc" + why +
                       "nseq: progs\\O2.nc" + why);
  for (const char *name : {"O2.nc", "o10.nc", "O1.nc"})
    SetFileAttributesW(wide(std::string("progs\\") + name).c_str(),
                       FILE_ATTRIBUTE_NORMAL);

  o = run({"del", "-i", "progs/?1*.nc"});
  EXPECT_EQ(o.status, 0u) << o.err;
  EXPECT_EQ(slurp("progs\\O1.nc"), "G00\r\n");
  EXPECT_EQ(slurp("progs\\o10.nc"), "G00\r\n");
  EXPECT_EQ(slurp("progs\\P1.nc"), "G00\r\n");
  EXPECT_EQ(slurp("progs\\O2.nc"), "N10 G00\r\n");
  EXPECT_EQ(slurp("progs\\O1.ncbak"), "N10 G00\r\n");

  // One match is one file, for check too.
  o = run({"check", "progs\\O2*"});
  EXPECT_EQ(o.status, 0u) << o.err;

  o = run({"add", "-i", "progs\\N*.nc", "progs\\O2.nc"});
  EXPECT_EQ(o.status, 1u);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "nseq: progs\\N*.nc: no file matches\n");
  EXPECT_EQ(slurp("progs\\O2.nc"), "N10 G00\r\n");

  // *.* is every file, with an extension or without.
  spill("progs\\O3", "N10 G00\r\n");
  o = run({"del", "-i", "progs\\*.*"});
  EXPECT_EQ(o.status, 0u) << o.err;
  EXPECT_EQ(slurp("progs\\O3"), "G00\r\n");
  EXPECT_EQ(slurp("progs\\O2.nc"), "G00\r\n");
}

TEST_F(ToolExe, CheckOverSeveralFiles) {
  CreateDirectoryW(L"progs", nullptr);
  spill("progs\\b.nc", "GOTO7\r\n");
  spill("progs\\a.nc", "N1 G00\r\nGOTO9\r\n");
  spill("progs\\c.nc", "N5 GOTO5\r\n");
  Outcome o = run({"check", "progs\\*.nc"});
  if (o.status == 2)
    GTEST_SKIP() << "check takes one FILE here: " << o.err;
  EXPECT_EQ(o.status, 1u) << o.err;
  const std::size_t a = o.out.find("progs\\a.nc:2: GOTO9: ");
  const std::size_t b = o.out.find("progs\\b.nc:1: GOTO7: ");
  EXPECT_NE(a, std::string::npos) << o.out;
  EXPECT_NE(b, std::string::npos) << o.out;
  EXPECT_LT(a, b) << o.out;
  EXPECT_EQ(o.out.find("c.nc"), std::string::npos) << o.out;
}

// Explorer starts nseq.exe with the paths of the files dropped on it, in
// a console of its own (CREATE_NEW_CONSOLE here): each is renumbered in
// place with a summary, an earlier backup is never replaced, and the
// window waits for a key (a byte of the piped input here).
TEST_F(ToolExe, FilesDroppedOnTheExe) {
  const std::string folder = narrow(folder_) + "\\";
  const std::string file = folder + "a b.nc";
  spill(file, "N10 G00\r\nG01\r\n");
  spill(file + ".bak", "an older backup");
  CreateDirectoryW(L"progs", nullptr);
  // Each drop keeps what the file held before it under the next free name.
  std::string before = slurp(file);
  for (const char *suffix : {".bak.1", ".bak.2"}) {
    SCOPED_TRACE(suffix);
    Outcome o =
        run({file, folder + "progs"}, "k", true, L"", CREATE_NEW_CONSOLE);
    EXPECT_EQ(o.status, 1u);
    EXPECT_EQ(slurp(file), "N1 G00\r\nN2 G01\r\n");
    EXPECT_EQ(slurp(file + suffix), before);
    EXPECT_NE(o.err.find(file +
                         ": 2 blocks numbered, 0 kept, 0 refused\n"
                         "  the original is kept as a b.nc" +
                         suffix + "\n"),
              std::string::npos)
        << o.err;
    EXPECT_NE(o.err.find("nseq: " + folder + "progs: Is a directory\n"),
              std::string::npos)
        << o.err;
    EXPECT_NE(o.err.find("Press any key"), std::string::npos) << o.err;
    EXPECT_EQ(o.unread, 0u); // the key
    before = slurp(file);
  }
  EXPECT_EQ(slurp(file + ".bak"), "an older backup");
  EXPECT_TRUE(strays().empty());
}

// Run from a console that it shares (cmd.exe's), the same without the
// wait; a plain FILE.bak when that name is free.
TEST_F(ToolExe, FilesNamedInAConsoleDoNotWait) {
  const std::string file = narrow(folder_) + "\\O1.nc";
  spill(file, "N10 G00\r\nGOTO10\r\n");
  Outcome o = run({"/c", narrow(programFolder()) + "nseq.exe", file}, "k", true,
                  cmdExe(), CREATE_NEW_CONSOLE);
  EXPECT_EQ(o.status, 0u) << o.err;
  EXPECT_EQ(slurp(file), "N10 G00\r\nN1 GOTO10\r\n");
  EXPECT_EQ(slurp(file + ".bak"), "N10 G00\r\nGOTO10\r\n");
  EXPECT_NE(o.err.find(file + ": 1 block numbered, 1 kept (N10), 0 refused\n"
                              "  the original is kept as O1.nc.bak\n"),
            std::string::npos)
      << o.err;
  EXPECT_EQ(o.err.find("Press any key"), std::string::npos) << o.err;
  EXPECT_EQ(o.unread, 1u);
}

// NSEQ_OPTIONS gives dropped files further options, and only options.
TEST_F(ToolExe, DroppedFilesTakeNseqOptions) {
  const std::string file = narrow(folder_) + "\\O2.nc";
  const std::string program = "G00\r\nG01\r\n";
  const struct {
    const char *options;
    DWORD status;
    std::string result, said;
  } cases[] = {
      {"  --step 10\t--width 3 ", 0, "N010 G00\r\nN020 G01\r\n",
       "(NSEQ_OPTIONS:   --step 10\t--width 3 )"},
      {"--stepp 10", 2, program,
       "nseq: NSEQ_OPTIONS=--stepp 10: unknown option '--stepp'\n"},
      {"del --step 2", 2, program,
       "nseq: NSEQ_OPTIONS=del --step 2: options only, not 'del'\n"},
      {"--diff", 2, program,
       "nseq: NSEQ_OPTIONS=--diff: --diff shows a change without making "
       "it; "
       "it cannot go with --in-place\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.options);
    spill(file, program);
    DeleteFileW(wide(file + ".bak").c_str());
    SetEnvironmentVariableW(L"NSEQ_OPTIONS", wide(c.options).c_str());
    Outcome o = run({file});
    SetEnvironmentVariableW(L"NSEQ_OPTIONS", nullptr);
    EXPECT_EQ(o.status, c.status) << o.err;
    EXPECT_EQ(slurp(file), c.result);
    EXPECT_NE(o.err.find(c.said), std::string::npos) << o.err;
  }
}

// A double click starts it with nothing, in a window of its own: it says
// how to use it and waits. From a console it is the usage error it was.
TEST_F(ToolExe, StartedWithNothing) {
  Outcome o = run({}, "k", true, L"", CREATE_NEW_CONSOLE);
  EXPECT_EQ(o.status, 2u);
  EXPECT_NE(o.err.find("Drag files onto nseq.exe"), std::string::npos) << o.err;
  EXPECT_EQ(o.unread, 0u);
  o = run({"/c", narrow(programFolder()) + "nseq.exe"}, "k", true, cmdExe(),
          CREATE_NEW_CONSOLE);
  EXPECT_EQ(o.status, 2u);
  EXPECT_EQ(o.err.rfind("nseq: missing operation", 0), 0u) << o.err;
  EXPECT_EQ(o.unread, 1u);
}

// The Send-to helper runs the drop, wherever the zip is unpacked: beside
// nseq.exe or in a folder below it. Without nseq.exe it says so.
TEST_F(ToolExe, SendToHelper) {
  const std::wstring cmd = cmdExe();
  const std::wstring helper = programFolder() + L"nseq-sendto.cmd";
  for (const wchar_t *made : {L"unpacked", L"unpacked\\examples", L"alone"})
    ASSERT_TRUE(CreateDirectoryW(made, nullptr));
  ASSERT_TRUE(CopyFileW((programFolder() + L"nseq.exe").c_str(),
                        L"unpacked\\nseq.exe", FALSE));
  const std::string folder = narrow(folder_) + "\\";
  const std::string file = folder + "a b.nc";
  for (const char *place : {"unpacked\\", "unpacked\\examples\\"}) {
    SCOPED_TRACE(place);
    const std::string copy = folder + place + "nseq-sendto.cmd";
    ASSERT_TRUE(CopyFileW(helper.c_str(), wide(copy).c_str(), FALSE));
    spill(file, "N10 G00\r\nG01\r\n");
    spill(file + ".bak", "an older backup");
    DeleteFileW(wide(file + ".bak.1").c_str());
    Outcome o = run({"/c", copy, file}, "\r\n", false, cmd);
    EXPECT_EQ(o.status, 0u) << o.out << o.err;
    EXPECT_EQ(slurp(file), "N1 G00\r\nN2 G01\r\n") << o.out << o.err;
    EXPECT_EQ(slurp(file + ".bak"), "an older backup");
    EXPECT_EQ(slurp(file + ".bak.1"), "N10 G00\r\nG01\r\n");
    EXPECT_NE(o.err.find("the original is kept as a b.nc.bak.1\n"),
              std::string::npos)
        << o.err;

    spill("locked.nc", "G00\r\n");
    SetFileAttributesW(L"locked.nc", FILE_ATTRIBUTE_READONLY);
    o = run({"/c", copy, folder + "locked.nc"}, "\r\n", false, cmd);
    SetFileAttributesW(L"locked.nc", FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(o.status, 1u);
    EXPECT_EQ(slurp("locked.nc"), "G00\r\n");
    EXPECT_NE(o.err.find("locked.nc: the file is read-only"), std::string::npos)
        << o.err;
  }

  const std::string alone = folder + "alone\\nseq-sendto.cmd";
  ASSERT_TRUE(CopyFileW(helper.c_str(), wide(alone).c_str(), FALSE));
  spill(file, "N10 G00\r\n");
  Outcome o = run({"/c", alone, file}, "\r\n", false, cmd);
  EXPECT_EQ(o.status, 1u);
  EXPECT_NE(o.out.find("nseq.exe is not in the folder of this file"),
            std::string::npos)
      << o.out;
  EXPECT_EQ(slurp(file), "N10 G00\r\n");
}

// "/?" is the help, as with every Windows command; a folder named as FILE
// is one.
TEST_F(ToolExe, HelpAndFolders) {
  const std::string help = run({"--help"}).out;
  ASSERT_NE(help.find("usage: nseq add"), std::string::npos);
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"/?"}, {"add", "/?"}}) {
    Outcome o = run(args);
    EXPECT_EQ(o.status, 0u) << args.back();
    EXPECT_EQ(o.out, help);
  }
  CreateDirectoryW(L"progs", nullptr);
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"add", "progs"},
        {"check", "progs"},
        {"add", "-i", "progs"},
        {"del", "--diff", "progs\\"}}) {
    SCOPED_TRACE(args.front() + " " + args[1]);
    Outcome o = run(args);
    EXPECT_EQ(o.status, 1u);
    EXPECT_EQ(o.err, "nseq: " + args.back() + ": Is a directory\n");
  }
}

// Explorer's Properties show the project's version, the one that
// --version prints, for the tool and the DLL.
TEST_F(ToolExe, VersionResource) {
  const std::string said = run({"--version"}).out;
  ASSERT_EQ(said.rfind("nseq ", 0), 0u) << said;
  const std::string version = said.substr(5, said.find_first_of("\r\n") - 5);
  unsigned major = 0, minor = 0, patch = 0;
  ASSERT_EQ(std::sscanf(version.c_str(), "%u.%u.%u", &major, &minor, &patch), 3)
      << version;
  for (const wchar_t *name : {L"nseq.exe", L"nseq.dll"}) {
    SCOPED_TRACE(narrow(name));
    const std::wstring path = programFolder() + name;
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_NE(size, 0u);
    std::vector<char> data(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, data.data()));
    for (const wchar_t *field : {L"FileVersion", L"ProductVersion"}) {
      void *value = nullptr;
      UINT length = 0;
      const std::wstring key =
          std::wstring(L"\\StringFileInfo\\040904B0\\") + field;
      ASSERT_TRUE(VerQueryValueW(data.data(), key.c_str(), &value, &length));
      EXPECT_EQ(narrow(static_cast<const wchar_t *>(value)), version);
    }
    void *value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", &value, &length));
    const auto *fixed = static_cast<const VS_FIXEDFILEINFO *>(value);
    EXPECT_EQ(fixed->dwFileVersionMS, major << 16 | minor);
    EXPECT_EQ(fixed->dwFileVersionLS, patch << 16);
    EXPECT_EQ(fixed->dwProductVersionMS, major << 16 | minor);
    EXPECT_EQ(fixed->dwProductVersionLS, patch << 16);
  }
}

TEST_F(ToolExe, ExitStatusesAndUsage) {
  Outcome o = run({"frobnicate"});
  EXPECT_EQ(o.status, 2u);
  EXPECT_EQ(o.err.rfind("nseq: unknown operation 'frobnicate'", 0), 0u);
  o = run({"add", "--backup", "x.nc"});
  EXPECT_EQ(o.status, 2u);
  o = run({"--version"});
  EXPECT_EQ(o.status, 0u);
  EXPECT_EQ(o.out.rfind("nseq ", 0), 0u);
}

} // namespace
