// The numbers the blocks of a program carry, by value, for check to look
// its jumps up in. A CAM program's numbers climb by one step on lines one
// step apart ("N10", "N20", ... on every line): such a stretch is kept as
// one progression (first value and line, the two steps, a count) instead
// of a pair per block, so that a program of a million blocks costs a few
// entries, not 16 MB of pairs. Numbers that fall out of a long stretch are
// kept as (value, line) pairs, sorted once when they are asked. Numbers of
// more than 18 digits are kept by their text.
#ifndef NSEQ_INTERFACE_RUN_CARRIER_INDEX_H
#define NSEQ_INTERFACE_RUN_CARRIER_INDEX_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "interface/run/sorted_runs.h"
#include "rules/compiler.h"
#include "rules/digits.h"

namespace nseq {

// The blocks that carry one number or name: how many, and the first lines.
struct Carriers {
  static constexpr std::size_t listed = 5; // lines named in a message
  std::uint64_t count = 0;
  std::uint64_t lines[listed] = {};
  // Lines must come in ascending order.
  void add(std::uint64_t line) {
    if (count < listed)
      lines[count] = line;
    ++count;
  }
};

class CarrierIndex {
public:
  // `shortest`: a stretch shorter than this is kept as pairs (tests set it
  // past every stretch to compare with the pairs alone).
  explicit CarrierIndex(std::uint64_t shortest = 16) : shortest_(shortest) {}

  // Lines in ascending order. Throws std::bad_alloc.
  void add(const std::string &key, std::uint64_t line) {
    if (key.size() <= 18)
      addValue(digitsValue18(key), line);
    else
      long_[key].add(line);
  }
  // The same by the number's value (at most 18 digits).
  void addValue(std::int64_t value, std::uint64_t line) {
    Progression &o = open_;
    if (value == nextValue_ && line == nextLine_ && o.count >= 2) {
      ++o.count;
      nextValue_ += o.valueStep;
      nextLine_ += o.lineStep;
      return;
    }
    if (o.count == 1 && value > o.value && line > o.line) {
      o.valueStep = value - o.value;
      o.lineStep = line - o.line;
      o.count = 2;
      nextValue_ = value + o.valueStep;
      nextLine_ = line + o.lineStep;
      return;
    }
    restart(value, line);
  }

  // The carriers of `key`; with a direction, only those before (-1) or
  // after (+1) line `from`.
  Carriers find(const std::string &key, int direction = 0,
                std::uint64_t from = 0) {
    if (key.size() > 18) {
      auto it = long_.find(key);
      return it == long_.end() ? Carriers() : it->second;
    }
    prepare(false);
    const std::int64_t value = digitsValue18(key);
    auto wanted = [&](std::uint64_t line) {
      return direction == 0 || (direction < 0 ? line < from : line > from);
    };
    // The first lines of the pairs and of the progressions, merged.
    std::uint64_t count = 0;
    std::vector<std::uint64_t> &lines = found_;
    lines.clear();
    const std::vector<Pair> &pairs = pairs_.sorted();
    auto it = std::lower_bound(pairs.begin(), pairs.end(),
                               std::make_pair(value, std::uint64_t(0)));
    for (; it != pairs.end() && it->first == value; ++it)
      if (wanted(it->second)) {
        if (count < Carriers::listed)
          lines.push_back(it->second);
        ++count;
      }
    for (const Progression &p : progressions_) {
      std::uint64_t line;
      if (p.holds(value, line) && wanted(line)) {
        lines.push_back(line);
        ++count;
      }
    }
    std::sort(lines.begin(), lines.end());
    Carriers c;
    for (std::size_t i = 0; i < lines.size() && i < Carriers::listed; ++i)
      c.add(lines[i]);
    c.count = count;
    return c;
  }

