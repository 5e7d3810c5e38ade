#include "cli/options.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace nseq {
namespace cli {

const char usageText[] =
    "usage: nseq add [--start N] [--step K] [--width W] [--max M]\n"
    "                [--only-numbered] [--keep-numbered] [--keep LIST]\n"
    "                [--targets LIST] [--library-rules] [--force]\n"
    "                [--eol crlf|lf] [--threads T] [-v]\n"
    "                [-i [--backup[=SUFFIX]] | --diff] [FILE...]\n"
    "       nseq del [--keep LIST] [--targets LIST] [--library-rules]\n"
    "                [--force] [--eol crlf|lf] [--threads T] [-v]\n"
    "                [-i [--backup[=SUFFIX]] | --diff] [FILE...]\n"
    "       nseq check [--targets LIST] [--library-rules] [--force]\n"
    "                [FILE...]\n"
    "       nseq --help | --version\n";

namespace {

bool parseInteger(const std::string &text, long long low, long long high,
                  long long &value) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])))
    return false;
  errno = 0;
  char *end = nullptr;
  long long parsed = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || parsed < low || parsed > high)
    return false;
  value = parsed;
  return true;
}

// The tool's own options; the rest are the job's.
struct OptionSpec {
  const char *name;
  bool takesValue;
  unsigned commands; // bit per Command
};

constexpr unsigned bit(Command c) { return 1u << static_cast<unsigned>(c); }
constexpr unsigned addDel = bit(Command::add) | bit(Command::del);

const OptionSpec toolOptions[] = {
    {"--threads", true, addDel}, {"--in-place", false, addDel},
    {"--diff", false, addDel},   {"--verbose", false, addDel},
    {"--backup", false, addDel}, // its =SUFFIX is optional
};

const char *commandName(Command c) {
  switch (c) {
  case Command::add:
    return "add";
  case Command::del:
    return "del";
  case Command::check:
    return "check";
  default:
    return "";
  }
}

} // namespace

bool parseArguments(int argc, const char *const *argv, Options &options,
                    std::string &error) {
  options = Options();
  bool endOfOptions = false;
  for (int index = 1; index < argc; ++index) {
    std::string arg = argv[index];
    if (endOfOptions || arg == "-" || arg.empty() || arg[0] != '-') {
      if (options.command == Command::none) {
        if (arg == "add")
          options.command = Command::add;
        else if (arg == "del")
          options.command = Command::del;
        else if (arg == "check")
          options.command = Command::check;
        else {
          error = "unknown operation '" + arg + "' (use add, del or check)";
          return false;
        }
        options.job.op = options.command == Command::add   ? JobOp::add
                         : options.command == Command::del ? JobOp::del
                                                           : JobOp::check;
        continue;
      }
      options.files.push_back(arg);
      continue;
    }
    if (arg == "--") {
      endOfOptions = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      options.command = Command::help;
      return true;
    }
    if (arg == "--version" || arg == "-V") {
      options.command = Command::version;
      return true;
    }
    if (arg == "-i")
      arg = "--in-place";
    else if (arg == "-v")
      arg = "--verbose";
    std::string name = arg, value;
    bool hasValue = false;
    std::size_t equals = arg.find('=');
    if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos) {
      name = arg.substr(0, equals);
      value = arg.substr(equals + 1);
      hasValue = true;
    }
    const OptionSpec *spec = nullptr;
    for (const auto &s : toolOptions)
      if (name == s.name)
        spec = &s;
    const std::string bare =
        name.compare(0, 2, "--") == 0 ? name.substr(2) : std::string();
    const bool jobOption = !spec && !bare.empty() && isJobOption(bare);
    if (!spec && !jobOption) {
      error = "unknown option '" + arg + "'";
      return false;
    }
    if (options.command == Command::none) {
      error = "missing operation before " + name + " (use add, del or check)";
      return false;
    }
    const bool applies = spec ? (spec->commands & bit(options.command)) != 0
                              : jobOptionApplies(options.job.op, bare);
    if (!applies) {
      error = "option " + name + " does not apply to " +
              commandName(options.command);
      return false;
    }
    const bool takesValue = spec ? spec->takesValue : !isJobFlag(bare);
    if (takesValue && !hasValue) {
      if (index + 1 >= argc) {
        error = "option " + name + " needs a value";
        return false;
      }
      value = argv[++index];
    } else if (!takesValue && hasValue && name != "--backup") {
      error = "option " + name + " takes no value";
      return false;
    }
    if (jobOption) {
      if (!setJobOption(options.job, bare, value, error))
        return false;
      continue;
    }

    long long number = 0;
    if (name == "--threads") {
      if (!parseInteger(value, 0, 64, number)) {
        error = "--threads takes an integer from 0 to 64, not '" + value + "'";
        return false;
      }
      // T threads treat the text: from 2 on, T workers; 0 and 1 are the
      // calling thread alone, with no worker to wait for.
      options.threads = number < 2 ? 0 : static_cast<int>(number);
    } else if (name == "--in-place") {
      options.inPlace = true;
    } else if (name == "--diff") {
      options.diff = true;
    } else if (name == "--verbose") {
      options.verbose = true;
    } else if (name == "--backup") {
      options.backup = true;
      if (hasValue) {
        if (value.empty() || value.find_first_of("/\\") != std::string::npos) {
          error = "--backup takes a suffix without a folder separator, not '" +
                  value + "'";
          return false;
        }
        options.backupSuffix = value;
      }
    }
  }
  if (options.command == Command::none) {
    error = "missing operation (use add, del or check)";
    return false;
  }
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
  if (options.inPlace)
    for (const std::string &file : options.files)
      if (file == "-") {
        error = "--in-place cannot rewrite standard input ('-')";
        return false;
      }
  if (options.command != Command::check && !options.inPlace &&
      options.files.size() > 1) {
    error = "several FILEs need --in-place (-i)";
    return false;
  }
  return true;
}

} // namespace cli
} // namespace nseq
