/*
 * Turns a byte source into lines or blocks, and gathers output before it goes to a byte sink. A
 * reader hands out views into its own buffer; once those bytes are used up, fill() shifts the
 * unfinished line to the front and reads more behind it. A writer collects bytes until they no
 * longer fit, then writes them out, or grows if its buffer is a borrowed vector. The end of the
 * text and a failed read look alike until readFailed() is asked.
 */
#include "interface/run/textio.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace nseq {

std::size_t StdioSource::read(char *buffer, std::size_t capacity) {
  if (failed_)
    return 0;
  errno = 0;
  std::size_t got = std::fread(buffer, 1, capacity, file_);
  // Bytes that arrived before the error are still returned; the next call then gives 0. EIO steps
  // in when the library left errno at 0, so a failure never carries error 0.
  if (got < capacity && std::ferror(file_)) {
    failed_ = true;
    error_ = errno ? errno : EIO;
  }
  return got;
}

bool StdioOutput::write(const char *data, std::size_t size) {
  if (size == 0)
    return true;
  errno = 0;
  if (std::fwrite(data, 1, size, file_) == size)
    return true;
  error_ = errno ? errno : EIO;
  return false;
}

TextReader::TextReader(ByteSource &source, std::size_t chunk)
    : source_(source), buffer_(chunk) {}

namespace {

class NoBytes final : public ByteSource, public ByteOutput {
public:
  std::size_t read(char *, std::size_t) override { return 0; }
  bool failed() const override { return false; }
  bool write(const char *, std::size_t size) override { return size == 0; }
};

// One shared object is enough, as it holds no state.
NoBytes &noBytes() {
  static NoBytes none;
  return none;
}

} // namespace

// With atEnd_ set from the start, fill() is never called, so the empty source only fills the
// reference.
TextReader::TextReader(std::vector<char> &text, std::size_t begin,
                       std::size_t end)
    : source_(noBytes()), buffer_(text), begin_(begin), scannedTo_(begin),
      end_(end), atEnd_(true) {}

TextReader::~TextReader() = default;

// Bytes beyond the 64th are ignored. For "a\n\nb" bits 1 and 2 are set, which gives 6.
std::uint64_t lineFeedMask(const char *p, std::size_t size) {
#ifdef NSEQ_BYTE_MASKS
  if (size == 64)
    return byteMask64(p, '\n');
#endif
  std::uint64_t mask = 0;
  for (std::size_t i = 0; i < size && i < 64; ++i)
    mask |= std::uint64_t(p[i] == '\n') << i;
  return mask;
}

std::uint64_t countLineFeeds(std::string_view text) {
  std::uint64_t count = 0;
  std::size_t p = 0;
#ifdef NSEQ_BYTE_MASKS
  // Each byte lane counts its line feeds (a match is -1: subtracted) for at
  // most 255 steps, then the lanes are summed: no bit count per 64 bytes.
  const __m128i lf = _mm_set1_epi8('\n'), zero = _mm_setzero_si128();
  while (p + 16 <= text.size()) {
    const std::size_t steps =
        std::min<std::size_t>(255, (text.size() - p) / 16);
    __m128i lanes = zero;
    for (std::size_t i = 0; i < steps; ++i, p += 16)
      lanes = _mm_sub_epi8(
          lanes,
          _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(
                             text.data() + p)),
                         lf));
    // Sums the lanes of each half: at most 8 * 255 = 2040, so the low 32 bits of each half hold
    // it.
    const __m128i sums = _mm_sad_epu8(lanes, zero);
    count +=
        static_cast<std::uint64_t>(_mm_cvtsi128_si32(sums)) +
        static_cast<std::uint64_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  }
#else
  for (; p + 64 <= text.size(); p += 64)
    count += popCount(lineFeedMask(text.data() + p, 64));
#endif
  return count + popCount(lineFeedMask(text.data() + p, text.size() - p));
}

// Lines are short, so the line feeds of a window are listed at once, found
// 64 bytes at a time as a bit mask, rather than by a search per line.
void TextBuffer::grow(std::size_t size, std::size_t keep) {
  if (lent_) {
    // resize() may move the bytes, so the pointer and capacity are taken anew; it keeps the old
    // contents, whatever `keep` says.
    borrowed_.resize(size);
    point();
    return;
  }
  // Allocated and copied before own_ is replaced: data_ still points into the old block, and a
  // throw leaves the buffer as it was.
  std::unique_ptr<char[]> grown(new char[size]);
  std::memcpy(grown.get(), data_, keep);
  own_ = std::move(grown);
  data_ = own_.get();
  capacity_ = size;
}

std::uint64_t lineHolding(std::string_view run, char byte) {
  const void *at = std::memchr(run.data(), byte, run.size());
  if (!at)
    return 0;
  return 1 + countLineFeeds(run.substr(
                 0, static_cast<std::size_t>(static_cast<const char *>(at) -
                                             run.data())));
}

// Called when the listed feeds are used up. feeds_ has an entry per window byte, so a window of
// nothing but line feeds fits, and offsets below 4096 fit 16 bits.
void TextReader::scanWindow() {
  const std::size_t from = scannedTo_;
  const std::size_t to = end_ - from < window ? end_ : from + window;
  const char *data = buffer_.data();
  std::size_t count = 0, p = from;
#ifdef NSEQ_BYTE_MASKS
  for (; p + 64 <= to; p += 64)
    for (std::uint64_t mask = byteMask64(data + p, '\n'); mask != 0;
         mask &= mask - 1)
      feeds_[count++] = static_cast<std::uint16_t>(p - from + lowestBit(mask));
#endif
  for (; p < to; ++p)
    if (data[p] == '\n')
      feeds_[count++] = static_cast<std::uint16_t>(p - from);
  windowStart_ = from;
  feedNext_ = 0;
  feedCount_ = count;
  scannedTo_ = to;
}

