/*
 * Turns option names and values into a JobOptions and prints the help, both driven by one table of
 * rows. setJobOption() takes one option at a time: it finds the row, checks that the operation
 * accepts it, parses the value and stores it. finishJobOptions() has to run after the last of
 * these calls, because it fills in defaults that depend on which options were given and rejects
 * combinations. Both return false with a one-line reason in `error`, and fields stored up to then
 * stay stored.
 */
#include "interface/run/options.h"

#include <charconv>
#include <climits>

#include "rules/digits.h"

namespace nseq {

// The two numbers in a row are the inclusive bounds that optionInteger() enforces, so they matter
// for integer rows only. The last field marks options that setJobOption() turns away. Row order is
// also help order: optionHelp() begins a new heading wherever the operations differ from those of
// the row before, so moving a row can add or split headings.
const OptionRow optionRows[] = {
    {"start", 0, forAdd, OptionKind::integer, INT_MIN, INT_MAX, "N",
     "first number of every program (default: the step;\n"
     "0 to 2147483647, at least the control's smallest;\n"
     "with --library-rules from -2147483648)\n",
     false},
    {"step", 0, forAdd, OptionKind::integer, 1, INT_MAX, "K",
     "numbers advance by K (1 to 2147483647, default 1)\n", false},
    {"width", 0, forAdd, OptionKind::integer, 1, 18, "W",
     "write at least W digits, zero-padded (1 to 18)\n", false},
    {"max", 0, forAdd, OptionKind::integer, 1, LLONG_MAX, "M",
     "a number that would pass M wraps to the start (M at\n"
     "least the start and the step); a warning names the\n"
     "line\n",
     false},
    {"only-numbered", 0, forAdd, OptionKind::flag, 0, 0, nullptr,
     "renumber only blocks that carry a number already;\n"
     "leave every other line as it is\n",
     false},
    {"keep-numbered", 0, forAdd, OptionKind::flag, 0, 0, nullptr,
     "every block that carries a number keeps it; fresh\n"
     "numbers go to the others and equal none of them\n",
     false},
    {"control", 0, forAll, OptionKind::choice, 0, 0, "NAME",
     "the control the program is for: only its words name\n"
     "blocks, and its number range holds (a numbering past\n"
     "it is refused): fanuc haas mitsubishi okuma siemens\n"
     "heidenhain fagor linuxcnc sinumerik8xx (@-codes) isg\n"
     "($GOTO) codesys (G20); default: every control's words\n",
     false},
    {"rewrite", 0, forAdd, OptionKind::flag, 0, 0, nullptr,
     "a clean grid: every block gets start, start+step, ...\n"
     "and every jump the new number of the block it names;\n"
     "refused where that block cannot be told from the text\n",
     false},
    {"targets", 0, forAll, OptionKind::list, 0, 0, "LIST",
     "comma-separated words, any letter case, whose numbers\n"
     "also name blocks: M96 M97 M99 (their P word), M98 (its\n"
     "Q or H word), G70 G71 G72 G73 (their P and Q words),\n"
     "G65 (H80..H86 P), IF (IF [..] N), @ (@1xx K), RPT,\n"
     "SEQUENCE (L SEQUENCE N), G20 (G20 L), all (the\n"
     "default), or goto (GOTO alone)\n",
     false},
    {"library-rules", 0, forAll, OptionKind::flag, 0, 0, nullptr,
     "the library's rules and defaults (ADD_N, DEL_N):\n"
     "GOTO alone, a line told by its first character, an O\n"
     "line restarts at the step, the text ends at 0x1A,\n"
     "no refusal\n",
     false},
    {"force", 0, forAll, OptionKind::flag, 0, 0, nullptr,
     "write where nseq would refuse, with the warnings\n", false},
    {"keep", 0, forAddDel, OptionKind::list, 0, 0, "LIST",
     "comma-separated numbers kept like a jump's and never\n"
     "given out (10,N0020)\n",
     false},
    {"eol", 0, forAddDel, OptionKind::choice, 0, 0, "crlf|lf|cr",
     "line ends of the output (default: as the input's first\n"
     "line; CR LF when it has none; CR when every line ends\n"
     "in a lone CR and the text holds no line feed)\n",
     false},
    {"threads", 0, forAddDel, OptionKind::integer, 0, 64, "T",
     "threads that treat a large program (0 to 64): T\n"
     "workers from 2 on, beside the main thread that hands\n"
     "the pieces out; 0 or 1: the main thread alone;\n"
     "default: one per processor nseq may run on (its CPU\n"
     "affinity), at most 8; the output is the same\n",
     true},
    {"diff", 0, forAddDel, OptionKind::flag, 0, 0, nullptr,
     "print a unified diff of input and result instead;\n"
     "nothing is changed (not with -i)\n",
     true},
    {"verbose", 'v', forAddDel, OptionKind::flag, 0, 0, nullptr,
     "a summary per file on standard error: 'part.nc: 412\n"
     "blocks numbered, 3 kept (N4, N9, N700), 0 refused'\n",
     true},
    {"in-place", 'i', forAddDel, OptionKind::flag, 0, 0, nullptr,
     "rewrite each FILE (several allowed); a file that fails\n"
     "or is refused is left unchanged and the others are\n"
     "still done\n",
     true},
    {"backup", 0, forAddDel, OptionKind::optional, 0, 0, "SUFFIX",
     "with -i: keep each original as FILE.bak (or FILE\n"
     "and SUFFIX)\n",
     true},
    {"help", 'h', 0, OptionKind::flag, 0, 0, nullptr, "this text\n", true},
    {"version", 'V', 0, OptionKind::flag, 0, 0, nullptr, "the version\n", true},
};
const std::size_t optionRowCount = sizeof optionRows / sizeof optionRows[0];

// operationOf() compares against these same words, so a spelling changed here changes both what is
// printed and what is accepted.
const char *operationName(Operation op) {
  switch (op) {
  case Operation::add:
    return "add";
  case Operation::del:
    return "del";
  case Operation::check:
    return "check";
  }
  // Reached only when `op` holds a value outside the enumerators.
  return "";
}

// Matches the exact lower-case word; `op` is left as it was when nothing matches.
bool operationOf(std::string_view name, Operation &op) {
  for (Operation o : {Operation::add, Operation::del, Operation::check})
    if (name == operationName(o)) {
      op = o;
      return true;
    }
  return false;
}

// Takes the full name without its dashes; a shortened or differently cased name gives null.
// Tool-only rows are found too, so a caller that must not accept them tests toolOnly itself.
const OptionRow *findOption(std::string_view name) {
  for (const OptionRow &row : optionRows)
    if (name == row.name)
      return &row;
  return nullptr;
}

// Rows without a short form hold 0 as their letter. The test for 0 keeps a zero argument from
// matching the first such row.
const OptionRow *findShortOption(char letter) {
  for (const OptionRow &row : optionRows)
    if (row.letter != 0 && row.letter == letter)
      return &row;
  return nullptr;
}

namespace {

// Maps only a to z and leaves other bytes alone, so the result does not depend on the locale.
char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

bool sameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i]))
      return false;
  return true;
}

