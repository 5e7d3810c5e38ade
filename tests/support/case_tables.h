// Whole-program cases shared by every front end: the core, the library
// over the stand-in clipboard, the DLL under Wine and the nseq tool. Texts
// use bare line feeds; a front end that writes CR LF converts them.
#ifndef NSEQ_TESTS_CASE_TABLES_H
#define NSEQ_TESTS_CASE_TABLES_H

#include <string>
#include <string_view>
#include <vector>

namespace nseq_test {

struct ProgramCase {
  const char *name;
  bool add;  // ADD_N when true, DEL_N otherwise
  int start; // ADD_N's first number
  std::string in;
  std::string out;
};

const std::vector<ProgramCase> &programCases();

// "a\nb\n" -> "a\r\nb\r\n"
std::string withCrLf(std::string_view text);

} // namespace nseq_test

#endif
