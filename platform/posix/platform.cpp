// The POSIX side of the platform seam: an in-process clipboard, and the
// folder $HOME/.nseq/drive_c standing for the root of drive C:.
#include "platform/platform.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The stand-in's text and a NUL after it, in one block. A large text has a
// mapping of its own, aligned to 2 MiB and offered transparent huge pages:
// a 47 MB program then costs a page fault per 2 MiB, not per 4 KiB.
class TextStore {
public:
  TextStore() = default;
  TextStore(const TextStore &) = delete;
  TextStore &operator=(const TextStore &) = delete;
  ~TextStore() { release(); }

  // False when there is no memory for it; the store is then empty.
  bool assign(const char *text, std::size_t size) {
    std::size_t mapped = 0;
    char *block = size + 1 >= hugePage ? map(size + 1, mapped)
                                       : new (std::nothrow) char[size + 1];
    if (block) {
      std::memcpy(block, text, size); // `text` may be the old block
      block[size] = '\0';
    }
    release();
    if (!block)
      return false;
    data_ = block;
    size_ = size;
    mapped_ = mapped;
    return true;
  }
  void release() {
    if (mapped_ != 0)
      munmap(data_, mapped_);
    else
      delete[] data_;
    data_ = nullptr;
    size_ = 0;
    mapped_ = 0;
  }
  const char *data() const { return data_; }
  std::size_t size() const { return size_; }

private:
  static constexpr std::size_t hugePage = std::size_t(1) << 21;

  // `bytes` in a mapping of `length` bytes aligned to a huge page.
  static char *map(std::size_t bytes, std::size_t &length) {
    length = (bytes + hugePage - 1) & ~(hugePage - 1);
    if (length < bytes || length + hugePage < length)
      return nullptr;
    // Mapped a huge page longer, then cut down to the aligned part.
    void *raw = mmap(nullptr, length + hugePage, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
      return nullptr;
    char *base = static_cast<char *>(raw);
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(base);
    char *aligned = base + ((hugePage - at % hugePage) % hugePage);
    if (aligned != base)
      munmap(base, static_cast<std::size_t>(aligned - base));
    char *end = aligned + length;
    if (end != base + length + hugePage)
      munmap(end, static_cast<std::size_t>(base + length + hugePage - end));
#ifdef MADV_HUGEPAGE
    madvise(aligned, length, MADV_HUGEPAGE); // a hint: refused, small pages
#endif
    return aligned;
  }

  char *data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t mapped_ = 0; // the mapping's length; 0: from new[]
};

struct StandInClipboard {
  TextStore text;
  bool holdsText = false;
};

StandInClipboard &board() {
  static StandInClipboard instance;
  return instance;
}

std::string homeFolder() {
  const char *home = std::getenv("HOME");
  if (home && *home)
    return home;
  if (const passwd *entry = getpwuid(getuid()))
    if (entry->pw_dir)
      return entry->pw_dir;
  return ".";
}

// Created per user and private: the work files must not sit in a folder
// that other users can write to.
std::string driveC() {
  std::string folder = homeFolder() + "/.nseq";
  mkdir(folder.c_str(), 0700);
  folder += "/drive_c";
  mkdir(folder.c_str(), 0700);
  return folder;
}

} // namespace

namespace nseq {
namespace platform {

Clipboard::Clipboard() : open_(true) {}
// The stand-in needs no closing; the flag mirrors the system clipboard's.
Clipboard::~Clipboard() { open_ = false; }

// The text stays NUL-terminated and in place until the clipboard next
// changes: nseq_clipboard_text hands it out as it is.
bool Clipboard::lockText(const char *&text, std::size_t &size) {
  StandInClipboard &b = board();
  if (!b.holdsText)
    return false;
  text = b.text.data();
  size = b.text.size();
  locked_ = &b;
  return true;
}

void Clipboard::unlockText() { locked_ = nullptr; }

void Clipboard::empty() {
  StandInClipboard &b = board();
  b.text.release();
  b.holdsText = false;
}

bool Clipboard::placeText(const char *text, std::size_t size) {
  StandInClipboard &b = board();
  b.holdsText = false;
  if (!b.text.assign(text, size))
    return false;
  b.holdsText = true;
  return true;
}

std::string workFilePath(WorkFile file) {
  return driveC() + (file == WorkFile::clip ? "/nClip_tmp" : "/NTreat_tmp");
}

std::string hostPath(const char *path) {
  if ((path[0] == 'c' || path[0] == 'C') && path[1] == ':' &&
      (path[2] == '\\' || path[2] == '/')) {
    std::string mapped = driveC() + "/" + (path + 3);
    for (std::size_t i = mapped.size() - std::strlen(path + 3);
         i < mapped.size(); ++i)
      if (mapped[i] == '\\')
        mapped[i] = '/';
    return mapped;
  }
  return path;
}

} // namespace platform
} // namespace nseq
