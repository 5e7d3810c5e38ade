// The tool's side of the platform seam: its arguments as UTF-8, files
// opened by UTF-8 names, where a stream stands, the temporary files of a
// rewrite and the calls that put one in place. One implementation file per
// platform is chosen by the build. Failures come back as errno values, so
// that the tool words them alike everywhere.
#ifndef NSEQ_PLATFORM_TOOL_FILES_H
#define NSEQ_PLATFORM_TOOL_FILES_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace nseq {
namespace toolfiles {

// The command line as UTF-8, argument 0 first, with standard input and
// output switched to binary (bytes go through unchanged; input typed at a
// console stays text, so that Ctrl+Z ends it), and standard input that is
// no console reading large blocks (fileio::useLargeBlocks). On Windows the
// arguments are read as UTF-16 and a file argument with * or ? in its last
// component is replaced by the files it matches, sorted; a pattern that
// matches nothing is an error, `error` then saying so with the pattern.
// A lone "/?" asks for the help there, as with every Windows command.
// Elsewhere the shell has expanded them: `argv` as it is.
bool toolArguments(int argc, char **argv, std::vector<std::string> &args,
                   std::string &error);

// Opens a file by its UTF-8 name for reading in binary mode, reading large
// blocks (fileio::useLargeBlocks); null with `error` set on failure
// (EISDIR for a folder, on every system).
std::FILE *openForReading(const std::string &path, int &error);

// Whether the stream is a regular file that can be read again from a
// position.
bool isRewindable(std::FILE *file);
// Whether the stream is a regular file; false with `error` when unknown.
bool isRegularFile(std::FILE *file, bool &regular, int &error);
// The size in bytes of the file behind the stream.
bool fileSize(std::FILE *file, std::uint64_t &size);
// The stream's position, and a seek from the start, past 2 GiB too.
bool tell(std::FILE *file, std::uint64_t &offset, int &error);
bool seekTo(std::FILE *file, std::uint64_t offset, int &error);

// Asks for a larger buffer on a pipe the tool reads, so that the writer
// and the tool hand the text over in fewer, larger steps; nothing where the
// stream is no pipe or the system has no such call.
void widenPipe(std::FILE *file);

// An unnamed temporary file, open for update, gone when closed (the spool
// of a pipe). Null with `error` set on failure.
std::FILE *anonymousTemporary(int &error);

// The file that rewriting `path` replaces: through a symbolic link the file
// it names, so that the link stays a link; `path` itself otherwise.
bool resolveForRewrite(const std::string &path, std::string &target,
                       int &error);

// Whether the file carries the read-only attribute, which a rewrite
// respects. Only Windows has one; elsewhere always false.
bool hasReadOnlyAttribute(const std::string &path);

// A new file in the folder of `beside` (its name begins with "." and the
// last component, and contains ".nseq-"), open for writing in binary mode.
// Until forgetPending(), an interrupt or termination of the tool removes
// it. Null with `error` set on failure.
std::FILE *createTemporaryBeside(const std::string &beside, std::string &path,
                                 int &error);
void forgetPending();

// Flushes `temp` to disk and gives it what it should keep of `original`
// (permission bits and owner where allowed, or the file attributes), then
// closes it (also on failure).
bool finishTemporary(std::FILE *temp, std::FILE *original,
                     const std::string &tempPath, int &error);

// Keeps the file at `path` also under a new name beside the pending
// temporary file (a second name where POSIX file systems have them, a copy
// otherwise and on Windows), set in `copy`. Until forgetPending() an interrupt
// removes it too.
bool keepCopy(const std::string &path, const std::string &temp,
              std::string &copy, int &error);

// Puts `from` in the place of `to` in one step, replacing it, and on disk
// before returning (rename and a synced folder; MoveFileEx with write
// through).
bool replaceFile(const std::string &from, const std::string &to, int &error);

// Gives `from` the name `to` unless a file or folder has it already
// (EEXIST then, and both stay as they were); on disk before returning.
bool moveUnlessTaken(const std::string &from, const std::string &to,
                     int &error);

// Removes a file; failure is ignored (it is cleanup).
void removeFile(const std::string &path);

// Makes an interrupt or termination remove the pending temporary file
// before the tool ends.
void removeTemporaryOnSignals();

// The folder part of a path, with its final separator ("" for none).
std::string folderOf(const std::string &path);

} // namespace toolfiles
} // namespace nseq

#endif
