// Reading one input stream twice (rewinding a regular file, spooling a pipe
// to a temporary file) and renumbering or stripping it into one output
// stream. Failures come back as data, so each front end words them.
#ifndef NSEQ_CLI_PROCESS_H
#define NSEQ_CLI_PROCESS_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "cli/options.h"
#include "platform/file_io.h"
#include "interface/run/run.h"
#include "interface/run/textio.h"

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
  // read again.
  bool rewind(Failure &failure);
  FileSource &secondPass();
  // After the second pass: false when it failed to read.
  bool secondPassOk(Failure &failure) const;
  const std::string &name() const { return name_; }

private:
  class Spooler;
  std::FILE *in_;
  std::string name_;
  std::FILE *spool_ = nullptr;
  std::uint64_t startOffset_ = 0;
  StdioSource input_;
  std::unique_ptr<Spooler> spooler_;
  std::unique_ptr<FileSource> first_, again_;
};

struct StreamResult {
  TextFacts facts; // what the first pass saw
  Failure failure; // set when the run failed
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

// The text of an errno value (EIO for 0).
std::string reasonOf(int error);

} // namespace cli
} // namespace nseq

#endif
