/*
 * Builds the table of command-line cases for the tool: what it is given (arguments, files,
 * standard input, redirection) and what must come of it (exit status, output, standard error, file
 * contents). makeCases fills the table through its local add, which hands back the new entry so
 * that a case can set its files, input or redirection on it. Expected messages are patterns, so
 * plain text goes through literal or said to be escaped first. The table is built on the first
 * call of toolCases and shared by later calls.
 */
#include "tests/support/tool_cases.h"

namespace nseq_test {

namespace {

// A literal with NUL bytes in it.
template <std::size_t N> std::string bytes(const char (&text)[N]) {
  // N counts the NUL that ends the literal, so N - 1 drops that one and keeps those inside;
  // building the string from the pointer alone would stop at the first NUL.
  return std::string(text, N - 1);
}

// `text` as a pattern that matches it literally.
std::string literal(const std::string &text) {
  std::string pattern;
  for (char c : text) {
    // A file name such as "prog.nc" becomes "prog\.nc", so its dot matches a dot and no other
    // character.
    if (std::string("\\^$.|?*+()[]{}/").find(c) != std::string::npos)
      pattern += '\\';
    pattern += c;
  }
  return pattern;
}

// The whole of standard error: these lines, each with its line end.
std::string said(const std::vector<std::string> &lines) {
  std::string text;
  for (const std::string &line : lines)
    text += line + "\n";
  // The anchors are added after the escaping, which would otherwise turn them into plain
  // characters.
  return "^" + literal(text) + "$";
}

std::string repeat(const std::string &text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i)
    all += text;
  return all;
}

std::vector<ToolCase> makeCases() {
  // Every PNG begins so: a 0x1A byte before its first NUL.
  const std::string png = bytes("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\x01\0\0\0"
                                "\x01\x08\x06\0\0\0\x1F\x15\xC4\x89");
  // The signature is 0x89, "PNG", CR, LF, 0x1A, LF: that puts 0x1A at offset 6 and the first NUL
  // at offset 8.
  const std::string pngIsBinary =
      "the bytes after the 0x1A byte at offset 6 hold a NUL byte (at offset "
      "8); this is no program text (use --force to treat it anyway)";
  // Follows the refusal in the cases that use -i; a refusal without -i ends before it.
  const std::string unchanged = " (the file is unchanged)";
  const std::string afterCtrlZ = bytes("N10 G00\r\nM30\r\n\x1A\0\0");
  // The first line takes 9 bytes with its CR LF and the second 5, so the 0x1A byte is at offset 14
  // and the NUL behind it at 15.
  const std::string afterCtrlZIsBinary =
      "the bytes after the 0x1A byte at offset 14 hold a NUL byte (at offset "
      "15); this is no program text (use --force to treat it anyway)";
  const std::string part = "N10 G00\nGOTO10\nM30\n";

  std::vector<ToolCase> cases;
  auto add = [&](const char *name, std::vector<std::string> args, int status,
                 std::string out, std::string message,
                 bool page) -> ToolCase & {
    ToolCase c;
    c.name = name;
    c.args = std::move(args);
    c.status = status;
    c.out = std::move(out);
    c.message = std::move(message);
    c.page = page;
    cases.push_back(std::move(c));
    // The reference points into the vector and the next add may move the entries, so finish with
    // it before adding another case.
    return cases.back();
  };

  // A NUL byte anywhere, after a 0x1A byte too, is a binary file.
  add("a PNG is refused and left as it was", {"add", "-i", "-v", "photo.png"},
      1, "", said({"nseq: photo.png: " + pngIsBinary + unchanged}), false)
      .files = {{"photo.png", png, png}};
  add("a PNG to standard output: nothing written", {"add", "photo.png"}, 1, "",
      said({"nseq: photo.png: " + pngIsBinary}), true)
      .files = {{"photo.png", png, png}};
  add("a PNG through a pipe", {"del"}, 1, "",
      said({"nseq: (standard input): " + pngIsBinary}), true)
      .input = png;
  // The statement above ends in an assignment to the input, so a further field of the same case is
  // set through back().
  cases.back().pipe = true;
  add("check refuses a PNG", {"check", "photo.png"}, 1, "",
      said({"nseq: photo.png: " + pngIsBinary}), true)
      .files = {{"photo.png", png, png}};
  // The first line ends before the 0x1A byte and the rest goes out as it came, hence a single N1
  // in front of the unchanged bytes.
  add("--force treats a PNG as before", {"add", "--force", "photo.png"}, 0,
      "N1 " + png, "", true)
      .files = {{"photo.png", png, png}};
  add("a program with NUL bytes after its 0x1A byte", {"del", "prog.nc"}, 1, "",
      said({"nseq: prog.nc: " + afterCtrlZIsBinary}), true)
      .files = {{"prog.nc", afterCtrlZ, afterCtrlZ}};
  add("the library's rules read no further, the file check does",
      {"add", "--library-rules", "-i", "prog.nc"}, 1, "",
      said({"nseq: prog.nc: " + afterCtrlZIsBinary + unchanged}), false)
      .files = {{"prog.nc", afterCtrlZ, afterCtrlZ}};
  add("0x1A padding is no binary file", {"add"}, 0, "N1 G00\r\n\x1A\x1A\x1A",
      "", true)
      .input = "N10 G00\r\n\x1A\x1A\x1A";

  // Lines that end in a lone CR (no line feed in the text at all).
  add("lone-CR lines are lines, written back with CR", {"add"}, 0,
      "O1\rN10 G00\rN1 GOTO10\rN2 M30\r", "", true)
      .input = "O1\rN10 G00\rGOTO10\rM30\r";
  // N10 stays because GOTO10 names it, while N20 and N30 go; the empty line is the one between the
  // two CRs in a row.
  add("del of lone-CR lines keeps an empty one", {"del", "prog.nc"}, 0,
      "O1\rN10 G00\rGOTO10\r\rM30\r", "", true)
      .files = {{"prog.nc", "O1\rN10 G00\rN20 GOTO10\r\rN30 M30\r",
                 "O1\rN10 G00\rN20 GOTO10\r\rN30 M30\r"}};
  add("check counts lone-CR lines", {"check", "prog.nc"}, 1,
      "prog.nc:3: GOTO20: no block carries N20\n", "", true)
      .files = {
      {"prog.nc", "O1\rN10 G00\rGOTO20\rM30\r", "O1\rN10 G00\rGOTO20\rM30\r"}};
  add("-i rewrites lone-CR lines with CR; -v counts them",
      {"add", "-i", "-v", "prog.nc"}, 0, "",
      said({"prog.nc: 2 blocks numbered, 0 kept, 0 refused"}), false)
      .files = {{"prog.nc", "G00\rG01\r", "N1 G00\rN2 G01\r"}};
  add("--eol lf for lone-CR lines", {"add", "--eol", "lf"}, 0,
      "N1 G00\nN2 G01\n", "", true)
      .input = "G00\rG01\r";
  add("--eol cr for LF lines", {"del", "--eol=cr"}, 0, "G00\rG01\r", "", true)
      .input = "N1 G00\nN2 G01\n";
  // The second input line ends in a bare LF, yet both come out with CR LF; the extra CR of the
  // first stays in front of its line end.
  add("a stray CR in a CR LF line stays text", {"add"}, 0,
      "N1 G01 X1\r\r\nN2 G02\r\n", "", true)
      .input = "G01 X1\r\r\nG02\n";
  // The only line feed lies behind the 0x1A byte, so it does not count and the text before it is
  // still lone-CR lines.
  add("the text up to its 0x1A byte decides, through a pipe", {"add"}, 0,
      "N1 G00\rN2 G01\r\x1A(REST)\n", "", true)
      .input = "G00\rG01\r\x1A(REST)\n";
  cases.back().pipe = true;
  // The line feed comes after 200 times 4 bytes, 800 in all. Finding it late must still make the
  // whole file one line, with one number.
  add("a line feed past the head keeps the text one line", {"add", "prog.nc"},
      0, "N1 " + repeat("G00\r", 200) + "G01\n", "", true)
      .files = {{"prog.nc", repeat("G00\r", 200) + "G01\n",
                 repeat("G00\r", 200) + "G01\n"}};
  add("check: a line feed past the head keeps the text one line",
      {"check", "prog.nc"}, 1, "prog.nc:1: GOTO7: no block carries N7\n", "",
      true)
      .files = {{"prog.nc", repeat("N1 G00\r", 100) + "GOTO7\n",
                 repeat("N1 G00\r", 100) + "GOTO7\n"}};
  // The reverse of the cases above: the first CR comes only after 602 bytes, so a decision on a
  // short head would find no line end at all.
  add("a CR past a long first line makes lone-CR lines", {"add", "prog.nc"}, 0,
      "N1 (" + std::string(600, 'X') + ")\rN2 G00\r", "", true)
      .files = {{"prog.nc", "(" + std::string(600, 'X') + ")\rG00\r",
                 "(" + std::string(600, 'X') + ")\rG00\r"}};
  add("check: a CR past a long first line makes lone-CR lines",
      {"check", "prog.nc"}, 1, "prog.nc:2: GOTO5: no block carries N5\n", "",
      true)
      .files = {{"prog.nc", "(" + std::string(600, 'X') + ")\rGOTO5\r",
                 "(" + std::string(600, 'X') + ")\rGOTO5\r"}};

  // No control takes a negative sequence number.
  add("--start below 0", {"add", "--start", "-5"}, 2, "",
      "^" + literal("nseq: --start -5: no control takes a negative sequence "
                    "number (the least is 0)\n"),
      true);
  // Status 2 stands for a refused option, where refused input gives 1. The pattern has no closing
  // anchor, so more text may follow this line.
  add("--start below the control's smallest number",
      {"add", "--control", "okuma", "--start", "0"}, 2, "",
      "^" + literal("nseq: --start 0: okuma numbers blocks from 1\n"), true);
  add("the library's rules take a negative start",
      {"add", "--library-rules", "--start=-5"}, 0, "N-5 G00\nN-4 G01\n", "",
      true)
      .input = "G00\nG01\n";

  // Standard output redirected onto the input.
  const std::string emptied =
      "this file is now empty: the output was redirected onto it (>), which "
      "emptied it before nseq could read it, so the program it held is lost "
      "unless you have a backup. To rewrite a file, use -i: nseq ";
  const std::string appended = "the output goes to this same file (>>); "
                               "nothing written, the file is as it was. To "
                               "rewrite a file, use -i: nseq ";
  {
    // The shell empties the file before the tool starts, so the expected content afterwards is
    // empty and the case checks that the loss is reported.
    ToolCase &c =
        add("'>' onto the input has emptied it", {"add", "part.nc"}, 1, "",
            said({"nseq: part.nc: " + emptied +
                  "add -i "
                  "part.nc"}),
            false);
    c.files = {{"part.nc", part, ""}};
    c.redirect = Redirect::truncate;
    c.stdoutTo = "part.nc";
  }
  {
    ToolCase &c =
        add("'>>' onto the input writes nothing", {"add", "part.nc"}, 1, "",
            said({"nseq: part.nc: " + appended +
                  "add -i "
                  "part.nc"}),
            false);
    // Unlike with '>', the program is still there to be read, and the refusal must come before any
    // output is appended to it.
    c.files = {{"part.nc", part, part}};
    c.redirect = Redirect::append;
    c.stdoutTo = "part.nc";
  }
  {
    // Read from standard input, the program has no name the tool was given, so the advice says
    // FILE where the cases above say part.nc.
    ToolCase &c = add(
        "'< FILE >> FILE' writes nothing", {"del"}, 1, "",
        said({"nseq: (standard input): " + appended + "del -i FILE"}), false);
    c.files = {{"part.nc", part, part}};
    c.stdinFrom = "part.nc";
    c.redirect = Redirect::append;
    c.stdoutTo = "part.nc";
  }

  // Counts read right.
  add("-v: 1 block numbered", {"add", "-v"}, 0, "N1 G00\n",
      said({"(standard input): 1 block numbered, 0 kept, 0 refused"}), false)
      .input = "G00\n";
  // GOTO4 still names N4, so that number is kept and listed; N5 has no jump to it and is stripped.
  add("-v: 1 number stripped, 1 kept", {"del", "-v"}, 0, "N4 G00\nG01\nGOTO4\n",
      said({"(standard input): 1 number stripped, 1 kept (N4), 0 refused"}),
      false)
      .input = "N4 G00\nN5 G01\nGOTO4\n";
  // GOTO#1 takes its target from a variable, so the job is refused and no output is written. This
  // pattern is escaped by hand and has no anchors, so other messages may stand around the count.
  add("-v: 1 refused", {"add", "-v"}, 1, "",
      "\\(standard input\\): 0 blocks numbered, 0 kept, 1 refused\\n", false)
      .input = "GOTO#1\n";

  // A batch: the refused file is named and left, the others are done.
  add("a batch with a PNG in it", {"add", "-i", "good.nc", "photo.png", "b.nc"},
      1, "", said({"nseq: photo.png: " + pngIsBinary + unchanged}), false)
      .files = {{"good.nc", "G00\nG01\n", "N1 G00\nN2 G01\n"},
                {"photo.png", png, png},
                {"b.nc", "O1\rG00\r", "O1\rN1 G00\r"}};
  return cases;
}

} // namespace

const std::vector<ToolCase> &toolCases() {
  // A local static is initialised once, even with several threads, and lives until the program
  // ends, so callers may keep references to its cases.
  static const std::vector<ToolCase> cases = makeCases();
  return cases;
}

} // namespace nseq_test