// Collects the bits of each word and writes `targets` only when the whole list is good, so a
// failed list leaves the earlier setting in place. A later list replaces an earlier one instead of
// adding to it.
bool parseTargetList(std::string_view list, unsigned &targets,
                     std::string &error) {
  // GOTO's bit is set before any word is read: a list of "M97" alone still protects GOTO.
  unsigned result = targetGoto;
  for (;;) {
    std::size_t comma = list.find(',');
    std::string_view word = list.substr(0, comma);
    unsigned bits = 0;
    if (!targetWordBits(word, bits)) {
      // GOTO always counts: not offered.
      std::string names;
      for (std::size_t i = 1; i < targetWordCount; ++i)
        names += std::string(i > 1 ? ", " : "") + targetWordNames[i].name;
      error = "--targets: unknown word '" + std::string(word) +
              "' (choose from " + names + ")";
      return false;
    }
    result |= bits;
    // Without a comma find() gave npos and substr() took the whole rest, so this was the last
    // word. "M96,M97" gives "M96" with the comma at 3, then "M97" with none.
    if (comma == std::string_view::npos)
      break;
    list.remove_prefix(comma + 1);
  }
  targets = result;
  return true;
}

// Appends to `keep`, so repeated options add up. The digits stay text, leading zeros included:
// "10,N0020" adds "10" and "0020". When a later entry is bad, the ones before it have already been
// added.
bool parseKeepList(std::string_view list, std::vector<std::string> &keep,
                   std::string &error) {
  for (;;) {
    std::size_t comma = list.find(',');
    std::string_view number = list.substr(0, comma);
    // "N100" is written as a block carries it; the digits are the number.
    if (!number.empty() && (number[0] == 'N' || number[0] == 'n'))
      number.remove_prefix(1);
    // Starts out false for an empty entry, which the loop below could not catch. That rejects a
    // lone "N", an empty list and the gap in "1,,2".
    bool digits = !number.empty();
    for (char c : number)
      digits = digits && isDigit(c);
    if (!digits) {
      error = "--keep takes comma-separated block numbers, not '" +
              std::string(list.substr(0, comma)) + "'";
      return false;
    }
    keep.emplace_back(number);
    if (comma == std::string_view::npos)
      return true;
    list.remove_prefix(comma + 1);
  }
}

} // namespace

