// What the second pass hands every line to, and where a rule writes.
#ifndef NSEQ_RULES_LINE_RULE_H
#define NSEQ_RULES_LINE_RULE_H

#include <cstddef>
#include <string_view>

#include "rules/compiler.h"

namespace nseq {

class Sink {
public:
  virtual ~Sink() = default;
  virtual void put(const char *data, std::size_t size) = 0;
  void put(std::string_view text) { put(text.data(), text.size()); }
  // A part of one line: no line feed, except perhaps as the last byte. A
  // sink may take it faster than put(), without searching for line feeds.
  virtual void putPart(const char *data, std::size_t size) {
    put(data, size);
  }
  void putPart(std::string_view text) { putPart(text.data(), text.size()); }
  // A fresh number's head and the rest of its line.
  void putHeadAndRest(const char *head, std::size_t size,
                      std::string_view rest) {
    putPart(head, size);
    putPart(rest);
  }
};

// A line rule sees every line of the program once, in order. A line is a
// whole physical line with its line feed (CR LF already folded), or the
// last line of a text without one; it is never empty.
class LineRule {
public:
  virtual ~LineRule() = default;
  virtual void apply(std::string_view line, Sink &out) = 0;
};

} // namespace nseq

#endif
