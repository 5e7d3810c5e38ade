// Windows: ReadFile at an offset; the parts through the stream in turn;
// a large stdio buffer for large blocks.
#include "platform/file_io.h"

#include <cerrno>
#include <io.h>
#include <windows.h>

namespace nseq {
namespace fileio {

// The C runtime moves an unbuffered stream's tail of a block byte by byte,
// so a large buffer instead: blocks of its size go straight through, and
// the rest fills it.
void useLargeBlocks(std::FILE *file) {
  std::setvbuf(file, nullptr, _IOFBF, std::size_t(1) << 20);
}

bool sameFile(std::FILE *a, std::FILE *b) {
  BY_HANDLE_FILE_INFORMATION x, y;
  HANDLE ha = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(a)));
  HANDLE hb = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(b)));
  return ha != INVALID_HANDLE_VALUE && hb != INVALID_HANDLE_VALUE &&
         GetFileType(ha) == FILE_TYPE_DISK &&
         GetFileInformationByHandle(ha, &x) &&
         GetFileInformationByHandle(hb, &y) &&
         x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
         x.nFileIndexHigh == y.nFileIndexHigh &&
         x.nFileIndexLow == y.nFileIndexLow;
}

bool readAt(std::FILE *file, std::uint64_t offset, char *buffer,
            std::size_t size, std::size_t &got, int &error) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  got = 0;
  if (handle == INVALID_HANDLE_VALUE) {
    error = EBADF;
    return false;
  }
  while (got < size) {
    const std::uint64_t at = offset + got;
    OVERLAPPED where = {};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    const std::size_t left = size - got;
    const DWORD ask = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    DWORD done = 0;
    if (!ReadFile(handle, buffer + got, ask, &done, &where)) {
      if (GetLastError() == ERROR_HANDLE_EOF)
        break;
      error = EIO;
      return false;
    }
    if (done == 0)
      break;
    got += done;
  }
  return true;
}

bool writeParts(std::FILE *file, const std::string_view *parts,
                std::size_t count, int &error) {
  for (std::size_t i = 0; i < count; ++i) {
    errno = 0;
    if (!parts[i].empty() && std::fwrite(parts[i].data(), 1, parts[i].size(),
                                         file) != parts[i].size()) {
      error = errno ? errno : EIO;
      return false;
    }
  }
  return true;
}

} // namespace fileio
} // namespace nseq