// The range is inclusive, and `number` changes only on success. from_chars() skips no blanks and
// takes no plus sign, and it reports a value too large for long long as an error, so nothing wraps
// around.
bool optionInteger(const OptionRow &row, std::string_view value,
                   long long &number, std::string &error) {
  long long parsed = 0;
  const char *end = value.data() + value.size();
  const auto result = std::from_chars(value.data(), end, parsed);
  // The end test rejects trailing text: "10x" parses as 10 but stops before the x.
  if (!value.empty() && result.ec == std::errc() && result.ptr == end &&
      parsed >= row.low && parsed <= row.high) {
    number = parsed;
    return true;
  }
  // A row from 1 to LLONG_MAX has no upper bound worth printing. Others name both ends, as in
  // "--width takes an integer from 1 to 18, not '19'".
  const std::string range = row.low == 1 && row.high == LLONG_MAX
                                ? "a positive integer"
                                : "an integer from " + std::to_string(row.low) +
                                      " to " + std::to_string(row.high);
  error = "--" + std::string(row.name) + " takes " + range + ", not '" +
          std::string(value) + "'";
  return false;
}

// `options.op` must be set before the first call, since it decides which options are accepted.
// `name` comes without its dashes, and an option without a value passes an empty one.
bool setJobOption(JobOptions &options, std::string_view name,
                  std::string_view value, std::string &error) {
  const OptionRow *row = findOption(name);
  const std::string dashed = "--" + std::string(name);
  // A tool-only option gets the same answer as a name that is not in the table, because nothing
  // below stores it.
  if (!row || row->toolOnly) {
    error = "unknown option '" + dashed + "'";
    return false;
  }
  if (!(row->ops & operationBit(options.op))) {
    error =
        "option " + dashed + " does not apply to " + operationName(options.op);
    return false;
  }
  // A flag is on with an empty value or "true" and off with "false", so a later call can undo an
  // earlier one.
  bool on = true;
  if (row->kind == OptionKind::flag) {
    if (value == "false")
      on = false;
    else if (!value.empty() && value != "true") {
      error = "option " + dashed + " takes no value";
      return false;
    }
  }
  // Integers are parsed and checked against their row before the names are told apart, so the
  // branches below store a number known to be in range. The narrowing to int for the width
  // therefore loses nothing: it is 1 to 18.
  long long number = 0;
  if (row->kind == OptionKind::integer &&
      !optionInteger(*row, value, number, error))
    return false;
  NumberingOptions &n = options.numbering;
  if (name == "start") {
    // startGiven is recorded beside the number because the number alone cannot show it was chosen;
    // without the mark finishJobOptions() would replace it with the step.
    n.start = number;
    options.startGiven = true;
  } else if (name == "step") {
    n.step = number;
  } else if (name == "width") {
    n.width = static_cast<int>(number);
  } else if (name == "max") {
    n.max = number;
    options.maxGiven = true;
  } else if (name == "only-numbered") {
    n.onlyNumbered = on;
  } else if (name == "keep-numbered") {
    options.keepNumbered = on;
  } else if (name == "rewrite") {
    options.rewrite = on;
  } else if (name == "force") {
    options.force = on;
  } else if (name == "library-rules") {
    options.libraryRules = on;
  } else if (name == "targets") {
    if (!parseTargetList(value, options.targets, error))
      return false;
    options.targetsGiven = true;
  } else if (name == "keep") {
    if (!parseKeepList(value, options.keep, error))
      return false;
  } else if (name == "control") {
    // Stored before it is tested, so an unknown name also clears a control set earlier.
    options.control = findControl(value);
    if (!options.control) {
      error = "--control: unknown control '" + std::string(value) +
              "' (choose from " + controlNames() + ")";
      return false;
    }
  } else if (name == "eol") {
    if (sameWord(value, "crlf"))
      options.eol = JobEol::crlf;
    else if (sameWord(value, "lf"))
      options.eol = JobEol::lf;
    else if (sameWord(value, "cr"))
      options.eol = JobEol::cr;
    else {
      error = "--eol takes crlf, lf or cr, not '" + std::string(value) + "'";
      return false;
    }
  }
  // A name without a branch above would end here as accepted with nothing stored, so a new row
  // that is not tool-only needs a branch of its own.
  return true;
}

