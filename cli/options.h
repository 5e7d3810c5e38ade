// The command line of the nseq tool, parsed without side effects so that
// it can be tested on its own. Every option is a row of the one option
// table (interface/run/options.h); the values of a job's options are
// parsed there.
#ifndef NSEQ_CLI_OPTIONS_H
#define NSEQ_CLI_OPTIONS_H

#include <string>
#include <vector>

#include "interface/run/options.h"

namespace nseq {
namespace cli {

// What the command line asks for: a job (job.op says which), or a text.
enum class Request { run, help, version };

struct Options {
  Request request = Request::run;
  JobOptions job;
  bool inPlace = false;
  bool diff = false;    // a unified diff of input and result instead
  bool verbose = false; // a summary line per file on standard error
  bool backup = false;  // -i keeps the original as FILE + backupSuffix
  std::string backupSuffix = ".bak";
  // Worker threads (--threads T: T of them from 2 on, none for 0 and 1);
  // -1: as many as the processors the tool may use suit.
  int threads = -1;
  std::vector<std::string> files; // empty: standard input
};

// Parses argv[1..argc-1]. On a usage error returns false with a one-line
// message (without "nseq: " and without a line end) in `error`.
bool parseArguments(int argc, const char *const *argv, Options &options,
                    std::string &error);

extern const char usageText[];

} // namespace cli
} // namespace nseq

#endif
