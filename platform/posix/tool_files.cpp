// POSIX: stdio with 64-bit offsets, mkstemp, link, rename and fsync; the
// shell has expanded the wildcards.
#include "platform/tool_files.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_io.h"

namespace nseq {
namespace toolfiles {

namespace {

// The temporary file being written, for the signal handler.
char pendingPath[PATH_MAX + 64];
volatile std::sig_atomic_t pending = 0;

// A kept copy of the original is the pending name with this ending.
const char copyEnding[] = ".orig";
char pendingCopy[sizeof pendingPath + sizeof copyEnding];

extern "C" void removePendingAndDie(int signal) {
  if (pending) {
    unlink(pendingPath);
    unlink(pendingCopy);
  }
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void setPending(const std::string &path) {
  pending = 0;
  if (path.size() >= sizeof pendingPath)
    return;
  std::memcpy(pendingPath, path.c_str(), path.size() + 1);
  std::memcpy(pendingCopy, path.c_str(), path.size());
  std::memcpy(pendingCopy + path.size(), copyEnding, sizeof copyEnding);
  pending = 1;
}

int lastError() { return errno ? errno : EIO; }

} // namespace

bool toolArguments(int argc, char **argv, std::vector<std::string> &args,
                   std::string &) {
  // Before anything reads it: stdio would read 4 KiB into its own buffer
  // ahead of each block, and the rest into ours at an offset that the
  // kernel copies at a fraction of its speed.
  if (!isatty(fileno(stdin)))
    fileio::useLargeBlocks(stdin);
  args.assign(argv, argv + argc);
  return true;
}

std::FILE *openForReading(const std::string &path, int &error) {
  errno = 0;
  std::FILE *file = std::fopen(path.c_str(), "rb");
  if (!file) {
    error = lastError();
    return nullptr;
  }
  // A folder opens here, and only its first read would fail.
  struct stat info;
  if (fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
    std::fclose(file);
    error = EISDIR;
    return nullptr;
  }
  fileio::useLargeBlocks(file);
  return file;
}

bool isRewindable(std::FILE *file) {
  struct stat info;
  return fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode) &&
         fseeko(file, 0, SEEK_CUR) == 0;
}

void widenPipe(std::FILE *file) {
#ifdef F_SETPIPE_SZ
  struct stat info;
  const int fd = fileno(file);
  if (fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode))
    return;
  // 1 MiB is what an unprivileged process may ask for by default; a pipe
  // already as large, or a refusal, leaves it as it is.
  const int wanted = 1 << 20;
  const int now = fcntl(fd, F_GETPIPE_SZ);
  if (now >= 0 && now < wanted)
    (void)fcntl(fd, F_SETPIPE_SZ, wanted);
#else
  (void)file;
#endif
}

bool isRegularFile(std::FILE *file, bool &regular, int &error) {
  struct stat info;
  if (fstat(fileno(file), &info) != 0) {
    error = lastError();
    return false;
  }
  regular = S_ISREG(info.st_mode);
  return true;
}

bool fileSize(std::FILE *file, std::uint64_t &size) {
  struct stat info;
  if (fstat(fileno(file), &info) != 0 || info.st_size < 0)
    return false;
  size = static_cast<std::uint64_t>(info.st_size);
  return true;
}

bool tell(std::FILE *file, std::uint64_t &offset, int &error) {
  errno = 0;
  off_t at = ftello(file);
  if (at < 0) {
    error = lastError();
    return false;
  }
  offset = static_cast<std::uint64_t>(at);
  return true;
}

bool seekTo(std::FILE *file, std::uint64_t offset, int &error) {
  errno = 0;
  if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) {
    error = lastError();
    return false;
  }
  return true;
}

std::FILE *anonymousTemporary(int &error) {
  errno = 0;
  std::FILE *file = std::tmpfile();
  if (!file)
    error = lastError();
  return file;
}

bool resolveForRewrite(const std::string &path, std::string &target,
                       int &error) {
  target = path;
  struct stat link;
  if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    char *real = realpath(path.c_str(), nullptr);
    if (!real) {
      error = lastError();
      return false;
    }
    target = real;
    std::free(real);
  }
  return true;
}

bool hasReadOnlyAttribute(const std::string &) { return false; }

