// Byte streams and the text-mode conversions of the work files, done here
// rather than by the C runtime so every platform reads and writes the same
// bytes: CR LF reads as a line feed, any other CR stays, the byte 0x1A ends
// the text, and every line feed written can become CR LF.
#ifndef NSEQ_INTERFACE_RUN_TEXTIO_H
#define NSEQ_INTERFACE_RUN_TEXTIO_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "rules/compiler.h"
#include "rules/line_rule.h"

namespace nseq {

class ByteSource {
public:
  virtual ~ByteSource() = default;
  // Up to `capacity` bytes into `buffer`; 0 at the end or on an error.
  virtual std::size_t read(char *buffer, std::size_t capacity) = 0;
  virtual bool failed() const = 0;
};

// A byte source that can also be read at any offset, by several threads at
// once (the sequential read() stays with one thread).
class PositionalSource : public ByteSource {
public:
  // Up to `size` bytes from `offset` into `buffer`, fewer only at the end;
  // false on an error.
  virtual bool readAt(std::uint64_t offset, char *buffer, std::size_t size,
                      std::size_t &got) = 0;
};

class ByteOutput {
public:
  virtual ~ByteOutput() = default;
  // Writes all `size` bytes, or returns false.
  virtual bool write(const char *data, std::size_t size) = 0;
  // Writes the parts in order, all of them, or returns false. An output
  // may take them in one call, which costs a file less than one per part.
  virtual bool writeParts(const std::string_view *parts, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
      if (!write(parts[i].data(), parts[i].size()))
        return false;
    return true;
  }
};

// A stdio stream opened in binary mode. The caller keeps ownership.
class StdioSource : public ByteSource {
public:
  explicit StdioSource(std::FILE *file) : file_(file) {}
  std::size_t read(char *buffer, std::size_t capacity) override;
  bool failed() const override { return failed_; }
  int error() const { return error_; } // errno of the failed read

private:
  std::FILE *file_;
  bool failed_ = false;
  int error_ = 0;
};

class StdioOutput : public ByteOutput {
public:
  explicit StdioOutput(std::FILE *file) : file_(file) {}
  bool write(const char *data, std::size_t size) override;
  int error() const { return error_; } // errno of the failed write

protected:
  std::FILE *file_;
  int error_ = 0;
};

// One bit for each line feed among the `size` bytes at `p`, at most 64;
// bit 0 for the first byte.
std::uint64_t lineFeedMask(const char *p, std::size_t size);
// The line feeds among the bytes of `text`, counted 64 at a time.
std::uint64_t countLineFeeds(std::string_view text);
// The line, from 1, of the first `byte` in a run of lines; 0 when none
// holds it. One look at the whole run, its line counted only then.
std::uint64_t lineHolding(std::string_view run, char byte);

// The line feeds of a text one after another, from a mask of 64 bytes at a
// time: a memchr() for each line of a run cost more than the line's work.
class LineFeedCursor {
public:
  explicit LineFeedCursor(std::string_view text) : text_(text) {}
  // The place of the next line feed; npos after the last.
  std::size_t next() {
    while (mask_ == 0) {
      if (scanned_ >= text_.size())
        return std::string_view::npos;
      const std::size_t size = text_.size() - scanned_ < 64
                                   ? text_.size() - scanned_
                                   : std::size_t(64);
      base_ = scanned_;
#ifdef NSEQ_BYTE_MASKS
      mask_ = size == 64 ? byteMask64(text_.data() + scanned_, '\n')
                         : lineFeedMask(text_.data() + scanned_, size);
#else
      mask_ = lineFeedMask(text_.data() + scanned_, size);
#endif
      scanned_ += size;
    }
    const std::size_t at = base_ + lowestBit(mask_);
    mask_ &= mask_ - 1;
    return at;
  }

  // Goes on from `at`, where a line begins.
  void seek(std::size_t at) {
    scanned_ = at;
    mask_ = 0;
  }

private:
  std::string_view text_;
  std::size_t scanned_ = 0, base_ = 0;
  std::uint64_t mask_ = 0; // the line feeds from base_ not yet returned
};

// The buffer of a reader or a writer: its own, not zeroed (a short text
// then touches only the pages it fills, where zeroing a megabyte cost a
// millisecond in page faults), or a borrowed vector, given back with what
// it grew to when the buffer goes.
class TextBuffer {
public:
  // Throws std::bad_alloc.
  explicit TextBuffer(std::size_t capacity)
      : own_(new char[capacity ? capacity : 1]), data_(own_.get()),
        capacity_(capacity ? capacity : 1) {}
  explicit TextBuffer(std::vector<char> &lent) : lent_(&lent) {
    borrowed_.swap(lent);
    point();
  }
  ~TextBuffer() {
    if (lent_)
      lent_->swap(borrowed_);
  }
  TextBuffer(const TextBuffer &) = delete;
  TextBuffer &operator=(const TextBuffer &) = delete;

