// The seam between the run and the operating system: the clipboard and
// where the two work files live (file_io.h has the file side). One
// implementation file per platform is chosen by the build.
#ifndef NSEQ_PLATFORM_PLATFORM_H
#define NSEQ_PLATFORM_PLATFORM_H

#include <cstddef>
#include <string>

namespace nseq {
namespace platform {

// The clipboard, held open from construction to destruction.
class Clipboard {
public:
  Clipboard();
  ~Clipboard();
  Clipboard(const Clipboard &) = delete;
  Clipboard &operator=(const Clipboard &) = delete;

  // Locks the clipboard's text: every byte before its first NUL (never
  // past its block). False when there is no text. unlockText() ends it.
  bool lockText(const char *&text, std::size_t &size);
  void unlockText();
  // Removes every format from the clipboard.
  void empty();
  // Places a copy of the text as the clipboard's text; false when the
  // clipboard did not take it (nothing is then left allocated).
  bool placeText(const char *text, std::size_t size);

private:
  bool open_ = false;
  void *locked_ = nullptr;
};

enum class WorkFile { clip, result };

// The path of a work file as the C runtime opens it. Throws std::bad_alloc.
std::string workFilePath(WorkFile file);

// The path that RM deletes for a path a host gives. Throws std::bad_alloc.
std::string hostPath(const char *path);

} // namespace platform
} // namespace nseq

#endif
