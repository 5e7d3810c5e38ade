// An open file as the passes read and write it: read in turn through stdio
// or at offsets by several threads at once, written in parts with one call
// where the platform allows. The engine knows no platform, so the two file
// calls that differ between systems come from the seam (platform/file_io.h)
// through FileCalls, given by the front end that opens the file.
#ifndef NSEQ_INTERFACE_RUN_FILE_STREAMS_H
#define NSEQ_INTERFACE_RUN_FILE_STREAMS_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "interface/run/textio.h"

namespace nseq {

struct FileCalls {
  // Up to `size` bytes from `offset` into `buffer`, fewer only at the end;
  // false on an error, its errno (or EIO) in `error`. Several threads may
  // read one file so at once.
  bool (*readAt)(std::FILE *file, std::uint64_t offset, char *buffer,
                 std::size_t size, std::size_t &got, int &error);
  // What the stream holds buffered, then the parts in order; false on an
  // error, its errno (or EIO) in `error`.
  bool (*writeParts)(std::FILE *file, const std::string_view *parts,
                     std::size_t count, int &error);
};

// Read in turn, or at offsets from `base` (where its text begins).
class FileSource : public PositionalSource {
public:
  FileSource(std::FILE *file, FileCalls calls, std::uint64_t base = 0)
      : stdio_(file), file_(file), calls_(calls), base_(base) {}
  std::size_t read(char *buffer, std::size_t capacity) override {
    return stdio_.read(buffer, capacity);
  }
  bool failed() const override { return stdio_.failed() || atError_ != 0; }
  bool readAt(std::uint64_t offset, char *buffer, std::size_t size,
              std::size_t &got) override {
    int error = 0;
    if (calls_.readAt(file_, base_ + offset, buffer, size, got, error))
      return true;
    int none = 0;
    atError_.compare_exchange_strong(none, error);
    return false;
  }
  // errno of the first failed read, 0 for none.
  int error() const { return atError_ != 0 ? atError_.load() : stdio_.error(); }

private:
  StdioSource stdio_;
  std::FILE *file_;
  FileCalls calls_;
  std::uint64_t base_;
  std::atomic<int> atError_{0};
};

// Finished pieces go out in one call where the platform allows.
class FileOutput : public StdioOutput {
public:
  FileOutput(std::FILE *file, FileCalls calls)
      : StdioOutput(file), calls_(calls) {}
  bool writeParts(const std::string_view *parts, std::size_t count) override {
    return calls_.writeParts(file_, parts, count, error_);
  }

private:
  FileCalls calls_;
};

} // namespace nseq

#endif
