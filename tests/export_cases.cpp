// Writes the shared program cases into a folder, for the front ends that
// cannot link the table (the page's browser tests): one file per case and
// line end, and "cases.tsv" with FILE, add or del, and the first number.
#include <cctype>
#include <cstdio>
#include <string>

#include "tests/support/case_tables.h"

namespace {

bool writeFile(const std::string &path, const std::string &bytes) {
  std::FILE *file = std::fopen(path.c_str(), "wb");
  if (!file)
    return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

std::string slug(const char *name) {
  std::string s;
  for (const char *p = name; *p; ++p)
    s += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '-';
  return s;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fputs("usage: export_cases FOLDER\n", stderr);
    return 2;
  }
  std::string folder = argv[1];
  std::string list;
  int index = 0;
  for (const nseq_test::ProgramCase &c : nseq_test::programCases()) {
    std::string base = std::to_string(++index) + "-" + slug(c.name);
    const std::string texts[] = {c.in, nseq_test::withCrLf(c.in)};
    const char *ends[] = {".nc", ".crlf.nc"};
    for (int e = 0; e < 2; ++e) {
      std::string file = base + ends[e];
      if (!writeFile(folder + "/" + file, texts[e])) {
        std::fprintf(stderr, "export_cases: cannot write %s/%s\n",
                     folder.c_str(), file.c_str());
        return 1;
      }
      list += file + "\t" + (c.add ? "add" : "del") + "\t" +
              std::to_string(c.start) + "\n";
    }
  }
  if (!writeFile(folder + "/cases.tsv", list)) {
    std::fprintf(stderr, "export_cases: cannot write %s/cases.tsv\n",
                 folder.c_str());
    return 1;
  }
  return 0;
}
