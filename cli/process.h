// Renumbering or stripping one input stream into one output stream, with
// the tool's error reporting.
#ifndef NSEQ_CLI_PROCESS_H
#define NSEQ_CLI_PROCESS_H

#include <cstdio>
#include <string>

#include "cli/options.h"

namespace nseq {
namespace cli {

// Reads `in` (named `inName` in messages) twice, spooling it to a temporary
// file when it cannot be rewound, and writes the result to `out` (named
// `outName`). Returns the exit status: 0, or 1 after a message on `err`.
int processStream(std::FILE *in, const std::string &inName, std::FILE *out,
                  const std::string &outName, const Options &options,
                  std::FILE *err);

// "nseq: NAME: reason" on `err`.
void reportError(std::FILE *err, const std::string &name,
                 const std::string &reason);

} // namespace cli
} // namespace nseq

#endif
