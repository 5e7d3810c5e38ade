// The tool's side of a job: an input stream read twice (a regular file
// read again, a pipe spooled to a temporary file), the engine's steps over
// it into an output stream, and the words of what went wrong.
#ifndef NSEQ_CLI_PROCESS_H
#define NSEQ_CLI_PROCESS_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/options.h"
#include "interface/run/file_streams.h"
#include "interface/run/job.h"

namespace nseq {
namespace cli {

// What went wrong, for "nseq: NAME: REASON".
struct Failure {
  std::string name;
  std::string reason;
};

// A stream read more than once. A regular file is read again from where it
// stood (and may be read at offsets); anything else is copied to a
// temporary file during the first pass, and later readings read the copy.
// Memory stays at a few buffers.
class TwoPassInput : public JobInput {
public:
  TwoPassInput(std::FILE *in, std::string name);
  ~TwoPassInput() override;
  TwoPassInput(const TwoPassInput &) = delete;
  TwoPassInput &operator=(const TwoPassInput &) = delete;

  // Call once before the first pass; false when no spool can be made.
  // `spoolAside`: a thread of its own writes the spool.
  bool begin(Failure &failure, bool spoolAside);
  ByteSource &first() override;
  PositionalSource *firstAt(std::uint64_t &size) override;
  PositionalSource *again(std::uint64_t skip) override;
  std::string readError() const override;

private:
  class Spooler;
  std::FILE *in_;
  std::string name_;
  std::FILE *spool_ = nullptr;
  std::uint64_t startOffset_ = 0;
  int error_ = 0; // of a seek or of the spool
  StdioSource input_;
  std::unique_ptr<Spooler> spooler_;
  std::unique_ptr<FileSource> at_, again_;
};

struct StreamResult {
  TextFacts facts;                  // what the first pass saw
  Failure failure;                  // set when the run failed
  std::vector<JobFinding> findings; // refusals and warnings, as reported
  // The library's rules: the warning for a text cut at a 0x1A byte, which
  // the caller reports last ("" for none); it is among the findings too.
  std::string cutNote;
  bool refused = false;    // nothing written for a hazard
  JobSummary summary;      // with options.verbose
  bool counted = false;    // summary holds the counts
  std::FILE *err = stderr; // where findings are reported
};

// Renumbers (add) or strips (del) `in` into `out`, flushing `out` at the
// end; refusals and warnings are reported on result.err as they are found.
// `outName` names `out` in a failure. False on failure.
bool processStream(std::FILE *in, const std::string &inName, std::FILE *out,
                   const std::string &outName, const Options &options,
                   StreamResult &result);

// "nseq: NAME: REASON" on `err`, the name and reason written as bytes.
void reportError(std::FILE *err, const std::string &name,
                 const std::string &reason);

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
