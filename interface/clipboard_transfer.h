// Moving text between the clipboard, memory and the clip file, and the
// saved text that a run puts back on the clipboard when it ends.
#ifndef NSEQ_INTERFACE_CLIPBOARD_TRANSFER_H
#define NSEQ_INTERFACE_CLIPBOARD_TRANSFER_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace nseq {

// Writes the clipboard's text byte for byte into the clip file at `path`
// and then empties the clipboard. False when the file could not be made
// or fully written: the clipboard then keeps its text and no clip file is
// left behind. A clipboard without text gives an empty clip file. The
// count of bytes written goes to `bytes` when given.
bool CBtoFile(const std::string &path, std::uint64_t *bytes = nullptr);

// Saves the clipboard's text for the next run's put-back and empties the
// clipboard. Returns 0, or 3 (with its message) when memory runs out.
int saveClipboardText();

// Places `size` bytes of `st` on the clipboard as its only content.
// Returns 0, or 3 when the clipboard did not take it.
int bufftocb(const char *st, std::size_t size);

// Puts a saved text back on the clipboard and releases it. A text the
// clipboard does not take stays saved for the next run.
void putBack();

// Writes a message of the run to standard output.
void writeMessage(const char *text, std::size_t size);

} // namespace nseq

#endif