// The steps build on each other: the start is settled before the limits are compared with it, and
// the control's range comes last, when start and max are known to fit together.
bool finishJobOptions(JobOptions &options, std::string &error) {
  NumberingOptions &n = options.numbering;
  // The library's rules protect GOTO alone unless told otherwise.
  if (options.libraryRules && !options.targetsGiven)
    options.targets = targetGoto;
  // Without --start every program counts from the step.
  if (!options.startGiven)
    n.start = n.step;
  // Tested before the start so that the message names what was given: with a step of 10, a max of
  // 5 and no --start, the start is 10 as well, and the step is the number to report.
  if (options.maxGiven && n.max < n.step) {
    error = "--max must be at least the step (" + std::to_string(n.step) + ")";
    return false;
  }
  if (options.maxGiven && n.max < n.start) {
    error = "--max must be at least --start (" + std::to_string(n.start) + ")";
    return false;
  }
  // setJobOption() refuses this for other operations already; the test here covers a JobOptions
  // whose fields were set directly.
  if (options.keepNumbered && options.op != Operation::add) {
    error = "--keep-numbered applies to add only";
    return false;
  }
  if (options.rewrite) {
    // A clean grid keeps no number: nothing to keep, and the library's
    // rules rewrite no jump.
    const char *other = options.keepNumbered    ? "--keep-numbered"
                        : !options.keep.empty() ? "--keep"
                        : options.libraryRules  ? "--library-rules"
                                                : nullptr;
    if (other) {
      error = std::string("--rewrite gives every block a fresh number; it "
                          "cannot go with ") +
              other;
      return false;
    }
  }
  // No control takes a negative number; the library's rules take any, as
  // the library does.
  if (options.op == Operation::add && n.start < 0 && !options.libraryRules) {
    error = "--start " + std::to_string(n.start) +
            ": no control takes a negative sequence number (the least is 0)";
    return false;
  }
  if (const Control *control = options.control) {
    if (options.libraryRules) {
      error = "--control reads a program as that control does; it cannot "
              "go with --library-rules";
      return false;
    }
    // An explicit --targets outranks the control's own set.
    if (!options.targetsGiven)
      options.targets = control->targets;
    // Only add gives out numbers, so del and check take the control's target words but not its
    // range.
    if (options.op == Operation::add) {
      // Without --start this tests the step, which became the start above.
      if (n.start < control->minNumber) {
        error = "--start " + std::to_string(n.start) + ": " + control->name +
                " numbers blocks from " + std::to_string(control->minNumber);
        return false;
      }
      if (n.start > control->maxNumber) {
        error = "--start " + std::to_string(n.start) + " passes " +
                control->name + "'s largest number " +
                std::to_string(control->maxNumber);
        return false;
      }
      // Only a given --max is measured here. Otherwise the control's largest number becomes n.max
      // below while maxGiven stays false, which tells the two limits apart.
      if (options.maxGiven && n.max > control->maxNumber) {
        error = "--max " + std::to_string(n.max) + " passes " + control->name +
                "'s largest number " + std::to_string(control->maxNumber);
        return false;
      }
      // A numbering past the control's range is refused, not wrapped.
      if (!options.maxGiven)
        n.max = control->maxNumber;
    }
  }
  return true;
}

