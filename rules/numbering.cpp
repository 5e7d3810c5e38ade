#include "rules/numbering.h"

#include "rules/line_routines.h"

namespace nseq {

std::size_t formatNumber(std::int64_t value, int width, char *out) {
  char digits[24];
  std::size_t count = 0;
  std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value)
                                      : static_cast<std::uint64_t>(value);
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (width > 20)
    width = 20;
  std::size_t size = 0;
  if (value < 0)
    out[size++] = '-';
  for (std::size_t pad = count; pad < static_cast<std::size_t>(width); ++pad)
    out[size++] = '0';
  while (count != 0)
    out[size++] = digits[--count];
  return size;
}

Numbering::Numbering(const LabelTable &labels, const NumberingOptions &options)
    : labels_(labels), options_(options), num_(options.start) {}

void Numbering::apply(std::string_view line, Sink &out) {
  switch (line[0]) {
  case '\n':
    if (options_.onlyNumbered)
      out.put(line);
    return;
  case '%':
    out.put(line);
    return;
  case 'O':
    out.put(line);
    num_ = options_.step;
    return;
  case '/':
    if (options_.onlyNumbered && (line.size() < 2 || line[1] != 'N')) {
      out.put(line);
      return;
    }
    numberedWrite(line.substr(skipNumPrefix(line, 1, false)), true, out);
    return;
  case 'N':
    if (labels_.any() && labels_.isLabelStr(pickupNNum(line))) {
      out.put(line);
      return;
    }
    numberedWrite(line.substr(skipNumPrefix(line, 0, false)), false, out);
    return;
  default:
    if (options_.onlyNumbered) {
      out.put(line);
      return;
    }
    std::size_t i = 0;
    while (i < line.size() && line[i] == ' ')
      ++i;
    numberedWrite(line.substr(i), false, out);
  }
}

std::int64_t Numbering::freshNumber() {
  constexpr std::int64_t top = std::numeric_limits<std::int64_t>::max();
  const std::int64_t restart = options_.step;
  std::int64_t max = rangeFull_ ? top : options_.max;
  std::int64_t n = num_ > max ? restart : num_;
  if (!labels_.any())
    return n;
  // Raise past every label value, wrapping at the limit. A second wrap in
  // one search means every number from the restart value to the limit is a
  // label: numbering then goes on above the limit, for the rest of the run,
  // so that no block ever pays for that search again.
  int wraps = 0;
  while (labels_.isLabelNum(n)) {
    if (n < max) {
      ++n;
      continue;
    }
    if (++wraps == 2) {
      if (max == top)
        break; // every int64 a label: cannot happen in memory
      rangeFull_ = true;
      n = max + 1;
      max = top;
      continue;
    }
    n = restart;
  }
  return n;
}

void Numbering::numberedWrite(std::string_view rest, bool slash, Sink &out) {
  std::int64_t n = freshNumber();
  char head[48];
  std::size_t size = 0;
  head[size++] = 'N';
  size += formatNumber(n, options_.width, head + size);
  head[size++] = ' ';
  if (slash)
    head[size++] = '/';
  out.put(head, size);
  out.put(rest);
  num_ = n > std::numeric_limits<std::int64_t>::max() - options_.step
             ? options_.step
             : n + options_.step;
}

} // namespace nseq
