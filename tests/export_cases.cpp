// Writes the shared program cases into a folder, for the front ends that
// cannot link the table (the page's browser tests): one file per case and
// line end, and "cases.tsv" with FILE, add or del, and the first number;
// and "tool-cases.json", the cases of bad input that the page gives as the
// tool does.
#include <cctype>
#include <cstdio>
#include <string>

#include "interface/run/options.h"
#include "tests/support/case_tables.h"
#include "tests/support/tool_cases.h"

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

// Bytes as a JSON string of the characters U+0000 to U+00FF, one a byte.
std::string json(const std::string &bytes) {
  std::string text = "\"";
  for (char c : bytes) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      text += '\\';
      text += c;
    } else if (b < 0x20 || b >= 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", b);
      text += escape;
    } else {
      text += c;
    }
  }
  return text + "\"";
}

// The page's cases of the tool's table: the operation, the options as the
// page takes them, the input with its name, and what the tool gives.
std::string toolCasesJson() {
  std::string list = "[\n";
  for (const nseq_test::ToolCase &c : nseq_test::toolCases()) {
    if (!c.page)
      continue;
    std::string input = c.input, name = "(standard input)", options;
    for (std::size_t i = 1; i < c.args.size(); ++i) {
      std::string arg = c.args[i], value = "true";
      bool file = false;
      for (const nseq_test::ToolFile &f : c.files)
        if (arg == f.name) {
          name = f.name;
          input = f.before;
          file = true;
        }
      if (file)
        continue;
      arg.erase(0, 2);
      const std::size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        value = arg.substr(eq + 1);
        arg.erase(eq);
      } else if (const nseq::OptionRow *row = nseq::findOption(arg)) {
        if (row->kind != nseq::OptionKind::flag && i + 1 < c.args.size())
          value = c.args[++i];
      }
      options += std::string(options.empty() ? "" : ", ") + json(arg) + ": " +
                 (value == "true" ? value : json(value));
    }
    if (list.size() > 2)
      list += ",\n";
    list += "{\"name\": " + json(c.name) + ", \"op\": " + json(c.args[0]) +
            ", \"options\": {" + options + "}, \"inputName\": " + json(name) +
            ", \"input\": " + json(input) +
            ", \"status\": " + std::to_string(c.status) +
            ", \"out\": " + json(c.out) + ", \"message\": " + json(c.message) +
            "}";
  }
  return list + "\n]\n";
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
  if (!writeFile(folder + "/tool-cases.json", toolCasesJson())) {
    std::fprintf(stderr, "export_cases: cannot write %s/tool-cases.json\n",
                 folder.c_str());
    return 1;
  }
  return 0;
}
