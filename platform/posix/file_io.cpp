// POSIX: pread and writev; unbuffered stdio for large blocks.
#include "platform/file_io.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

namespace nseq {
namespace fileio {

// Without a buffer glibc's stdio hands each block to read() or write()
// whole.
void useLargeBlocks(std::FILE *file) { std::setvbuf(file, nullptr, _IONBF, 0); }

bool sameFile(std::FILE *a, std::FILE *b) {
  struct stat x, y;
  // A failed fstat counts as "not the same". Testing one type is enough, since equal device and
  // inode numbers mean one file.
  return fstat(fileno(a), &x) == 0 && fstat(fileno(b), &y) == 0 &&
         S_ISREG(x.st_mode) && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

bool readAt(std::FILE *file, std::uint64_t offset, char *buffer,
            std::size_t size, std::size_t &got, int &error) {
  const int fd = fileno(file);
  got = 0;
  // A short read is continued: if 60 of 100 bytes arrive, the next call asks for 40 at offset +
  // 60.
  while (got < size) {
    ssize_t n =
        pread(fd, buffer + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      error = errno ? errno : EIO;
      return false;
    }
    // End of file is a success; the caller sees it as got < size.
    if (n == 0)
      break;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

bool writeParts(std::FILE *file, const std::string_view *parts,
                std::size_t count, int &error) {
  errno = 0;
  // writev bypasses stdio, so bytes still buffered must go out first to keep their order.
  if (std::fflush(file) != 0) {
    error = errno ? errno : EIO;
    return false;
  }
  std::vector<iovec> left;
  left.reserve(count);
  // Empty parts are dropped, because a writev of nothing but those returns 0, which counts as EIO
  // below.
  for (std::size_t i = 0; i < count; ++i)
    if (!parts[i].empty())
      left.push_back({const_cast<char *>(parts[i].data()), parts[i].size()});
  const int fd = fileno(file);
  std::size_t first = 0;
  while (first < left.size()) {
    // writev rejects more than IOV_MAX entries; the rest wait for the next round.
    const int n =
        static_cast<int>(std::min<std::size_t>(left.size() - first, IOV_MAX));
    errno = 0;
    ssize_t put = writev(fd, left.data() + first, n);
    if (put < 0 && errno == EINTR)
      continue;
    if (put <= 0) {
      error = put < 0 && errno ? errno : EIO;
      return false;
    }
    // Past the parts written whole, into the one written in part.
    std::size_t done = static_cast<std::size_t>(put);
    // With parts of 10 and 20 bytes and 25 written, the first is passed and the second resumes at
    // byte 15 with 5 left.
    while (first < left.size() && done >= left[first].iov_len)
      done -= left[first++].iov_len;
    if (done != 0) {
      left[first].iov_base = static_cast<char *>(left[first].iov_base) + done;
      left[first].iov_len -= done;
    }
  }
  return true;
}

} // namespace fileio
} // namespace nseq
