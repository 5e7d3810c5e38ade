// Windows: UTF-16 arguments and file names (the wide API), binary standard
// streams, wildcards expanded here since no Windows shell does it, and a
// rewrite that ends in MoveFileEx with write-through.
#include "platform/tool_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

// After windows.h, which it needs.
#include <shellapi.h>

#include "platform/file_io.h"

namespace nseq {
namespace toolfiles {

namespace {

std::wstring wide(const std::string &text) {
  if (text.empty())
    return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(),
                              static_cast<int>(text.size()), nullptr, 0);
  std::wstring result(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0)
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                        &result[0], n);
  return result;
}

std::string utf8(const wchar_t *text, std::size_t size) {
  if (size == 0)
    return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), nullptr,
                              0, nullptr, nullptr);
  std::string result(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0)
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), &result[0], n,
                        nullptr, nullptr);
  return result;
}

// The errno value that words a Windows error as the C runtime would.
int errnoOf(DWORD code) {
  switch (code) {
  case ERROR_FILE_NOT_FOUND:
  case ERROR_PATH_NOT_FOUND:
  case ERROR_INVALID_NAME:
  case ERROR_BAD_NETPATH:
  case ERROR_INVALID_DRIVE:
    return ENOENT;
  case ERROR_ACCESS_DENIED:
  case ERROR_SHARING_VIOLATION:
  case ERROR_LOCK_VIOLATION:
  case ERROR_WRITE_PROTECT:
    return EACCES;
  case ERROR_FILE_EXISTS:
  case ERROR_ALREADY_EXISTS:
    return EEXIST;
  case ERROR_DISK_FULL:
  case ERROR_HANDLE_DISK_FULL:
    return ENOSPC;
  case ERROR_NOT_ENOUGH_MEMORY:
  case ERROR_OUTOFMEMORY:
    return ENOMEM;
  case ERROR_NOT_SAME_DEVICE:
    return EXDEV;
  case ERROR_DIRECTORY:
    return ENOTDIR;
  default:
    return EIO;
  }
}

int lastError() { return errnoOf(GetLastError()); }
int lastErrno() { return errno ? errno : EIO; }

HANDLE handleOf(std::FILE *file) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
}

// The temporary file being written, for the console handler. Opened with
// FILE_SHARE_DELETE, so the handler can delete it while it is open.
CRITICAL_SECTION pendingLock;
std::wstring *pendingPath = nullptr;

void setPending(const std::wstring &path) {
  static bool ready = [] {
    InitializeCriticalSection(&pendingLock);
    return true;
  }();
  (void)ready;
  EnterCriticalSection(&pendingLock);
  delete pendingPath;
  pendingPath = new std::wstring(path);
  LeaveCriticalSection(&pendingLock);
}

// A kept copy of the original is the pending name with this ending.
const wchar_t copyEnding[] = L".orig";

BOOL WINAPI removePendingOnBreak(DWORD) {
  if (pendingPath) {
    EnterCriticalSection(&pendingLock);
    if (pendingPath) {
      DeleteFileW(pendingPath->c_str());
      DeleteFileW((*pendingPath + copyEnding).c_str());
    }
    LeaveCriticalSection(&pendingLock);
  }
  return FALSE; // the default handler then ends the process
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

// A Windows wildcard over one name, in any letter case: * any run, ? one
// character (a UTF-8 sequence counts as one).
bool matches(const char *pattern, const char *name) {
  const char *starPattern = nullptr, *starName = nullptr;
  auto next = [](const char *p) {
    ++p;
    while ((static_cast<unsigned char>(*p) & 0xC0) == 0x80)
      ++p;
    return p;
  };
  while (*name) {
    if (*pattern == '*') {
      starPattern = ++pattern;
      starName = name;
    } else if (*pattern == '?') {
      ++pattern;
      name = next(name);
    } else if (*pattern && lowerAscii(*pattern) == lowerAscii(*name)) {
      ++pattern;
      ++name;
    } else if (starPattern) {
      pattern = starPattern;
      name = starName = next(starName);
    } else {
      return false;
    }
  }
  while (*pattern == '*')
    ++pattern;
  return *pattern == '\0';
}

// Names in the order a Windows user sees in a folder: letter case aside
// first, then as bytes.
bool listedBefore(const std::string &a, const std::string &b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    char x = lowerAscii(a[i]), y = lowerAscii(b[i]);
    if (x != y)
      return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  }
  if (a.size() != b.size())
    return a.size() < b.size();
  return a < b;
}

// The files (not folders) that a pattern with * or ? in its last component
// names, sorted, each as the folder part of the pattern plus the name.
bool expand(const std::string &pattern, std::vector<std::string> &found) {
  const std::string folder = folderOf(pattern);
  std::string last = pattern.substr(folder.size());
  // As everywhere on Windows, *.* names every file, with a dot or not.
  if (last == "*.*")
    last = "*";
  std::vector<std::string> names;
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW(wide(pattern).c_str(), &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        continue;
      std::string name = utf8(entry.cFileName, wcslen(entry.cFileName));
      // The search matches short 8.3 names too ("*.nc" finding
      // "x.ncbak" through "X~1.NCB"); only the name itself counts.
      if (matches(last.c_str(), name.c_str()))
        names.push_back(name);
    } while (FindNextFileW(search, &entry));
    FindClose(search);
  }
  std::sort(names.begin(), names.end(), listedBefore);
  for (const std::string &name : names)
    found.push_back(folder + name);
  return !names.empty();
}

