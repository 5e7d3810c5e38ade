// Reading one input stream twice (rewinding a regular file, spooling a pipe
// to a temporary file) and renumbering or stripping it into one output
// stream. Failures come back as data, so each front end words them.
#ifndef NSEQ_CLI_PROCESS_H
#define NSEQ_CLI_PROCESS_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/options.h"
#include "interface/run/run.h"
#include "interface/run/textio.h"
#include "platform/file_io.h"

namespace nseq {
namespace cli {

// What went wrong, for "nseq: NAME: REASON".
struct Failure {
  std::string name;
  std::string reason;
};

// A stream read in two passes. A regular file is read again from where it
// stood; anything else is copied to a temporary file during the first pass
// and the second pass reads the copy. Memory stays at two buffers.
class TwoPassInput {
public:
  TwoPassInput(std::FILE *in, std::string name);
  ~TwoPassInput();
  TwoPassInput(const TwoPassInput &) = delete;
  TwoPassInput &operator=(const TwoPassInput &) = delete;

  // Call once before the first pass; false when no spool can be made.
  bool begin(Failure &failure);
  ByteSource &firstPass();
  // For a regular file, the first pass may read at offsets instead: the
  // source, and the bytes from where the text begins into `size`. Null for
  // a spooled stream.
  FileSource *firstPassAt(std::uint64_t &size);
  // After the first pass: false when it failed or the input cannot be
  // read again. The second pass begins `skip` bytes on (a byte-order mark).
  bool rewind(Failure &failure, std::uint64_t skip = 0);
  FileSource &secondPass();
  // After the second pass: false when it failed to read.
  bool secondPassOk(Failure &failure) const;
  const std::string &name() const { return name_; }
  // The file the second pass reads, and where in it the text begins.
  std::FILE *secondFile() const { return second_; }
  std::uint64_t secondBase() const { return secondBase_; }

private:
  class Spooler;
  std::FILE *in_;
  std::string name_;
  std::FILE *spool_ = nullptr;
  std::uint64_t startOffset_ = 0;
  int seekError_ = 0; // of the first pass's return to the start
  StdioSource input_;
  std::unique_ptr<Spooler> spooler_;
  std::unique_ptr<FileSource> first_, again_;
  std::FILE *second_ = nullptr;
  std::uint64_t secondBase_ = 0;
};

// Passes a source through, keeping its first bytes for the file checks
// and passing over a byte-order mark that the rules do not read.
class HeadSource : public ByteSource {
public:
  HeadSource(ByteSource &source, const JobOptions &options);
  std::size_t read(char *buffer, std::size_t capacity) override;
  bool failed() const override { return source_.failed(); }
  // The first bytes (up to 512), the mark included.
  const std::string &head();
  std::size_t skipped() const { return skipped_; }

private:
  void start();

  ByteSource &source_;
  const JobOptions &options_;
  std::string head_;
  std::size_t pending_ = 0, skipped_ = 0;
  bool started_ = false;
};

struct StreamResult {
  TextFacts facts;                  // what the first pass saw
  Failure failure;                  // set when the run failed
  std::vector<JobFinding> findings; // refusals and warnings, as reported
  bool refused = false;             // nothing written for a hazard
  JobSummary summary;               // with options.verbose
  bool counted = false;             // summary holds the counts
  std::FILE *err = stderr;          // where findings are reported
};

// Renumbers (add) or strips (del) `in` into `out`, flushing `out` at the
// end. `outName` names `out` in a failure. False on failure.
bool processStream(std::FILE *in, const std::string &inName, std::FILE *out,
                   const std::string &outName, const Options &options,
                   StreamResult &result);

// "nseq: NAME: REASON" on `err`, the name and reason written as bytes.
void reportError(std::FILE *err, const std::string &name,
                 const std::string &reason);

// The warning for a text that ends at a 0x1A byte with bytes after it.
void reportCtrlZ(std::FILE *err, const std::string &name,
                 const TextFacts &facts);

// The findings of a job, one line each: "FILE:LINE: JUMP: message"; one
// about the whole text as "nseq: FILE: message".
void reportFindings(std::FILE *err, const std::string &name,
                    const std::vector<JobFinding> &findings);

// The summary line of -v: "NAME: 412 blocks numbered, 3 kept (N4), 0
// refused".
void reportSummary(std::FILE *err, const std::string &name,
                   const Options &options, const StreamResult &result);

// The text of an errno value (EIO for 0).
std::string reasonOf(int error);

} // namespace cli
} // namespace nseq

#endif
