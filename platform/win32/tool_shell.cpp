// Windows: Explorer starts a console program with the files dropped on it
// in a console window of its own, which closes the moment it ends.
#include "platform/tool_shell.h"

#include <windows.h>

namespace nseq {
namespace toolshell {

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

} // namespace

bool takesDroppedFiles() { return true; }

bool ownsItsConsole() {
  // A console shared with cmd.exe or PowerShell lists them too.
  DWORD ids[2];
  return GetConsoleProcessList(ids, 2) == 1;
}

void waitForKey() {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  if (in == nullptr || in == INVALID_HANDLE_VALUE)
    return;
  DWORD mode = 0, got = 0;
  if (GetConsoleMode(in, &mode)) {
    // Keys pressed while the files were done do not count.
    FlushConsoleInputBuffer(in);
    INPUT_RECORD record;
    while (ReadConsoleInputW(in, &record, 1, &got) && got == 1)
      if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown)
        return;
    return;
  }
  char byte;
  ReadFile(in, &byte, 1, &got, nullptr);
}

std::string environmentVariable(const char *name) {
  const std::wstring key = wide(name);
  DWORD n = GetEnvironmentVariableW(key.c_str(), nullptr, 0);
  if (n == 0)
    return std::string();
  std::wstring value(n, L'\0');
  n = GetEnvironmentVariableW(key.c_str(), &value[0], n);
  if (n == 0 || n >= value.size())
    return std::string();
  int size = WideCharToMultiByte(CP_UTF8, 0, value.data(), static_cast<int>(n),
                                 nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0)
    WideCharToMultiByte(CP_UTF8, 0, value.data(), static_cast<int>(n),
                        &result[0], size, nullptr, nullptr);
  return result;
}

bool pathExists(const std::string &path) {
  return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void keepHeapForPasses() {}

} // namespace toolshell
} // namespace nseq
