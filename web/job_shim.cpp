/*
 * Turns text options into a JobOptions and runs the job it describes on input held in memory. The
 * op has to be set first, because setJobOption judges an option by it; finishJobOptions then
 * settles what depends on several options, and runJob takes the result. A check builds output,
 * findings and exit status from the checker, while add and del return the treated text and the
 * list of kept numbers. Bad options are reported by a false return and an error text, not by an
 * exception.
 */
#include "web/job_shim.h"

#include <algorithm>
#include <charconv>
#include <climits>

#include "cli/check.h"
#include "cli/options.h"
#include "interface/run/run.h"

namespace nseq {

namespace {

// Accepts the text only if all of it is one decimal number within low and high, both included.
// "12x" fails because parsing stops before the end, and "+5" or " 5" because from_chars takes
// neither a plus sign nor blanks. On failure value is left as it was.
bool parseInteger(std::string_view text, long long low, long long high,
                  long long &value) {
  long long parsed = 0;
  auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
      parsed < low || parsed > high)
    return false;
  value = parsed;
  return true;
}

bool flagValue(std::string_view value, bool &flag) {
  if (value.empty() || value == "true")
    flag = true;
  else if (value == "false")
    flag = false;
  else
    return false;
  return true;
}

// The callback for forEachLabel. The cast is unchecked, so labels must point to a vector of
// strings.
void addLabel(std::string_view label, void *labels) {
  static_cast<std::vector<std::string> *>(labels)->emplace_back(label);
}

// The jump targets that some block carries, as their digits without
// leading zeros.
std::vector<std::string> keptNumbers(std::string_view input,
                                     unsigned targets) {
  std::vector<std::string> labels;
  forEachLabel(input.substr(0, input.find('\x1a')), targets, addLabel,
               &labels);
  // At least one digit stays: "007" loses two characters and becomes "7", while "000" finds no
  // other digit and is cut by size minus one to "0".
  for (std::string &label : labels) {
    std::size_t digits = label.find_first_not_of('0');
    label.erase(0, std::min(digits, label.empty() ? 0 : label.size() - 1));
  }
  // Zeros must be gone before this, so that "007" and "7" count as one, and unique needs equal
  // labels side by side. The order is that of text: "10" comes before "9".
  std::sort(labels.begin(), labels.end());
  labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
  labels.erase(std::remove(labels.begin(), labels.end(), std::string()),
               labels.end());
  return labels;
}

} // namespace

bool setJobOption(JobOptions &options, std::string_view name,
                  std::string_view value, std::string &error) {
  std::string shown(value);
  long long number = 0;
  NumberingOptions &n = options.numbering;
  bool numberingOption = name == "start" || name == "step" ||
                         name == "width" || name == "max" ||
                         name == "only-numbered";
  // Tested before the value is parsed, so del and check refuse these options even when the value
  // is good.
  if (numberingOption && options.op != JobOp::add) {
    error = "option --" + std::string(name) + " does not apply to " +
            (options.op == JobOp::del ? "del" : "check");
    return false;
  }
  if (name == "start") {
    if (!parseInteger(value, INT_MIN, INT_MAX, number)) {
      error = "--start takes an integer from -2147483648 to 2147483647, "
              "not '" + shown + "'";
      return false;
    }
    n.start = number;
    // Remembered because finishJobOptions would otherwise replace the start with the step.
    options.startGiven = true;
  } else if (name == "step") {
    if (!parseInteger(value, 1, INT_MAX, number)) {
      error = "--step takes an integer from 1 to 2147483647, not '" + shown +
              "'";
      return false;
    }
    n.step = number;
  } else if (name == "width") {
    if (!parseInteger(value, 1, 18, number)) {
      error = "--width takes an integer from 1 to 18, not '" + shown + "'";
      return false;
    }
    n.width = static_cast<int>(number);
  } else if (name == "max") {
    if (!parseInteger(value, 1, LLONG_MAX, number)) {
      error = "--max takes a positive integer, not '" + shown + "'";
      return false;
    }
    n.max = number;
    options.maxGiven = true;
  } else if (name == "only-numbered") {
    if (!flagValue(value, n.onlyNumbered)) {
      error = "--only-numbered takes no value";
      return false;
    }
  } else if (name == "targets") {
    if (!cli::parseTargets(shown, options.targets, error))
      return false;
  } else if (name == "eol" && options.op != JobOp::check) {
    if (value == "crlf")
      options.eol = 1;
    else if (value == "lf")
      options.eol = 2;
    else {
      error = "--eol takes crlf or lf, not '" + shown + "'";
      return false;
    }
  } else {
    // An eol option given for a check also ends here, as its branch above excludes that operation.
    error = "unknown option '--" + std::string(name) + "'";
    return false;
  }
  return true;
}

bool finishJobOptions(JobOptions &options, std::string &error) {
  // Done after all options are read, since step may follow start or max in any order. A step of 10
  // with no start begins at 10; with that step, a given max of 5 is refused.
  if (!options.startGiven)
    options.numbering.start = options.numbering.step;
  if (options.maxGiven && options.numbering.max < options.numbering.step) {
    error = "--max must be at least the step (" +
            std::to_string(options.numbering.step) + ")";
    return false;
  }
  return true;
}

JobResult runJob(const JobOptions &options, std::string_view input,
                 std::string_view name) {
  JobResult result;
  if (options.op == JobOp::check) {
    for (const cli::Finding &f : cli::checkText(input, options.targets)) {
      result.output.append(name.data(), name.size());
      result.output += ":" + std::to_string(f.line) + ": " + f.message + "\n";
      bool warning = !f.isError();
      std::string message = f.message;
      // For an error the head is empty, so the erase below removes nothing.
      std::string_view head = warning ? "warning: " : "";
      if (message.compare(0, head.size(), head) == 0)
        message.erase(0, head.size());
      if (message.compare(0, f.jump.size() + 2, f.jump + ": ") == 0)
        message.erase(0, f.jump.size() + 2);
      result.findings.push_back({f.line, f.jump, message, warning});
      if (!warning)
        result.exit = 1;
    }
    return result;
  }
  // The line end of the first line, as the tool's first pass sees it.
  bool crlf = options.eol != 2;
  // Only the text before the first 0x1A byte counts. "a\r\n" gives CR LF and "a\n" gives LF;
  // without any line feed the choice is CR LF. The lf > 0 test keeps a leading line feed from
  // reading before the text.
  if (options.eol == 0) {
    std::string_view text = input.substr(0, input.find('\x1a'));
    std::size_t lf = text.find('\n');
    crlf = lf == std::string_view::npos || (lf > 0 && text[lf - 1] == '\r');
  }
  result.output = treatText(input, options.op == JobOp::add ? Operation::add
                                                            : Operation::del,
                            options.numbering, options.targets, crlf);
  result.summary.keptNumbers = keptNumbers(input, options.targets);
  return result;
}

} // namespace nseq
