// The POSIX side of the platform seam: an in-process clipboard, and the
// folder $HOME/.nseq/drive_c standing for the root of drive C:.
#include "platform/platform.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct StandInClipboard {
  std::string text;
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
  b.text.clear();
  b.text.shrink_to_fit();
  b.holdsText = false;
}

bool Clipboard::placeText(const char *text, std::size_t size) {
  StandInClipboard &b = board();
  try {
    b.text.assign(text, size);
  } catch (const std::bad_alloc &) {
    return false;
  }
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