UINT consoleCodePage = 0;

extern "C" void restoreConsoleCodePage() {
  SetConsoleOutputCP(consoleCodePage);
}

// Messages name files in UTF-8: a console shows them so while the tool
// runs, and gets its code page back when it ends.
void consoleInUtf8() {
  DWORD mode;
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (err == INVALID_HANDLE_VALUE || !GetConsoleMode(err, &mode))
    return;
  consoleCodePage = GetConsoleOutputCP();
  if (consoleCodePage != 0 && consoleCodePage != CP_UTF8 &&
      SetConsoleOutputCP(CP_UTF8))
    std::atexit(restoreConsoleCodePage);
}

} // namespace

bool toolArguments(int, char **, std::vector<std::string> &args,
                   std::string &error) {
  // Typed at a console, input stays text: Ctrl+Z then ends it.
  DWORD mode;
  if (!GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode)) {
    _setmode(_fileno(stdin), _O_BINARY);
    fileio::useLargeBlocks(stdin); // before anything reads it
  }
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  consoleInUtf8();
  int count = 0;
  wchar_t **wargs = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wargs) {
    error = "cannot read the command line";
    return false;
  }
  args.clear();
  bool options = true;
  for (int i = 0; i < count; ++i) {
    std::string arg = utf8(wargs[i], wcslen(wargs[i]));
    const std::string last = arg.substr(folderOf(arg).size());
    const bool file = i > 0 && (!options || arg.empty() || arg[0] != '-');
    if (arg == "--")
      options = false;
    if (arg == "/?" && options && i > 0) {
      args.push_back("--help");
      continue;
    }
    if (file && last.find_first_of("*?") != std::string::npos) {
      if (!expand(arg, args)) {
        error = arg + ": no file matches";
        LocalFree(wargs);
        return false;
      }
      continue;
    }
    args.push_back(arg);
  }
  LocalFree(wargs);
  return true;
}

std::FILE *openForReading(const std::string &path, int &error) {
  errno = 0;
  const std::wstring name = wide(path);
  std::FILE *file = _wfopen(name.c_str(), L"rb");
  if (!file) {
    error = lastErrno();
    // The C runtime words a folder as "Permission denied".
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (error == EACCES && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY))
      error = EISDIR;
  } else {
    fileio::useLargeBlocks(file);
  }
  return file;
}

bool isRewindable(std::FILE *file) {
  HANDLE handle = handleOf(file);
  return handle != INVALID_HANDLE_VALUE &&
         GetFileType(handle) == FILE_TYPE_DISK;
}

void widenPipe(std::FILE *) {
  // An anonymous pipe's buffer is set when it is made, by its maker.
}

bool isRegularFile(std::FILE *file, bool &regular, int &error) {
  HANDLE handle = handleOf(file);
  BY_HANDLE_FILE_INFORMATION info;
  if (handle == INVALID_HANDLE_VALUE) {
    error = EBADF;
    return false;
  }
  regular = GetFileType(handle) == FILE_TYPE_DISK &&
            GetFileInformationByHandle(handle, &info) &&
            !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  return true;
}

bool fileSize(std::FILE *file, std::uint64_t &size) {
  LARGE_INTEGER bytes;
  HANDLE handle = handleOf(file);
  if (handle == INVALID_HANDLE_VALUE || !GetFileSizeEx(handle, &bytes) ||
      bytes.QuadPart < 0)
    return false;
  size = static_cast<std::uint64_t>(bytes.QuadPart);
  return true;
}

bool tell(std::FILE *file, std::uint64_t &offset, int &error) {
  errno = 0;
  long long at = _ftelli64(file);
  if (at < 0) {
    error = lastErrno();
    return false;
  }
  offset = static_cast<std::uint64_t>(at);
  return true;
}

bool seekTo(std::FILE *file, std::uint64_t offset, int &error) {
  errno = 0;
  if (_fseeki64(file, static_cast<long long>(offset), SEEK_SET) != 0) {
    error = lastErrno();
    return false;
  }
  return true;
}

std::FILE *anonymousTemporary(int &error) {
  // Not tmpfile(): the C runtime makes it in the root of the drive, which
  // a user may not write to. The user's temporary folder instead, deleted
  // when closed.
  wchar_t folder[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, folder);
  if (n == 0 || n > MAX_PATH || !GetTempFileNameW(folder, L"nsq", 0, name)) {
    error = lastError();
    return nullptr;
  }
  HANDLE handle = CreateFileW(
      name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
      FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = lastError();
    DeleteFileW(name);
    return nullptr;
  }
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
  std::FILE *file = fd >= 0 ? _fdopen(fd, "w+b") : nullptr;
  if (!file) {
    error = EIO;
    if (fd >= 0)
      _close(fd);
    else
      CloseHandle(handle);
  }
  return file;
}