bool TextReader::nextScan(std::string_view &line) {
  for (;;) {
    if (feedNext_ < feedCount_) {
      takeLine(buffer_.data() + windowStart_ + feeds_[feedNext_++], line);
      return true;
    }
    if (scannedTo_ < end_) {
      scanWindow();
      continue;
    }
    char *start = buffer_.data() + begin_;
    std::size_t pending = end_ - begin_;
    if (atEnd_) {
      if (pending == 0)
        return false;
      line = std::string_view(start, pending);
      begin_ = end_;
      lastHadCr_ = false;
      return true;
    }
    // Reached only with the list used up, since fill() moves the bytes that its offsets refer to.
    fill();
  }
}

bool TextReader::nextBlock(std::string_view &block) {
  for (;;) {
    const char *start = buffer_.data() + begin_;
    std::size_t pending = end_ - begin_;
    // The last line feed is near the end of a full buffer; bytes up to
    // scanned_ are known to hold none.
    for (std::size_t p = pending; p > scanned_; --p)
      if (start[p - 1] == '\n') {
        block = std::string_view(start, p);
        begin_ += p;
        // The next() state is reset too, so that its scan would start at the new begin_.
        scanned_ = 0;
        scannedTo_ = begin_;
        feedNext_ = feedCount_ = 0;
        return true;
      }
    // Counted from begin_, so it stays right when fill() shifts the bytes.
    scanned_ = pending;
    if (atEnd_) {
      if (pending == 0)
        return false;
      block = std::string_view(start, pending);
      begin_ = end_;
      scanned_ = 0;
      scannedTo_ = begin_;
      feedNext_ = feedCount_ = 0;
      return true;
    }
    fill();
  }
}

void TextReader::fill() {
  // With begin_ 100 and end_ 130, 30 bytes move to the front and consumed_ grows by 100, so
  // consumed_ plus a buffer position remains a source offset. Views handed out earlier are invalid
  // from here on.
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    consumed_ += begin_;
    end_ -= begin_;
    scannedTo_ = scannedTo_ > begin_ ? scannedTo_ - begin_ : 0;
    begin_ = 0;
  }
  // Without the growth, read() would be asked for 0 bytes and its 0 taken as the end of the text.
  if (end_ == buffer_.capacity()) // a line longer than the buffer
    buffer_.grow(2 * buffer_.capacity(), end_);
  char *data = buffer_.data();
  std::size_t got = source_.read(data + end_, buffer_.capacity() - end_);
  if (got == 0) {
    atEnd_ = true;
    return;
  }
  // Only the new bytes are searched; earlier ones were searched when they came in.
  if (auto *z = static_cast<char *>(std::memchr(data + end_, 0x1A, got))) {
    std::size_t at = static_cast<std::size_t>(z - data);
    ctrlZ_ = true;
    ctrlZOffset_ = consumed_ + at;
    bytesAfterCtrlZ_ = at + 1 < end_ + got;
    // The 0x1A was the last byte read, so only another read can tell whether more follows.
    if (!bytesAfterCtrlZ_) {
      char probe;
      bytesAfterCtrlZ_ = source_.read(&probe, 1) != 0;
    }
    end_ = at;
    atEnd_ = true;
    return;
  }
  end_ += got;
}

TextWriter::TextWriter(ByteOutput &output, bool crlf, std::size_t capacity)
    : output_(output), crlf_(crlf), buffer_(capacity) {}

// The vector's old bytes count as room and are overwritten from the start. Its size on return is
// the capacity, of which used() bytes are text.
TextWriter::TextWriter(std::vector<char> &text, bool crlf)
    : output_(noBytes()), crlf_(crlf), buffer_(text) {
  if (buffer_.capacity() == 0)
    buffer_.grow(1 << 12, 0);
}

TextWriter::~TextWriter() = default;

void TextWriter::put(const char *data, std::size_t size) {
  if (failed_)
    return;
  if (!crlf_) {
    append(data, size);
    return;
  }
  // "a\nb" goes out as "a", CR LF, "b".
  const char *end = data + size;
  while (data < end) {
    auto *lf = static_cast<const char *>(std::memchr(data, '\n', end - data));
    if (!lf) {
      append(data, static_cast<std::size_t>(end - data));
      return;
    }
    append(data, static_cast<std::size_t>(lf - data));
    append("\r\n", 2);
    data = lf + 1;
  }
}

// The buffer is full: write it out, then take `size` bytes in, or write
// them straight through when they would not fit in it at all.
void TextWriter::appendBeyond(const char *data, std::size_t size) {
  if (buffer_.lent()) {
    // With capacity 4096, 4000 used and 5000 to add, doubling gives 8192, too little, so it grows
    // to 9000.
    std::size_t grown = 2 * buffer_.capacity();
    if (grown < used_ + size)
      grown = used_ + size;
    buffer_.grow(grown, used_);
    std::memcpy(buffer_.data() + used_, data, size);
    used_ += size;
    return;
  }
  // Must come first, to keep the bytes in order; it also sets used_ to 0.
  if (!flush())
    return;
  if (size >= buffer_.capacity()) {
    failed_ = !output_.write(data, size);
    return;
  }
  std::memcpy(buffer_.data(), data, size);
  used_ = size;
}

bool TextWriter::flush() {
  if (buffer_.lent())
    return true; // the text is the output
  if (!failed_ && used_ != 0)
    failed_ = !output_.write(buffer_.data(), used_);
  // Cleared after a failure too: the bytes are dropped, not tried again.
  used_ = 0;
  return !failed_;
}

} // namespace nseq
