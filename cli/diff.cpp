#include "cli/diff.h"

#include <algorithm>

namespace nseq {
namespace cli {

namespace {

struct Line {
  std::string_view text; // without its line end
  bool ended;            // it had a line feed
};

Line bare(std::string_view line) {
  Line l{line, false};
  if (!l.text.empty() && l.text.back() == '\n') {
    l.text.remove_suffix(1);
    l.ended = true;
    if (!l.text.empty() && l.text.back() == '\r')
      l.text.remove_suffix(1);
  }
  return l;
}

void put(std::string &out, char sign, const Line &line) {
  out += sign;
  out.append(line.text.data(), line.text.size());
  out += '\n';
  if (!line.ended)
    out += "\\ No newline at end of file\n";
}

std::string range(std::size_t first, std::size_t count) {
  // A hunk of no lines names the line before it.
  std::string text = std::to_string(count == 0 ? first : first + 1);
  if (count != 1)
    text += "," + std::to_string(count);
  return text;
}

} // namespace

std::string unifiedDiff(std::string_view name, std::string_view before,
                        std::string_view after,
                        const std::vector<std::size_t> &afterEnds) {
  // The lines of both sides, paired: each line of the input gave one line
  // of the result or none.
  std::vector<Line> old, fresh;
  std::vector<bool> has; // line i of the input kept a line in the result
  std::size_t from = 0;
  while (from < before.size()) {
    std::size_t lf = before.find('\n', from);
    std::size_t end = lf == std::string_view::npos ? before.size() : lf + 1;
    old.push_back(bare(before.substr(from, end - from)));
    from = end;
  }
  std::size_t at = 0;
  for (std::size_t i = 0; i < old.size(); ++i) {
    std::size_t end = i < afterEnds.size() ? afterEnds[i] : at;
    has.push_back(end > at);
    fresh.push_back(bare(after.substr(at, end - at)));
    at = end;
  }
  auto same = [&](std::size_t i) {
    return has[i] && old[i].text == fresh[i].text &&
           old[i].ended == fresh[i].ended;
  };

  std::string out;
  const std::size_t context = 3, n = old.size();
  std::size_t i = 0;
  // Lines of the result before line k of the input.
  std::vector<std::size_t> newBefore(n + 1, 0);
  for (std::size_t k = 0; k < n; ++k)
    newBefore[k + 1] = newBefore[k] + (has[k] ? 1 : 0);
  while (i < n) {
    if (same(i)) {
      ++i;
      continue;
    }
    // A hunk: from `context` lines before the change to `context` lines
    // after the last change that is at most 2*context lines from the next.
    std::size_t begin = i >= context ? i - context : 0;
    std::size_t end = i;
    for (;;) {
      while (end < n && !same(end))
        ++end;
      std::size_t next = end;
      while (next < n && same(next) && next - end < 2 * context)
        ++next;
      if (next < n && !same(next)) {
        end = next;
        continue;
      }
      break;
    }
    std::size_t stop = std::min(n, end + context);
    if (out.empty()) {
      out += "--- ";
      out.append(name.data(), name.size());
      out += "\n+++ ";
      out.append(name.data(), name.size());
      out += " (result)\n";
    }
    out += "@@ -" + range(begin, stop - begin) + " +" +
           range(newBefore[begin], newBefore[stop] - newBefore[begin]) +
           " @@\n";
    for (std::size_t k = begin; k < stop;) {
      if (same(k)) {
        put(out, ' ', old[k]);
        ++k;
        continue;
      }
      // A run of changed lines: the old ones, then the new ones.
      std::size_t runEnd = k;
      while (runEnd < stop && !same(runEnd))
        ++runEnd;
      for (std::size_t m = k; m < runEnd; ++m)
        put(out, '-', old[m]);
      for (std::size_t m = k; m < runEnd; ++m)
        if (has[m])
          put(out, '+', fresh[m]);
      k = runEnd;
    }
    i = stop;
  }
  return out;
}

} // namespace cli
} // namespace nseq
