// nseq add -i / del -i: rewrites a file through a temporary file in its own
// folder, so that the file is either replaced whole or left as it was.
#ifndef NSEQ_CLI_INPLACE_H
#define NSEQ_CLI_INPLACE_H

#include <cstdio>
#include <string>

#include "cli/options.h"

namespace nseq {
namespace cli {

// Where --backup keeps the original.
struct Backup {
  // An earlier backup stays: the original takes the first free name of
  // FILE.bak, FILE.bak.1, FILE.bak.2, ... instead of replacing it.
  bool keepEarlier = false;
  std::string name; // set to the name the original was given
};

// Rewrites `path` (through a symbolic link: the file it names) with the
// result of options.command. On failure reports "nseq: PATH: reason" on
// `err`, removes the temporary file and returns false; the file is then
// byte for byte as it was.
bool rewriteInPlace(const std::string &path, const Options &options,
                    std::FILE *err, Backup *backup = nullptr);

// Makes SIGINT, SIGTERM and SIGHUP remove the temporary file being written
// before the tool dies of them.
void removeTemporaryOnSignals();

} // namespace cli
} // namespace nseq

#endif