  // Each value carried more than once: its lines, for `visit(key, lines)`.
  template <class Visit> void forEachRepeated(Visit visit) {
    prepare(true);
    const std::vector<Pair> &pairs = pairs_.sorted();
    for (std::size_t i = 0; i < pairs.size();) {
      std::size_t j = i;
      Carriers c;
      while (j < pairs.size() && pairs[j].first == pairs[i].first)
        c.add(pairs[j++].second);
      if (c.count > 1)
        visit(std::to_string(pairs[i].first), c);
      i = j;
    }
    for (const auto &entry : long_)
      if (entry.second.count > 1)
        visit(entry.first, entry.second);
  }

  // The values into `to`, each at least with its first line (the first
  // line of each is what `to` is asked for); leaves this one emptied or in
  // any state.
  void firstsInto(CarrierIndex &to) {
    prepare(to.progressions_.size() + progressions_.size() > most);
    std::vector<Pair> &pairs = pairs_.sorted();
    auto firstOfEach = std::unique(
        pairs.begin(), pairs.end(),
        [](const Pair &a, const Pair &b) { return a.first == b.first; });
    pairs.erase(firstOfEach, pairs.end());
    to.close();
    to.pairs_.append(pairs_);
    to.progressions_.insert(to.progressions_.end(), progressions_.begin(),
                            progressions_.end());
    for (const auto &entry : long_)
      to.long_.emplace(entry.first, entry.second);
  }

  void clear() {
    pairs_.clear();
    progressions_.clear();
    open_ = Progression();
    long_.clear();
  }

private:
  using Pair = std::pair<std::int64_t, std::uint64_t>;
  // Past this many progressions a look-up would cost more than a search
  // of the pairs: they become pairs.
  static constexpr std::size_t most = 64;

  // value + k * valueStep on line + k * lineStep, for k below count.
  struct Progression {
    std::int64_t value = 0;
    std::uint64_t line = 0;
    std::int64_t valueStep = 0;
    std::uint64_t lineStep = 0;
    std::uint64_t count = 0;
    std::int64_t lastValue() const {
      return value + static_cast<std::int64_t>(count - 1) * valueStep;
    }
    std::uint64_t lastLine() const { return line + (count - 1) * lineStep; }
    bool holds(std::int64_t v, std::uint64_t &at) const {
      if (v < value || v > lastValue() || (v - value) % valueStep != 0)
        return false;
      at =
          line + static_cast<std::uint64_t>((v - value) / valueStep) * lineStep;
      return true;
    }
  };

  // A new stretch, out of the line of addValue().
  NSEQ_NEVER_INLINE void restart(std::int64_t value, std::uint64_t line) {
    close();
    open_ = {value, line, 0, 0, 1};
  }
  // The open stretch ends: kept as a progression, or as pairs.
  void close() {
    Progression &o = open_;
    if (o.count >= shortest_ && o.count >= 2) {
      progressions_.push_back(o);
    } else {
      for (std::uint64_t k = 0; k < o.count; ++k)
        pairs_.push({o.value + static_cast<std::int64_t>(k) * o.valueStep,
                     o.line + k * o.lineStep});
    }
    o = Progression();
  }
  // Before a look-up: the open stretch closed; the progressions made pairs
  // when `allPairs` or when there are too many.
  void prepare(bool allPairs) {
    close();
    if (!allPairs && progressions_.size() <= most)
      return;
    for (const Progression &p : progressions_)
      for (std::uint64_t k = 0; k < p.count; ++k)
        pairs_.push({p.value + static_cast<std::int64_t>(k) * p.valueStep,
                     p.line + k * p.lineStep});
    progressions_.clear();
  }

  std::uint64_t shortest_;
  Progression open_;
  // What continues the open stretch (with two numbers or more): its value
  // and line one step on from the last, kept so that the common step
  // needs no multiplication. Values have at most 18 digits: no overflow.
  std::int64_t nextValue_ = 0;
  std::uint64_t nextLine_ = 0;
  std::vector<Progression> progressions_;
  SortedRuns<Pair> pairs_;
  std::unordered_map<std::string, Carriers> long_;
  std::vector<std::uint64_t> found_; // find()'s lines, kept to be reused
};

} // namespace nseq

#endif