bool resolveForRewrite(const std::string &path, std::string &target,
                       int &error) {
  target = path;
  const std::wstring name = wide(path);
  DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return true;
  // A symbolic link: the file it names, so that the link stays a link.
  HANDLE file = CreateFileW(
      name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = lastError();
    return false;
  }
  std::wstring real(32768, L'\0');
  DWORD n = GetFinalPathNameByHandleW(file, &real[0],
                                      static_cast<DWORD>(real.size()), 0);
  CloseHandle(file);
  if (n == 0 || n >= real.size()) {
    error = lastError();
    return false;
  }
  target = utf8(real.data(), n);
  return true;
}

bool hasReadOnlyAttribute(const std::string &path) {
  DWORD attributes = GetFileAttributesW(wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_READONLY);
}

std::string folderOf(const std::string &path) {
  std::size_t slash = path.find_last_of("\\/");
  if (slash != std::string::npos)
    return path.substr(0, slash + 1);
  // "C:name" is a name in the working folder of drive C.
  if (path.size() >= 2 && path[1] == ':')
    return path.substr(0, 2);
  return "";
}

std::FILE *createTemporaryBeside(const std::string &beside, std::string &path,
                                 int &error) {
  const std::string folder = folderOf(beside);
  const std::string base = beside.substr(folder.size());
  // Keeps the name within the 255 UTF-16 units of a component for a base
  // of any length.
  std::wstring stem = wide(folder + "." + base.substr(0, 200) + ".nseq-");
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::wstring name;
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    wchar_t suffix[16];
    unsigned value =
        (GetTickCount() ^ (GetCurrentProcessId() << 12)) + attempt * 7919u;
    for (int i = 0; i < 6; ++i, value /= 36) {
      unsigned digit = value % 36;
      suffix[i] =
          static_cast<wchar_t>(digit < 10 ? L'0' + digit : L'a' + digit - 10);
    }
    suffix[6] = L'\0';
    name = stem + suffix;
    handle = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS)
      break;
  }
  if (handle == INVALID_HANDLE_VALUE) {
    error = lastError();
    return nullptr;
  }
  setPending(name);
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
  std::FILE *file = fd >= 0 ? _fdopen(fd, "wb") : nullptr;
  if (!file) {
    error = EIO;
    if (fd >= 0)
      _close(fd);
    else
      CloseHandle(handle);
    DeleteFileW(name.c_str());
    forgetPending();
    return nullptr;
  }
  path = utf8(name.data(), name.size());
  return file;
}

void forgetPending() {
  if (!pendingPath)
    return;
  EnterCriticalSection(&pendingLock);
  delete pendingPath;
  pendingPath = nullptr;
  LeaveCriticalSection(&pendingLock);
}

bool finishTemporary(std::FILE *temp, std::FILE *original,
                     const std::string &tempPath, int &error) {
  errno = 0;
  if (std::fflush(temp) != 0) {
    error = lastErrno();
    std::fclose(temp);
    return false;
  }
  if (!FlushFileBuffers(handleOf(temp))) {
    error = lastError();
    std::fclose(temp);
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileInformationByHandle(handleOf(original), &info);
  errno = 0;
  if (std::fclose(temp) != 0) {
    error = lastErrno();
    return false;
  }
  // The original's attributes (archive, hidden, ...) go with its content.
  if (known) {
    DWORD keep = info.dwFileAttributes &
                 (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    SetFileAttributesW(wide(tempPath).c_str(),
                       keep ? keep : FILE_ATTRIBUTE_NORMAL);
  }
  return true;
}

bool keepCopy(const std::string &path, const std::string &temp,
              std::string &copy, int &error) {
  const std::wstring from = wide(path), to = wide(temp) + copyEnding;
  copy = temp + ".orig";
  // A copy, not a second name: while another program holds the file open
  // a second name could not be removed again after a failure.
  if (!CopyFileW(from.c_str(), to.c_str(), TRUE)) {
    error = lastError();
    return false;
  }
  return true;
}

bool replaceFile(const std::string &from, const std::string &to, int &error) {
  if (!MoveFileExW(wide(from).c_str(), wide(to).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = lastError();
    return false;
  }
  return true;
}

bool moveUnlessTaken(const std::string &from, const std::string &to,
                     int &error) {
  if (!MoveFileExW(wide(from).c_str(), wide(to).c_str(),
                   MOVEFILE_WRITE_THROUGH)) {
    error = lastError();
    return false;
  }
  return true;
}

void removeFile(const std::string &path) { DeleteFileW(wide(path).c_str()); }

void removeTemporaryOnSignals() {
  SetConsoleCtrlHandler(removePendingOnBreak, TRUE);
}

} // namespace toolfiles
} // namespace nseq