  char *data() const { return data_; }
  std::size_t capacity() const { return capacity_; }
  bool lent() const { return lent_ != nullptr; }
  // `size` bytes or more, the first `keep` as they were. Throws
  // std::bad_alloc.
  void grow(std::size_t size, std::size_t keep);

private:
  void point() {
    data_ = borrowed_.data();
    capacity_ = borrowed_.size();
  }

  std::unique_ptr<char[]> own_;
  std::vector<char> borrowed_;
  std::vector<char> *lent_ = nullptr; // where the borrowed vector goes back
  char *data_ = nullptr;
  std::size_t capacity_ = 0;
};

// Splits a byte source into lines. A line is a whole physical line of any
// length, ending with its line feed, except the last line of a text that
// does not end with one. Views stay valid until the next call of next().
class TextReader {
public:
  explicit TextReader(ByteSource &source, std::size_t chunk = 1 << 18);
  // Over the bytes of `text` from `begin` to `end`, which it borrows as its
  // buffer and changes (CR LF is folded in place); given back when it is
  // destroyed. The text must hold no 0x1A byte.
  TextReader(std::vector<char> &text, std::size_t begin, std::size_t end);
  ~TextReader();
  TextReader(const TextReader &) = delete;
  TextReader &operator=(const TextReader &) = delete;

  // The next line, false at the end of the text. Throws std::bad_alloc when
  // a line does not fit in memory.
  bool next(std::string_view &line) {
    // The common case inline: the next line feed is listed already.
    if (feedNext_ < feedCount_) {
      takeLine(buffer_.data() + windowStart_ + feeds_[feedNext_++], line);
      return true;
    }
    return nextScan(line);
  }

  // Instead of next(), for a pass that needs no lines of its own: the next
  // run of whole lines as they are buffered (CRs as in the source), ending
  // with a line feed, or the rest of the text at its end. False at the end.
  bool nextBlock(std::string_view &block);
  // The same run as bytes of the reader's buffer, for a pass that folds
  // their CR LF where they lie, as next() does.
  bool nextBlock(char *&data, std::size_t &size) {
    std::string_view block;
    if (!nextBlock(block))
      return false;
    data = buffer_.data() + (block.data() - buffer_.data());
    size = block.size();
    return true;
  }

  bool readFailed() const { return source_.failed(); }
  // Whether the line just returned ended with CR LF in the source.
  bool lastLineHadCr() const { return lastHadCr_; }
  // Set once the text has ended at a 0x1A byte: where it stood, and whether
  // any byte followed it.
  bool endedAtCtrlZ() const { return ctrlZ_; }
  std::uint64_t ctrlZOffset() const { return ctrlZOffset_; }
  // At the end: the bytes of the text, up to a 0x1A byte.
  std::uint64_t textBytes() const { return consumed_ + end_; }
  bool bytesAfterCtrlZ() const { return bytesAfterCtrlZ_; }

private:
  bool nextScan(std::string_view &line);
  void scanWindow();
  // The line up to the line feed at `lf`, its CR LF folded.
  void takeLine(char *lf, std::string_view &line) {
    char *start = buffer_.data() + begin_;
    std::size_t size = static_cast<std::size_t>(lf - start) + 1;
    begin_ += size;
    lastHadCr_ = size >= 2 && lf[-1] == '\r';
    if (lastHadCr_) {
      lf[-1] = '\n';
      --size;
    }
    line = std::string_view(start, size);
  }
  void fill();

