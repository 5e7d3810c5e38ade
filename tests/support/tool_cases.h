// The tool's contract over input that is not what it seems, one row a
// case: the bytes in, the command, the exit status, the bytes out, what
// standard error says and the files afterwards. Run against the native
// tool (tests/cli_test.cpp), nseq.exe under Wine (tests/win32/
// tool_test.cpp) and, where it applies, the page (web/test, through
// export_cases).
#ifndef NSEQ_TESTS_TOOL_CASES_H
#define NSEQ_TESTS_TOOL_CASES_H

#include <string>
#include <vector>

namespace nseq_test {

struct ToolFile {
  std::string name; // in the folder the tool runs in
  std::string before, after;
};

// Where standard output goes: a file of its own, or onto `stdoutTo` as
// a shell's ">" (the file emptied first) or ">>" (appended to) puts it.
enum class Redirect { none, truncate, append };

struct ToolCase {
  const char *name;
  std::vector<std::string> args; // after "nseq"
  std::vector<ToolFile> files;
  std::string input;     // standard input
  bool pipe = false;     // ... through a pipe rather than a file
  std::string stdinFrom; // set: standard input is this file of `files`
  Redirect redirect = Redirect::none;
  std::string stdoutTo; // the file of a redirect
  int status = 0;
  std::string out; // standard output, unless redirected
  // An ECMAScript pattern that standard error matches (searched; "^" and
  // "$" mark its ends); empty: nothing is said.
  std::string message;
  // The page gives the same output and exit status for the same bytes
  // (the only file or standard input, no -i, -v, --diff or redirect), and
  // its error, as "nseq: NAME: error", matches the message.
  bool page = false;
};

const std::vector<ToolCase> &toolCases();

} // namespace nseq_test

#endif
