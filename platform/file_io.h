// The file side of the platform seam, shared by the library and the tool:
// reading an open file at an offset from several threads, and writing
// several buffers in one call (the engine's FileCalls), and whether two
// open files are one. One implementation file per platform is chosen by the
// build.
#ifndef NSEQ_PLATFORM_FILE_IO_H
#define NSEQ_PLATFORM_FILE_IO_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>

namespace nseq {

// An open stream that closes itself; release() it to check fclose.
struct FileCloser {
  void operator()(std::FILE *file) const { std::fclose(file); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

namespace fileio {

// Up to `size` bytes from `offset` of an open file into `buffer`, fewer
// only at its end. Several threads may read one file so at once; the file
// is then not to be read in turn as well. False on an error, its errno (or
// EIO) in `error`.
bool readAt(std::FILE *file, std::uint64_t offset, char *buffer,
            std::size_t size, std::size_t &got, int &error);

// Writes what the stream holds buffered, then the parts in order, in as
// few calls as the platform allows (a file pays for every write call).
// False on an error, its errno (or EIO) in `error`.
bool writeParts(std::FILE *file, const std::string_view *parts,
                std::size_t count, int &error);

// Makes a stream just opened move the large blocks the passes hand it (a
// piece, a megabyte of output, a whole clip text) in as few calls: stdio
// would fill its 4 KiB buffer first and split each block into those 4096
// bytes and the rest. Before the first read or write of the stream.
void useLargeBlocks(std::FILE *file);

// Whether two open streams are one file (the same regular file, through
// any names): writing the one would change the other as it is read.
bool sameFile(std::FILE *a, std::FILE *b);

} // namespace fileio

} // namespace nseq

#endif