  ByteSource &source_;
  TextBuffer buffer_;
  std::size_t begin_ = 0;   // first byte not yet returned
  std::size_t scanned_ = 0; // nextBlock: bytes from begin_ with no line feed
  // next(): the line feeds of a window of the buffer, found at once, as
  // offsets from windowStart_; those from feedNext_ on are not yet
  // returned, and there is none in [begin_, scannedTo_) besides.
  static constexpr std::size_t window = 4096;
  std::size_t scannedTo_ = 0;
  std::size_t windowStart_ = 0;
  std::size_t feedNext_ = 0, feedCount_ = 0;
  std::size_t end_ = 0;
  std::uint64_t consumed_ = 0; // source bytes before the buffer's first
  bool atEnd_ = false;
  bool lastHadCr_ = false;
  bool ctrlZ_ = false;
  std::uint64_t ctrlZOffset_ = 0;
  bool bytesAfterCtrlZ_ = false;
  std::uint16_t feeds_[window];
};

// Buffers output and writes each line feed as CR LF (or as it is). After a
// failed write it drops everything; failed() tells. The sink of the line
// rules (line_rule.h): putPart() and putHeadAndRest() inline into them.
class TextWriter {
public:
  TextWriter(ByteOutput &output, bool crlf, std::size_t capacity = 1 << 20);
  // Into `text` itself, which it borrows and grows as needed instead of
  // writing out; given back when it is destroyed, with used() bytes in it.
  TextWriter(std::vector<char> &text, bool crlf);
  ~TextWriter();
  TextWriter(const TextWriter &) = delete;
  TextWriter &operator=(const TextWriter &) = delete;
  // Any bytes, line feeds anywhere.
  void put(const char *data, std::size_t size);
  void put(std::string_view text) { put(text.data(), text.size()); }
  // A part of one line: no line feed, except perhaps as the last byte.
  void putPart(const char *data, std::size_t size) {
    if (failed_ || size == 0)
      return;
    if (crlf_ && data[size - 1] == '\n') {
      append(data, size - 1);
      if (buffer_.capacity() - used_ >= 2) {
        buffer_.data()[used_] = '\r';
        buffer_.data()[used_ + 1] = '\n';
        used_ += 2;
      } else {
        appendBeyond("\r\n", 2);
      }
    } else {
      append(data, size);
    }
  }
  void putPart(std::string_view text) { putPart(text.data(), text.size()); }
  // A head without line feed, then the rest of its line: putPart() twice,
  // with one check of the room when both fit. `head` must be readable for
  // 32 bytes.
  NSEQ_ALWAYS_INLINE void putHeadAndRest(const char *head, std::size_t headSize,
                                         std::string_view rest) {
    putHead<false>(head, headSize, rest);
  }
  // A part of one line with its line end as it is to stand in the output,
  // and the same after a head.
  void putVerbatim(std::string_view part) {
    if (!failed_)
      append(part.data(), part.size());
  }
  NSEQ_ALWAYS_INLINE void putHeadAndVerbatim(const char *head,
                                             std::size_t headSize,
                                             std::string_view rest) {
    putHead<true>(head, headSize, rest);
  }
  bool crlf() const { return crlf_; }
  // Writes what is buffered; false once any write has failed.
  bool flush();
  bool failed() const { return failed_; }
  std::size_t used() const { return used_; }

  // memcpy(), with the sizes of most lines (up to 64 bytes) in two fixed
  // moves that may overlap, read and written within the `size` bytes: a
  // call for each line cost more than the copy.
  static NSEQ_ALWAYS_INLINE void copyShort(char *to, const char *from,
                                           std::size_t size) {
    const auto move = [&](std::size_t width) {
      char low[32], high[32];
      std::memcpy(low, from, width);
      std::memcpy(high, from + size - width, width);
      std::memcpy(to, low, width);
      std::memcpy(to + size - width, high, width);
    };
    if (size > 64)
      std::memcpy(to, from, size);
    else if (size >= 32)
      move(32);
    else if (size >= 16)
      move(16);
    else if (size >= 8)
      move(8);
    else if (size >= 4)
      move(4);
    else
      for (std::size_t i = 0; i < size; ++i)
        to[i] = from[i];
  }

private:
  // Verbatim: the rest's line end as it stands.
  template <bool Verbatim>
  NSEQ_ALWAYS_INLINE void putHead(const char *head, std::size_t headSize,
                                  std::string_view rest) {
    // The head is at most 32 bytes and may be read as 32: it is copied in
    // four fixed words (as the rule changes it), the bytes beyond it
    // overwritten next.
    if (!failed_ && headSize <= 32 &&
        rest.size() + 32 + 1 <= buffer_.capacity() - used_) {
      char *to = buffer_.data() + used_;
      for (int i = 0; i < 32; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, head + i, 8);
        std::memcpy(to + i, &word, 8);
      }
      used_ += headSize;
      if (rest.empty())
        return;
      const bool lf = !Verbatim && rest.back() == '\n';
      std::size_t size = rest.size() - (crlf_ && lf);
      copyShort(buffer_.data() + used_, rest.data(), size);
      used_ += size;
      if (crlf_ && lf) {
        buffer_.data()[used_] = '\r';
        buffer_.data()[used_ + 1] = '\n';
        used_ += 2;
      }
      return;
    }
    putPart(head, headSize);
    if (Verbatim)
      putVerbatim(rest);
    else
      putPart(rest);
  }
  void append(const char *data, std::size_t size) {
    if (size <= buffer_.capacity() - used_) {
      std::memcpy(buffer_.data() + used_, data, size);
      used_ += size;
    } else {
      appendBeyond(data, size);
    }
  }
  void appendBeyond(const char *data, std::size_t size);

  ByteOutput &output_;
  bool crlf_;
  TextBuffer buffer_;
  std::size_t used_ = 0;
  bool failed_ = false;
};

} // namespace nseq

#endif
