#include "interface/clipboard_transfer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "interface/alloc_hook.h"
#include "platform/file_io.h"
#include "platform/platform.h"

namespace nseq {

namespace {

// The text that cbtobuff saved; flagT is 1 exactly while cbstr holds one.
char *cbstr = nullptr;
std::size_t cbstrSize = 0;
int flagT = 0;

// "Memory cannot be allocated", in Shift-JIS.
const char noMemoryMessage[] = "\x83\x81\x83\x82\x83\x8a\x82\xaa\x8a\x6d"
                               "\x95\xdb\x82\xc5\x82\xab\x82\xdc\x82\xb9"
                               "\x82\xf1\n";

} // namespace

void writeMessage(const char *text, std::size_t size) {
  std::fwrite(text, 1, size, stdout);
  std::fflush(stdout);
}

bool CBtoFile(const std::string &path, std::uint64_t *bytes) {
  std::FILE *file = std::fopen(path.c_str(), "wb");
  if (!file)
    return false;
  fileio::useLargeBlocks(file); // the text in one write
  platform::Clipboard clipboard;
  const char *text;
  std::size_t size;
  bool haveText = clipboard.lockText(text, size);
  bool written = true;
  if (haveText) {
    written = std::fwrite(text, 1, size, file) == size;
    clipboard.unlockText();
  }
  written = std::fclose(file) == 0 && written;
  if (!written) {
    std::remove(path.c_str());
    return false;
  }
  if (haveText)
    clipboard.empty();
  if (bytes)
    *bytes = haveText ? size : 0;
  return true;
}

int saveClipboardText() {
  platform::Clipboard clipboard;
  const char *text;
  std::size_t size;
  if (!clipboard.lockText(text, size))
    return 0;
  char *copy = static_cast<char *>(allocateBytes(size + 1));
  if (!copy) {
    clipboard.unlockText();
    writeMessage(noMemoryMessage, sizeof noMemoryMessage - 1);
    return 3;
  }
  std::memcpy(copy, text, size);
  copy[size] = '\0';
  clipboard.unlockText();
  clipboard.empty();
  std::free(cbstr);
  cbstr = copy;
  cbstrSize = size;
  flagT = 1;
  return 0;
}

int bufftocb(const char *st, std::size_t size) {
  platform::Clipboard clipboard;
  clipboard.empty();
  return clipboard.placeText(st, size) ? 0 : 3;
}

void putBack() {
  // A text the clipboard did not take (out of memory) stays saved, for the
  // next run to put back, rather than being lost.
  if (flagT && bufftocb(cbstr, cbstrSize) != 0)
    return;
  std::free(cbstr);
  cbstr = nullptr;
  cbstrSize = 0;
  flagT = 0;
}

} // namespace nseq