std::string folderOf(const std::string &path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::FILE *createTemporaryBeside(const std::string &beside, std::string &path,
                                 int &error) {
  const std::string folder = folderOf(beside);
  const std::string base = beside.substr(folder.size());
  // A name of any length keeps the temporary name within NAME_MAX.
  std::string name = folder + "." + base.substr(0, 200) + ".nseq-XXXXXX";
  errno = 0;
  int fd = mkstemp(&name[0]);
  if (fd < 0) {
    error = lastError();
    return nullptr;
  }
  setPending(name);
  std::FILE *file = fdopen(fd, "wb");
  if (!file) {
    error = lastError();
    close(fd);
    unlink(name.c_str());
    pending = 0;
    return nullptr;
  }
  path = name;
  return file;
}

void forgetPending() { pending = 0; }

bool finishTemporary(std::FILE *temp, std::FILE *original, const std::string &,
                     int &error) {
  auto fail = [&] {
    error = lastError();
    std::fclose(temp);
    return false;
  };
  const int fd = fileno(temp);
  errno = 0;
  if (std::fflush(temp) != 0 || fsync(fd) != 0)
    return fail();
  // The original's owner where we may, and its permission bits (set-id
  // bits only with the owner).
  struct stat was, made;
  if (fstat(fileno(original), &was) != 0 || fstat(fd, &made) != 0)
    return fail();
  mode_t mode = was.st_mode & 07777;
  if ((made.st_uid != was.st_uid || made.st_gid != was.st_gid) &&
      fchown(fd, was.st_uid, was.st_gid) != 0)
    mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
  if (fchmod(fd, mode) != 0)
    return fail();
  errno = 0;
  if (std::fclose(temp) != 0) {
    error = lastError();
    return false;
  }
  return true;
}

bool keepCopy(const std::string &path, const std::string &temp,
              std::string &copy, int &error) {
  copy = temp + copyEnding;
  if (link(path.c_str(), copy.c_str()) == 0)
    return true;
  // No second names here (a FAT disk, some network shares): a copy, with
  // the original's permission bits, on disk before the original goes.
  int in = open(path.c_str(), O_RDONLY);
  if (in < 0) {
    error = lastError();
    return false;
  }
  struct stat info;
  int out = -1;
  if (fstat(in, &info) == 0)
    out = open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL, info.st_mode & 0777);
  bool ok = out >= 0;
  char buffer[1 << 16];
  while (ok) {
    ssize_t got = read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    for (ssize_t done = 0; ok && done < got;) {
      ssize_t put = write(out, buffer + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR)
        continue;
      ok = put > 0;
      done += put > 0 ? put : 0;
    }
  }
  ok = ok && fsync(out) == 0;
  if (!ok)
    error = lastError();
  close(in);
  if (out >= 0 && close(out) != 0 && ok) {
    error = lastError();
    ok = false;
  }
  if (!ok && out >= 0)
    unlink(copy.c_str());
  return ok;
}

bool replaceFile(const std::string &from, const std::string &to, int &error) {
  errno = 0;
  if (std::rename(from.c_str(), to.c_str()) != 0) {
    error = lastError();
    return false;
  }
  // The new name on disk too; a folder that cannot be synced is no error.
  const std::string folder = folderOf(to);
  int dir = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

bool moveUnlessTaken(const std::string &from, const std::string &to,
                     int &error) {
  errno = 0;
  // A second name is given only when free; then the first goes.
  if (link(from.c_str(), to.c_str()) == 0) {
    unlink(from.c_str());
  } else {
    if (errno == EEXIST) {
      error = EEXIST;
      return false;
    }
    // No second names here (a FAT disk): asked first, then renamed.
    struct stat info;
    if (lstat(to.c_str(), &info) == 0) {
      error = EEXIST;
      return false;
    }
    errno = 0;
    if (std::rename(from.c_str(), to.c_str()) != 0) {
      error = lastError();
      return false;
    }
  }
  const std::string folder = folderOf(to);
  int dir = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

void removeFile(const std::string &path) { unlink(path.c_str()); }

void removeTemporaryOnSignals() {
  for (int s : {SIGINT, SIGTERM, SIGHUP})
    std::signal(s, removePendingAndDie);
#ifdef SIGXFSZ
  // Past the file-size limit a write then fails with EFBIG, which the
  // rewrite reports and cleans up after, instead of the process dying.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
}

} // namespace toolfiles
} // namespace nseq
