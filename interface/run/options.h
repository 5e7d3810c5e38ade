// The options of a job, one table for every front end: each option is one
// row (its name, the operations it applies to, the kind and range of its
// value, its help text). The command line, --help, the page and the tests
// all read this table, and every value is parsed here, by setJobOption().
#ifndef NSEQ_INTERFACE_RUN_OPTIONS_H
#define NSEQ_INTERFACE_RUN_OPTIONS_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "interface/run/run.h"
#include "rules/controls.h"
#include "rules/numbering.h"
#include "rules/targets.h"

namespace nseq {

enum class JobEol { automatic, crlf, lf, cr };

// The operations as bits, for the table.
constexpr unsigned operationBit(Operation op) {
  return 1u << static_cast<unsigned>(op);
}
constexpr unsigned forAdd = operationBit(Operation::add);
constexpr unsigned forAddDel = forAdd | operationBit(Operation::del);
constexpr unsigned forAll = forAddDel | operationBit(Operation::check);

// "add", "del", "check".
const char *operationName(Operation op);
// The operation of a name; false when there is none.
bool operationOf(std::string_view name, Operation &op);

struct JobOptions {
  Operation op = Operation::add;
  // The library's rules and defaults instead of the machine rules.
  bool libraryRules = false;
  NumberingOptions numbering; // add only
  bool startGiven = false;    // --start was set
  bool maxGiven = false;      // --max was set
  unsigned targets = targetAll;
  bool targetsGiven = false;     // --targets was set
  std::vector<std::string> keep; // --keep: digit texts, kept like labels
  bool keepNumbered = false;     // add: every number a block carries stays
  // add: a clean grid, every reference rewritten to its block's new number
  bool rewrite = false;
  bool force = false; // write where the tool would refuse
  JobEol eol = JobEol::automatic;
  // --control: only that family's constructs count and its limits hold;
  // null: every family's constructs count.
  const Control *control = nullptr;
};

enum class OptionKind {
  flag,     // no value; the page gives "", "true" or "false"
  integer,  // a whole number in [low, high]
  list,     // a comma-separated list
  choice,   // one word of `value`, '|' between them
  optional, // a flag that may take "=VALUE" (--backup[=SUFFIX])
};

struct OptionRow {
  const char *name; // the long name without dashes: "start"
  char letter;      // the short name ('i' for -i), 0 for none
  unsigned ops;     // the operations it applies to (operationBit)
  OptionKind kind;
  long long low, high; // an integer's range
  const char *value;   // what --help shows for the value: "N", "LIST"
  const char *help;    // --help's lines for it, each ending with '\n'
  bool toolOnly;       // the command line's alone: not a job's or the page's
};

// Every option, in the order --help lists them.
extern const OptionRow optionRows[];
extern const std::size_t optionRowCount;

// The row of a long name without dashes; null when there is none.
const OptionRow *findOption(std::string_view name);
// The row of a short name; null when there is none.
const OptionRow *findShortOption(char letter);

// One option of a job (no tool-only row) by its long name without dashes,
// its value as text ("start", "100"; a flag takes "" or "true"/"false").
// False with a one-line message (no "nseq: ", no line end) in `error`.
bool setJobOption(JobOptions &options, std::string_view name,
                  std::string_view value, std::string &error);

// The one reading of an integer option's value, within its row's range;
// false with the message that names the range.
bool optionInteger(const OptionRow &row, std::string_view value,
                   long long &number, std::string &error);

// Cross checks and defaults after all options are set (--max below --start
// or below the step, --keep-numbered with del, ...). Call once.
bool finishJobOptions(JobOptions &options, std::string &error);

// The option lines of --help, from the table: a heading for each set of
// operations, then each option with its help text.
std::string optionHelp();

// The rule set a job's options choose.
inline RuleSet ruleSetOf(const JobOptions &options) {
  return options.libraryRules ? RuleSet::library : RuleSet::machine;
}

} // namespace nseq

#endif
