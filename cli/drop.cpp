/*
 * Recognises a start by dropped files from the arguments alone and turns it into an ordinary
 * in-place run. isDrop must be asked before normal parsing; runDrop then leaves out argument 0 and
 * passes the rest to dropFiles. That builds a command line of its own, so the words of the
 * environment variable go through the same parser as typed options. Messages go to stderr, and the
 * exit status is settled before the window waits for a key.
 */
#include "cli/drop.h"

#include <cstdio>

#include "cli/inplace.h"
#include "cli/options.h"
#include "cli/process.h"
#include "platform/tool_files.h"
#include "platform/tool_shell.h"

namespace nseq {
namespace cli {

namespace {

namespace shell = nseq::toolshell;

const char optionsVariable[] = "NSEQ_OPTIONS";

void say(const std::string &text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// The words of NSEQ_OPTIONS, split at blanks (no option value holds one).
std::vector<std::string> words(const std::string &text) {
  std::vector<std::string> found;
  std::size_t at = 0;
  // After the last word find_first_of gives npos: substr takes the rest, and the next search from
  // npos finds nothing, which ends the loop.
  while ((at = text.find_first_not_of(" \t", at)) != std::string::npos) {
    std::size_t end = text.find_first_of(" \t", at);
    found.push_back(text.substr(at, end - at));
    at = end;
  }
  return found;
}

std::string plural(std::size_t n, const char *one) {
  return std::to_string(n) + " " + one + (n == 1 ? "" : "s");
}

// The backup as the summary names it: its own name when it lies beside
// the file as given.
std::string shownBackup(const std::string &file, const std::string &backup) {
  // rewriteInPlace names the backup after the resolved target, so behind a symbolic link the
  // folders can differ and the full path is shown.
  const std::string folder = toolfiles::folderOf(backup);
  return folder == toolfiles::folderOf(file) ? backup.substr(folder.size())
                                             : backup;
}

int dropFiles(const std::vector<std::string> &dropped) {
  if (dropped.empty()) {
    say("nseq renumbers the sequence numbers of NC part programs.\n"
        "Drag files onto nseq.exe to renumber each in place (the original is "
        "kept\nbeside it as FILE.bak), or run it in a console: nseq --help\n");
    return 2;
  }
  const std::string extra = shell::environmentVariable(optionsVariable);
  std::vector<std::string> args{"nseq", "add", "-i", "--backup"};
  const std::vector<std::string> given = words(extra);
  args.insert(args.end(), given.begin(), given.end());
  // Without this, a dropped name that begins with '-' would be read as an option.
  args.push_back("--");
  args.insert(args.end(), dropped.begin(), dropped.end());
  std::vector<const char *> argp;
  for (const std::string &arg : args)
    argp.push_back(arg.c_str());
  Options options;
  std::string error;
  if (!parseArguments(static_cast<int>(argp.size()), argp.data(), options,
                      error)) {
    say("nseq: " + std::string(optionsVariable) + "=" + extra + ": " + error +
        "\n");
    return 2;
  }
  // A word of the variable that is no option was taken as a file. It stands ahead of the dropped
  // names, so files.front() is the word to show.
  if (options.files.size() != dropped.size()) {
    say("nseq: " + std::string(optionsVariable) + "=" + extra +
        ": options only, not '" + options.files.front() + "'\n");
    return 2;
  }
  // This makes rewriteInPlace print its summary for the file.
  options.verbose = true;

  say("nseq: renumbering " + plural(dropped.size(), "file") +
      " in place; each original is kept beside it" +
      (extra.empty()
           ? std::string()
           : " (" + std::string(optionsVariable) + ": " + extra + ")") +
      "\n");
  removeTemporaryOnSignals();
  // A failed file is counted and the loop goes on with the next.
  std::size_t failed = 0;
  for (const std::string &file : options.files) {
    Backup backup;
    backup.keepEarlier = true;
    if (rewriteInPlace(file, options, stderr, &backup))
      say("  the original is kept as " + shownBackup(file, backup.name) + "\n");
    else
      ++failed;
  }
  const std::size_t done = dropped.size() - failed;
  if (!failed) {
    say("\n" + plural(done, "file") + " renumbered.\n");
    return 0;
  }
  say("\n" + plural(done, "file") + " renumbered, " + std::to_string(failed) +
      " failed and " + (failed == 1 ? "is" : "are") +
      " unchanged.\nnseq --help in a console lists the options; " +
      optionsVariable + " gives them to dropped files.\n");
  return 1;
}

} // namespace

bool isDrop(const std::vector<std::string> &args) {
  if (!shell::takesDroppedFiles())
    return false;
  if (args.size() < 2)
    return shell::ownsItsConsole();
  const std::string &first = args[1];
  return !first.empty() && first[0] != '-' && first != "add" &&
         first != "del" && first != "check" && shell::pathExists(first);
}

int runDrop(const std::vector<std::string> &args) {
  // Without an argument 0 there is nothing to skip, and begin() + 1 would pass the end.
  const int status = dropFiles(std::vector<std::string>(
      args.begin() + (args.empty() ? 0 : 1), args.end()));
  if (shell::ownsItsConsole()) {
    say("Press any key to close this window.\n");
    shell::waitForKey();
  }
  return status;
}

} // namespace cli
} // namespace nseq
