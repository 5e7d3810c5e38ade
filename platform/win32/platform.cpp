// The Windows side of the platform seam: the system clipboard (USER32 and
// KERNEL32 global memory) and the fixed work files in the root of drive C:.
#include "platform/platform.h"

#include <cstring>
#include <windows.h>

namespace nseq {
namespace platform {

Clipboard::Clipboard() : open_(OpenClipboard(nullptr) != 0) {}

Clipboard::~Clipboard() {
  unlockText();
  if (open_)
    CloseClipboard();
}

bool Clipboard::lockText(const char *&text, std::size_t &size) {
  if (!open_)
    return false;
  HANDLE handle = GetClipboardData(CF_TEXT);
  if (!handle)
    return false;
  auto *bytes = static_cast<const char *>(GlobalLock(handle));
  if (!bytes)
    return false;
  // The text ends at its NUL, and never past the block.
  SIZE_T blockSize = GlobalSize(handle);
  const void *nul = std::memchr(bytes, '\0', blockSize);
  size = nul ? static_cast<std::size_t>(static_cast<const char *>(nul) - bytes)
             : static_cast<std::size_t>(blockSize);
  text = bytes;
  locked_ = handle;
  return true;
}

void Clipboard::unlockText() {
  if (locked_) {
    GlobalUnlock(static_cast<HANDLE>(locked_));
    locked_ = nullptr;
  }
}

void Clipboard::empty() {
  if (open_)
    EmptyClipboard();
}

bool Clipboard::placeText(const char *text, std::size_t size) {
  if (!open_)
    return false;
  HGLOBAL block =
      GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_DDESHARE, size + 1);
  if (!block)
    return false;
  auto *bytes = static_cast<char *>(GlobalLock(block));
  if (!bytes) {
    GlobalFree(block);
    return false;
  }
  std::memcpy(bytes, text, size);
  bytes[size] = '\0';
  GlobalUnlock(block);
  // Once taken, the block belongs to the clipboard; a block it refused is
  // still ours to free.
  if (!SetClipboardData(CF_TEXT, block)) {
    GlobalFree(block);
    return false;
  }
  return true;
}

std::string workFilePath(WorkFile file) {
  return file == WorkFile::clip ? "c:\\nClip_tmp" : "c:\\NTreat_tmp";
}

std::string hostPath(const char *path) { return path; }

} // namespace platform
} // namespace nseq