namespace {

// The heading of the options that apply to `ops`: "add, del and check:".
std::string heading(unsigned ops) {
  std::vector<const char *> names;
  for (Operation op : {Operation::add, Operation::del, Operation::check})
    if (ops & operationBit(op))
      names.push_back(operationName(op));
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The last name is joined with "and", the ones between with a comma. Of two names the second
    // is already the last, which gives "add and del:".
    if (i != 0)
      text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text + ":\n";
}

} // namespace

// Walks the table once, building each label, padding it to the help column and indenting the
// further help lines to match.
std::string optionHelp() {
  constexpr std::size_t column = 17; // where the help text begins, past "  "
  std::string text;
  // All bits set is a mask that no row is expected to hold, so the first row differs from it and
  // gets its heading.
  unsigned ops = ~0u;
  for (const OptionRow &row : optionRows) {
    // Help and version belong to no operation; their mask of 0 gives an empty line in place of a
    // heading.
    if (row.ops != ops)
      text += row.ops == 0 ? std::string("\n") : heading(row.ops);
    ops = row.ops;
    std::string label;
    if (row.letter != 0)
      label = std::string("-") + row.letter + ", ";
    label += "--" + std::string(row.name);
    // The brackets show that the value may be left out and is joined by an equals sign; other
    // values follow after a space.
    if (row.value)
      label += row.kind == OptionKind::optional
                   ? "[=" + std::string(row.value) + "]"
                   : " " + std::string(row.value);
    // "--start N" is 9 characters and gets 8 blanks to reach 17. "--eol crlf|lf|cr" is 16 and
    // keeps one blank, while "--backup[=SUFFIX]" is 17, would touch its help and so moves it to
    // the next line.
    text += "  " + label;
    // A label too long for its column stands on a line of its own.
    if (label.size() >= column)
      text += "\n" + std::string(column + 2, ' ');
    else
      text += std::string(column - label.size(), ' ');
    std::string_view help = row.help;
    bool first = true;
    while (!help.empty()) {
      const std::size_t lf = help.find('\n');
      if (!first)
        text += std::string(column + 2, ' ');
      // Copies one help line with its line feed. Help text in the table must end in a line feed:
      // without one, lf + 1 wraps to 0, nothing is removed and the loop does not end.
      text += std::string(help.substr(0, lf + 1));
      help.remove_prefix(lf + 1);
      first = false;
    }
  }
  return text;
}

} // namespace nseq
