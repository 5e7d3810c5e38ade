// The command line of the nseq tool, parsed without side effects so that
// it can be tested on its own.
#ifndef NSEQ_CLI_OPTIONS_H
#define NSEQ_CLI_OPTIONS_H

#include <string>
#include <vector>

#include "rules/labels.h"
#include "rules/numbering.h"

namespace nseq {
namespace cli {

enum class Command { none, add, del, check, help, version };
enum class Eol { automatic, crlf, lf };

struct Options {
  Command command = Command::none;
  NumberingOptions numbering;
  unsigned targets = targetGoto;
  Eol eol = Eol::automatic;
  bool inPlace = false;
  bool backup = false; // -i keeps the original as FILE + backupSuffix
  std::string backupSuffix = ".bak";
  int threads = -1; // worker threads; -1: as many as the machine suits
  std::vector<std::string> files; // empty: standard input
};

// Parses argv[1..argc-1]. On a usage error returns false with a one-line
// message (without "nseq: " and without a line end) in `error`.
bool parseArguments(int argc, const char *const *argv, Options &options,
                    std::string &error);

// Parses a list such as "M97,G71" or "all" into target-word bits (GOTO is
// always included). False on an unknown word.
bool parseTargets(const std::string &list, unsigned &targets,
                  std::string &error);

extern const char usageText[];

} // namespace cli
} // namespace nseq

#endif
