/*
 * Lets text whose lines end in a lone CR pass through code that knows only line feeds.
 * endsLinesWithCr() decides whether a text is of that kind; CrAsLineFeed then converts what is
 * read and LineFeedAsCr converts back what is written.
 */
#include "interface/run/lone_cr.h"

#include <algorithm>
#include <cstring>

namespace nseq {

namespace {

void crToLineFeed(char *p, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i)
    if (p[i] == '\r')
      p[i] = '\n';
}

} // namespace

bool endsLinesWithCr(std::string_view text) {
  text = text.substr(0, text.find('\x1A'));
  return text.find('\n') == std::string_view::npos &&
         text.find('\r') != std::string_view::npos;
}

std::size_t CrAsLineFeed::read(char *buffer, std::size_t capacity) {
  const std::size_t got = source_.read(buffer, capacity);
  // The search comes before the conversion below, which would make each CR look like a line feed
  // of the source. It ends once either byte is found, since only which comes first counts;
  // position_ turns the buffer index into an offset of the whole reading.
  if (lineFeed_ == none && ctrlZ_ == none) {
    const void *lf = std::memchr(buffer, '\n', got);
    const void *z = std::memchr(buffer, 0x1A, got);
    if (lf)
      lineFeed_ = position_ + static_cast<std::size_t>(
                                  static_cast<const char *>(lf) - buffer);
    if (z)
      ctrlZ_ = position_ +
               static_cast<std::size_t>(static_cast<const char *>(z) - buffer);
  }
  position_ += got;
  crToLineFeed(buffer, got);
  return got;
}

bool CrAsLineFeed::readAt(std::uint64_t offset, char *buffer, std::size_t size,
                          std::size_t &got) {
  if (!at_) {
    got = 0;
    return false;
  }
  const bool ok = at_->readAt(offset, buffer, size, got);
  crToLineFeed(buffer, got);
  return ok;
}

bool LineFeedAsCr::write(const char *data, std::size_t size) {
  if (buffer_.empty())
    buffer_.resize(std::size_t(1) << 16);
  while (size != 0) {
    const std::size_t n = std::min(size, buffer_.size());
    for (std::size_t i = 0; i < n; ++i)
      buffer_[i] = data[i] == '\n' ? '\r' : data[i];
    if (!output_.write(buffer_.data(), n))
      return false;
    data += n;
    size -= n;
  }
  return true;
}

} // namespace nseq
