// Programs whose lines end in a lone CR, as old RS-232 captures and some
// editors save them: read with every CR as a line feed, written back with a
// CR for every line feed. Both adapters change bytes one for one, so the
// offsets and sizes of the text, and the passes over it, stay as they are.
#ifndef NSEQ_INTERFACE_RUN_LONE_CR_H
#define NSEQ_INTERFACE_RUN_LONE_CR_H

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "interface/run/textio.h"

namespace nseq {

// Whether the lines of `text` end in a lone CR: up to its first 0x1A byte
// it holds a CR and no line feed.
bool endsLinesWithCr(std::string_view text);

// Reads another source with every CR turned into a line feed. Reading in
// turn, it notes a line feed of the source's own before the first 0x1A byte:
// the text was no lone-CR text after all.
class CrAsLineFeed : public PositionalSource {
public:
  explicit CrAsLineFeed(ByteSource &source) : source_(source) {}
  explicit CrAsLineFeed(PositionalSource &source)
      : source_(source), at_(&source) {}
  std::size_t read(char *buffer, std::size_t capacity) override;
  bool failed() const override { return source_.failed(); }
  // Several threads may read so at once; nothing is noted.
  bool readAt(std::uint64_t offset, char *buffer, std::size_t size,
              std::size_t &got) override;
  // Whether the bytes read in turn held a line feed before any 0x1A byte.
  bool sawLineFeed() const { return lineFeed_ < ctrlZ_; }

private:
  static constexpr std::uint64_t none =
      std::numeric_limits<std::uint64_t>::max();
  ByteSource &source_;
  PositionalSource *at_ = nullptr;
  std::uint64_t position_ = 0;
  std::uint64_t lineFeed_ = none, ctrlZ_ = none;
};

// Writes to another output with every line feed turned into a CR. Its
// writes must come one at a time, as a pass's output does.
class LineFeedAsCr : public ByteOutput {
public:
  explicit LineFeedAsCr(ByteOutput &output) : output_(output) {}
  bool write(const char *data, std::size_t size) override;

private:
  ByteOutput &output_;
  std::vector<char> buffer_;
};

} // namespace nseq

#endif
