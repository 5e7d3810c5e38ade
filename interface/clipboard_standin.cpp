// The exports that place and read the text of the stand-in clipboard,
// over the platform's clipboard (built where the stand-in is the one).
#include "interface/clipboard_standin.h"

#include <cstring>

#include "platform/platform.h"

extern "C" {

int nseq_clipboard_put(const char *text) {
  try {
    nseq::platform::Clipboard clipboard;
    // The stand-in's new text replaces the old one only once copied, so
    // that `text` may be the clipboard's own (nseq_clipboard_text()).
    if (!text) {
      clipboard.empty();
      return 0;
    }
    if (!clipboard.placeText(text, std::strlen(text))) {
      clipboard.empty();
      return 3;
    }
    return 0;
  } catch (...) {
    return 3;
  }
}

const char *nseq_clipboard_text(void) {
  // The stand-in's locked text is its own NUL-terminated store, which stays
  // in place until the clipboard next changes.
  try {
    nseq::platform::Clipboard clipboard;
    const char *text;
    std::size_t size;
    if (!clipboard.lockText(text, size))
      return nullptr;
    clipboard.unlockText();
    return text;
  } catch (...) {
    return nullptr;
  }
}

} // extern "C"
