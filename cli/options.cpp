/*
 * Turns the argument list into an Options record or an error text, and prints nothing itself.
 * parseArguments goes through the words once. For an option it looks up a table row, which decides
 * whether the option fits the operation, whether it takes a value, and whether setToolOption or
 * setJobOption stores it. The operation must therefore come before its options. Combinations are
 * judged by crossChecks at the end, when everything has been read.
 */
#include "cli/options.h"

namespace nseq {
namespace cli {

// Checked against the option table by the tests: every option that applies
// to an operation stands in its lines.
const char usageText[] =
    "usage: nseq add [--control NAME] [--rewrite] [--start N] [--step K]\n"
    "                [--width W] [--max M] [--only-numbered] "
    "[--keep-numbered]\n"
    "                [--keep LIST] [--targets LIST] [--library-rules]\n"
    "                [--force] [--eol crlf|lf|cr] [--threads T] [-v]\n"
    "                [-i [--backup[=SUFFIX]] | --diff] [FILE...]\n"
    "       nseq del [--control NAME] [--keep LIST] [--targets LIST]\n"
    "                [--library-rules] [--force] [--eol crlf|lf|cr]\n"
    "                [--threads T] [-v] [-i [--backup[=SUFFIX]] | --diff]\n"
    "                [FILE...]\n"
    "       nseq check [--control NAME] [--targets LIST] [--library-rules]\n"
    "                [--force] [FILE...]\n"
    "       nseq --help | --version\n";

namespace {

// The tool's own options, read into `options`.
bool setToolOption(Options &options, const OptionRow &row,
                   const std::string &value, bool hasValue,
                   std::string &error) {
  const std::string name = row.name;
  if (name == "threads") {
    long long number = 0;
    if (!optionInteger(row, value, number, error))
      return false;
    // T threads treat the text: from 2 on, T workers; 0 and 1 are the
    // calling thread alone, with no worker to wait for.
    options.threads = number < 2 ? 0 : static_cast<int>(number);
  } else if (name == "in-place") {
    options.inPlace = true;
  } else if (name == "diff") {
    options.diff = true;
  } else if (name == "verbose") {
    options.verbose = true;
  } else if (name == "backup") {
    options.backup = true;
    // A bare --backup keeps the default suffix.
    if (hasValue) {
      // The suffix is appended to the path of the rewritten file. A separator would put the backup
      // in another folder, and an empty suffix would give it the file's own name, so that naming
      // the backup would undo the rewrite.
      if (value.empty() || value.find_first_of("/\\") != std::string::npos) {
        error = "--backup takes a suffix without a folder separator, not '" +
                value + "'";
        return false;
      }
      options.backupSuffix = value;
    }
  }
  return true;
}

bool crossChecks(Options &options, std::string &error) {
  if (!finishJobOptions(options.job, error))
    return false;
  if (options.inPlace && options.diff) {
    error = "--diff shows a change without making it; it cannot go with "
            "--in-place";
    return false;
  }
  if (options.inPlace && options.files.empty()) {
    error = "--in-place needs at least one FILE";
    return false;
  }
  if (options.backup && !options.inPlace) {
    error = "--backup needs --in-place (-i)";
    return false;
  }
  // parseArguments keeps "-" as a file name, so it has to be looked for here.
  if (options.inPlace)
    for (const std::string &file : options.files)
      if (file == "-") {
        error = "--in-place cannot rewrite standard input ('-')";
        return false;
      }
  // add and del without --in-place write one result to standard output; check may read many files
  // into one report.
  if (options.job.op != Operation::check && !options.inPlace &&
      options.files.size() > 1) {
    error = "several FILEs need --in-place (-i)";
    return false;
  }
  return true;
}

} // namespace

bool parseArguments(int argc, const char *const *argv, Options &options,
                    std::string &error) {
  // Clears what an earlier call left. After a failure the record may be partly filled and should
  // not be used.
  options = Options();
  bool endOfOptions = false, haveOperation = false;
  for (int index = 1; index < argc; ++index) {
    const std::string arg = argv[index];
    // A lone "-", an empty word and all words after "--" are no options. The first of them must be
    // the operation, and the later ones are files.
    if (endOfOptions || arg == "-" || arg.empty() || arg[0] != '-') {
      if (haveOperation) {
        options.files.push_back(arg);
      } else if (operationOf(arg, options.job.op)) {
        haveOperation = true;
      } else {
        error = "unknown operation '" + arg + "' (use add, del or check)";
        return false;
      }
      continue;
    }
    if (arg == "--") {
      endOfOptions = true;
      continue;
    }
    const OptionRow *row = nullptr;
    std::string value;
    bool hasValue = false;
    if (arg.compare(0, 2, "--") == 0) {
      // For "--start=10" the sign is at 7, so the name is the 5 characters from 2 on, "start", and
      // the value is "10".
      const std::size_t equals = arg.find('=');
      row = findOption(arg.substr(
          2, equals == std::string::npos ? std::string::npos : equals - 2));
      if (equals != std::string::npos) {
        value = arg.substr(equals + 1);
        // Kept apart from the value, so that "--backup=" can be told from "--backup".
        hasValue = true;
      }
    } else if (arg.size() == 2) {
      // Only one letter is taken, so "-iv" is an unknown option and not -i with -v.
      row = findShortOption(arg[1]);
    }
    if (!row) {
      error = "unknown option '" + arg + "'";
      return false;
    }
    const std::string name = "--" + std::string(row->name);
    // A row without operation bits is a request that needs no operation. It ends the parse at
    // once, and later words are not looked at.
    if (row->ops == 0) {
      if (hasValue) {
        error = "unknown option '" + arg + "'";
        return false;
      }
      options.request = name == "--help" ? Request::help : Request::version;
      return true;
    }
    if (!haveOperation) {
      error = "missing operation before " + name + " (use add, del or check)";
      return false;
    }
    if (!(row->ops & operationBit(options.job.op))) {
      error = "option " + name + " does not apply to " +
              operationName(options.job.op);
      return false;
    }
    // An optional value counts only behind "=": in "--backup .old" the second word is a FILE.
    const bool takesValue =
        row->kind != OptionKind::flag && row->kind != OptionKind::optional;
    if (takesValue && !hasValue) {
      if (index + 1 >= argc) {
        error = "option " + name + " needs a value";
        return false;
      }
      // The next word is taken whatever it looks like, so "--start -5" passes "-5" on as the
      // value.
      value = argv[++index];
    } else if (row->kind == OptionKind::flag && hasValue) {
      error = "option " + name + " takes no value";
      return false;
    }
    if (!(row->toolOnly ? setToolOption(options, *row, value, hasValue, error)
                        : setJobOption(options.job, row->name, value, error)))
      return false;
  }
  if (!haveOperation) {
    error = "missing operation (use add, del or check)";
    return false;
  }
  return crossChecks(options, error);
}

} // namespace cli
} // namespace nseq
