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
    "                [--only-numbered] [--targets LIST] [--eol crlf|lf]\n"
    "                [--threads T] [-i [--backup[=SUFFIX]]] [FILE...]\n"
    "       nseq del [--targets LIST] [--eol crlf|lf] [--threads T]\n"
    "                [-i [--backup[=SUFFIX]]] [FILE...]\n"
    "       nseq check [--targets LIST] [FILE]\n"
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

struct OptionSpec {
  const char *name;
  bool takesValue;
  unsigned commands; // bit per Command
};

constexpr unsigned bit(Command c) { return 1u << static_cast<unsigned>(c); }
constexpr unsigned addOnly = bit(Command::add);
constexpr unsigned addDel = bit(Command::add) | bit(Command::del);
constexpr unsigned allRuns = addDel | bit(Command::check);

const OptionSpec optionSpecs[] = {
    {"--start", true, addOnly},    {"--step", true, addOnly},
    {"--width", true, addOnly},    {"--max", true, addOnly},
    {"--only-numbered", false, addOnly},
    {"--targets", true, allRuns},  {"--eol", true, addDel},
    {"--threads", true, addDel},   {"--in-place", false, addDel},
    {"--backup", false, addDel}, // its =SUFFIX is optional
};

const char *commandName(Command c) {
  switch (c) {
  case Command::add: return "add";
  case Command::del: return "del";
  case Command::check: return "check";
  default: return "";
  }
}

} // namespace

bool parseTargets(const std::string &list, unsigned &targets,
                  std::string &error) {
  static const struct {
    const char *word;
    unsigned bits;
  } words[] = {{"GOTO", targetGoto}, {"M96", targetM96}, {"M97", targetM97},
               {"M98", targetM98},   {"M99", targetM99}, {"G70", targetG70},
               {"G71", targetG71},   {"G72", targetG72}, {"G73", targetG73},
               {"all", targetAll}};
  unsigned result = targetGoto;
  std::size_t begin = 0;
  for (;;) {
    std::size_t comma = list.find(',', begin);
    std::string word = list.substr(begin, comma == std::string::npos
                                              ? std::string::npos
                                              : comma - begin);
    bool known = false;
    for (const auto &w : words)
      if (word == w.word) {
        result |= w.bits;
        known = true;
      }
    if (!known) {
      error = "--targets: unknown word '" + word +
              "' (choose from M96, M97, M98, M99, G70, G71, G72, G73, all)";
      return false;
    }
    if (comma == std::string::npos)
      break;
    begin = comma + 1;
  }
  targets = result;
  return true;
}

bool parseArguments(int argc, const char *const *argv, Options &options,
                    std::string &error) {
  options = Options();
  bool maxGiven = false, startGiven = false;
  bool endOfOptions = false;
  for (int index = 1; index < argc; ++index) {
    std::string arg = argv[index];
    if (endOfOptions || arg == "-" || arg.empty() || arg[0] != '-') {
      if (options.command == Command::none) {
        if (arg == "add") options.command = Command::add;
        else if (arg == "del") options.command = Command::del;
        else if (arg == "check") options.command = Command::check;
        else {
          error = "unknown operation '" + arg + "' (use add, del or check)";
          return false;
        }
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
    std::string name = arg, value;
    bool hasValue = false;
    std::size_t equals = arg.find('=');
    if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos) {
      name = arg.substr(0, equals);
      value = arg.substr(equals + 1);
      hasValue = true;
    }
    const OptionSpec *spec = nullptr;
    for (const auto &s : optionSpecs)
      if (name == s.name)
        spec = &s;
    if (!spec) {
      error = "unknown option '" + arg + "'";
      return false;
    }
    if (options.command == Command::none) {
      error = "missing operation before " + name + " (use add, del or check)";
      return false;
    }
    if (!(spec->commands & bit(options.command))) {
      error = "option " + name + " does not apply to " +
              commandName(options.command);
      return false;
    }
    if (spec->takesValue && !hasValue) {
      if (index + 1 >= argc) {
        error = "option " + name + " needs a value";
        return false;
      }
      value = argv[++index];
    } else if (!spec->takesValue && hasValue && name != "--backup") {
      error = "option " + name + " takes no value";
      return false;
    }

    long long number = 0;
    NumberingOptions &n = options.numbering;
    if (name == "--start") {
      if (!parseInteger(value, INT_MIN, INT_MAX, number)) {
        error = "--start takes an integer from -2147483648 to 2147483647, "
                "not '" + value + "'";
        return false;
      }
      n.start = number;
      startGiven = true;
    } else if (name == "--step") {
      if (!parseInteger(value, 1, INT_MAX, number)) {
        error = "--step takes an integer from 1 to 2147483647, not '" +
                value + "'";
        return false;
      }
      n.step = number;
    } else if (name == "--width") {
      if (!parseInteger(value, 1, 18, number)) {
        error = "--width takes an integer from 1 to 18, not '" + value + "'";
        return false;
      }
      n.width = static_cast<int>(number);
    } else if (name == "--max") {
      if (!parseInteger(value, 1, LLONG_MAX, number)) {
        error = "--max takes a positive integer, not '" + value + "'";
        return false;
      }
      n.max = number;
      maxGiven = true;
    } else if (name == "--only-numbered") {
      n.onlyNumbered = true;
    } else if (name == "--targets") {
      if (!parseTargets(value, options.targets, error))
        return false;
    } else if (name == "--eol") {
      if (value == "crlf") options.eol = Eol::crlf;
      else if (value == "lf") options.eol = Eol::lf;
      else {
        error = "--eol takes crlf or lf, not '" + value + "'";
        return false;
      }
    } else if (name == "--threads") {
      if (!parseInteger(value, 0, 64, number)) {
        error = "--threads takes an integer from 0 to 64, not '" + value + "'";
        return false;
      }
      options.threads = static_cast<int>(number);
    } else if (name == "--in-place") {
      options.inPlace = true;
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
  // Without --start the first program counts like every program after an
  // "O" line: from the step on (1 by default, as the library does).
  if (!startGiven)
    options.numbering.start = options.numbering.step;
  if (maxGiven && options.numbering.max < options.numbering.step) {
    error = "--max must be at least the step (" +
            std::to_string(options.numbering.step) + ")";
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
  if (options.command == Command::check && options.files.size() > 1) {
    error = "check takes at most one FILE";
    return false;
  }
  if (!options.inPlace && options.files.size() > 1) {
    error = "several FILEs need --in-place (-i)";
    return false;
  }
  return true;
}

} // namespace cli
} // namespace nseq
