#include "cli/inplace.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "cli/process.h"

namespace nseq {
namespace cli {

namespace {

// The temporary file being written, for the signal handler.
char pendingPath[PATH_MAX + 64];
volatile std::sig_atomic_t pending = 0;

extern "C" void removePendingAndDie(int signal) {
  if (pending)
    unlink(pendingPath);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void setPending(const std::string &path) {
  if (path.size() >= sizeof pendingPath)
    return;
  pending = 0;
  std::memcpy(pendingPath, path.c_str(), path.size() + 1);
  pending = 1;
}

// Splits a path into its folder (with the final '/', or empty for the
// working folder) and its last component.
void splitPath(const std::string &path, std::string &folder,
               std::string &base) {
  std::size_t slash = path.rfind('/');
  folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  base = slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether anything but 0x1A padding follows the 0x1A byte at `offset`:
// that would be lost by a rewrite.
bool contentAfterCtrlZ(std::FILE *in, std::uint64_t offset) {
  if (fseeko(in, static_cast<off_t>(offset + 1), SEEK_SET) != 0)
    return true;
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, in)) != 0)
    for (std::size_t i = 0; i < got; ++i)
      if (buffer[i] != 0x1A)
        return true;
  return std::ferror(in) != 0;
}

struct FileCloser {
  void operator()(std::FILE *file) const { std::fclose(file); }
};

} // namespace

void removeTemporaryOnSignals() {
  for (int s : {SIGINT, SIGTERM, SIGHUP})
    std::signal(s, removePendingAndDie);
#ifdef SIGXFSZ
  // Past the file-size limit a write then fails with EFBIG, which the
  // rewrite reports and cleans up after, instead of the process dying.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
}

bool rewriteInPlace(const std::string &path, const Options &options,
                    std::FILE *err) {
  const std::string unchanged = " (the file is unchanged)";
  auto fail = [&](const std::string &reason) {
    reportError(err, path, reason);
    return false;
  };

  // Through a symbolic link the file it names is rewritten, in its own
  // folder, so that the link stays a link.
  std::string target = path;
  struct stat link;
  if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    char *real = realpath(path.c_str(), nullptr);
    if (!real)
      return fail(reasonOf(errno));
    target = real;
    std::free(real);
  }

  std::unique_ptr<std::FILE, FileCloser> in(std::fopen(target.c_str(), "rb"));
  if (!in)
    return fail(reasonOf(errno));
  struct stat original;
  if (fstat(fileno(in.get()), &original) != 0)
    return fail(reasonOf(errno));
  if (!S_ISREG(original.st_mode))
    return fail("not a regular file; only regular files can be rewritten");

  std::string folder, base;
  splitPath(target, folder, base);
  // A name of any length keeps the temporary name within NAME_MAX.
  std::string temp = folder + "." + base.substr(0, 200) + ".nseq-XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0)
    return fail("cannot create a temporary file in " +
                (folder.empty() ? std::string(".") : folder) + ": " +
                reasonOf(errno) + unchanged);
  temp = name.data();
  setPending(temp);
  std::FILE *out = fdopen(fd, "wb");
  if (!out) {
    int error = errno;
    close(fd);
    unlink(temp.c_str());
    pending = 0;
    return fail(reasonOf(error) + unchanged);
  }
  auto discard = [&](const std::string &reason) {
    if (out)
      std::fclose(out);
    unlink(temp.c_str());
    pending = 0;
    return fail(reason + unchanged);
  };

  StreamResult result;
  const bool done = processStream(in.get(), path, out, path, options, result);
  if (options.verbose && (result.counted || result.refused))
    reportSummary(err, path, options, result);
  if (!done)
    return discard(result.failure.reason);
  const TextFacts &facts = result.facts;
  // The machine rules carry those bytes; the library's rules drop them.
  if (options.job.libraryRules && facts.endedAtCtrlZ && facts.bytesAfterCtrlZ &&
      contentAfterCtrlZ(in.get(), facts.ctrlZOffset))
    return discard("text ends at the 0x1A byte at offset " +
                   std::to_string(facts.ctrlZOffset) +
                   ", and rewriting would lose the bytes after it");

  // On disk before it replaces the original; with the original's owner
  // where we may, and its permission bits (set-id bits only with the owner).
  if (fsync(fd) != 0)
    return discard(reasonOf(errno));
  mode_t mode = original.st_mode & 07777;
  struct stat made;
  if (fstat(fd, &made) != 0)
    return discard(reasonOf(errno));
  if ((made.st_uid != original.st_uid || made.st_gid != original.st_gid) &&
      fchown(fd, original.st_uid, original.st_gid) != 0)
    mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
  if (fchmod(fd, mode) != 0)
    return discard(reasonOf(errno));
  std::FILE *closing = out;
  out = nullptr;
  if (std::fclose(closing) != 0)
    return discard(reasonOf(errno));
  if (std::rename(temp.c_str(), target.c_str()) != 0)
    return discard(reasonOf(errno));
  pending = 0;
  // The new name on disk too; a folder that cannot be synced is no error.
  int dir = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

} // namespace cli
} // namespace nseq
