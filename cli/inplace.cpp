#include "cli/inplace.h"

#include <cerrno>
#include <memory>

#include "cli/process.h"
#include "platform/file_io.h"
#include "platform/tool_files.h"

namespace nseq {
namespace cli {

namespace {

namespace files = nseq::toolfiles;

// Whether anything but 0x1A padding follows the 0x1A byte at `offset`:
// that would be lost by a rewrite.
bool contentAfterCtrlZ(std::FILE *in, std::uint64_t offset) {
  int error = 0;
  if (!files::seekTo(in, offset + 1, error))
    return true;
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, in)) != 0)
    for (std::size_t i = 0; i < got; ++i)
      if (buffer[i] != 0x1A)
        return true;
  return std::ferror(in) != 0;
}

// Names the kept original `name`, or the first of name.1, name.2, ...
// that no file has yet; `name` is set to the one it got.
bool nameBesideEarlier(const std::string &copy, std::string &name, int &error) {
  const std::string first = name;
  for (unsigned n = 1; n <= 9999; ++n) {
    if (files::moveUnlessTaken(copy, name, error))
      return true;
    if (error != EEXIST)
      return false;
    name = first + "." + std::to_string(n);
  }
  name = first;
  return false;
}

} // namespace

void removeTemporaryOnSignals() { files::removeTemporaryOnSignals(); }

bool rewriteInPlace(const std::string &path, const Options &options,
                    std::FILE *err, Backup *kept) {
  const std::string unchanged = " (the file is unchanged)";
  auto fail = [&](const std::string &reason) {
    reportError(err, path, reason);
    return false;
  };

  int error = 0;
  std::string target;
  if (!files::resolveForRewrite(path, target, error))
    return fail(reasonOf(error));
  UniqueFile in(files::openForReading(target, error));
  if (!in)
    return fail(reasonOf(error));
  bool regular = false;
  if (!files::isRegularFile(in.get(), regular, error))
    return fail(reasonOf(error));
  if (!regular)
    return fail("not a regular file; only regular files can be rewritten");
  if (files::hasReadOnlyAttribute(target))
    return fail("the file is read-only; clear its read-only attribute to "
                "rewrite it" +
                unchanged);

  std::string temp;
  std::FILE *out = files::createTemporaryBeside(target, temp, error);
  if (!out) {
    const std::string folder = files::folderOf(target);
    return fail("cannot create a temporary file in " +
                (folder.empty() ? std::string(".") : folder) + ": " +
                reasonOf(error) + unchanged);
  }
  std::string copy; // the backup under a temporary name, once made
  auto discard = [&](const std::string &reason) {
    if (out)
      std::fclose(out);
    files::removeFile(temp);
    if (!copy.empty())
      files::removeFile(copy);
    files::forgetPending();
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
    return discard(ctrlZText(facts.ctrlZOffset) +
                   ", and rewriting would lose the bytes after it");

  // On disk, with what the file keeps of the original, before it replaces
  // the original.
  std::FILE *closing = out;
  out = nullptr;
  if (!files::finishTemporary(closing, in.get(), temp, error))
    return discard(reasonOf(error));
  // Windows replaces no file that is still open.
  in.reset();

  // With a backup, the original is first kept under a second temporary
  // name, so that a failure up to the replacement leaves everything as it
  // was (an earlier backup too).
  if (options.backup) {
    if (!files::keepCopy(target, temp, copy, error)) {
      copy.clear();
      return discard("cannot keep a backup: " + reasonOf(error));
    }
  }
  if (!files::replaceFile(temp, target, error))
    return discard(reasonOf(error));
  files::forgetPending();
  if (options.backup) {
    std::string backup = target + options.backupSuffix;
    const bool named = kept && kept->keepEarlier
                           ? nameBesideEarlier(copy, backup, error)
                           : files::replaceFile(copy, backup, error);
    if (kept && named)
      kept->name = backup;
    if (!named) {
      reportError(err, path,
                  "rewritten, but the backup could not be named " + backup +
                      ": " + reasonOf(error) + "; the original is " + copy);
      return false;
    }
  }
  return true;
}

} // namespace cli
} // namespace nseq
