// A vector that is filled in any order and sorted once when it is asked,
// which remembers the ascending runs it was filled in. The numbers a
// program's blocks carry mostly climb: one run, or a few where numbering
// starts again, and merging those runs is linear where std::sort is not
// (and its introsort may fall back to heap sort on such patterns).
#ifndef NSEQ_INTERFACE_RUN_SORTED_RUNS_H
#define NSEQ_INTERFACE_RUN_SORTED_RUNS_H

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace nseq {

template <class T> class SortedRuns {
public:
  // Throws std::bad_alloc.
  void push(const T &value) {
    if (!items_.empty() && value < items_.back())
      newRun();
    items_.push_back(value);
  }
  // The items of `other`, sorted (as other.sorted() leaves them), after
  // these; `other` is left empty or in any state.
  void append(SortedRuns &other) {
    other.sort();
    if (other.items_.empty())
      return;
    if (items_.empty()) {
      items_.swap(other.items_);
      return;
    }
    if (other.items_.front() < items_.back())
      newRun();
    items_.insert(items_.end(), other.items_.begin(), other.items_.end());
  }
  // Sorted in ascending order; they stay so until the next push or
  // append. Throws std::bad_alloc (but for one run).
  std::vector<T> &sorted() {
    sort();
    return items_;
  }
  void clear() {
    items_.clear();
    starts_.clear();
    many_ = false;
  }

private:
  // Beyond this many runs std::sort takes over, so that the starts of the
  // runs never cost more memory than a small part of the items.
  static constexpr std::size_t maxRuns = 1 << 12;

  void newRun() {
    if (many_)
      return;
    if (starts_.size() == maxRuns) {
      many_ = true;
      starts_.clear();
      return;
    }
    starts_.push_back(items_.size());
  }

  void sort() {
    if (many_)
      std::sort(items_.begin(), items_.end());
    else if (!starts_.empty())
      mergeRuns();
    starts_.clear();
    many_ = false;
  }

  // Neighbouring runs merged in pairs, from the items into a second buffer
  // and back, until one run is left: a pass over the items per doubling.
  void mergeRuns() {
    std::vector<std::size_t> bounds;
    bounds.reserve(starts_.size() + 2);
    bounds.push_back(0);
    bounds.insert(bounds.end(), starts_.begin(), starts_.end());
    bounds.push_back(items_.size());
    std::vector<T> other(items_.size());
    while (bounds.size() > 2) {
      std::size_t kept = 0;
      std::size_t i = 0;
      for (; i + 2 < bounds.size(); i += 2) {
        std::merge(items_.begin() + bounds[i], items_.begin() + bounds[i + 1],
                   items_.begin() + bounds[i + 1],
                   items_.begin() + bounds[i + 2], other.begin() + bounds[i]);
        bounds[kept++] = bounds[i];
      }
      if (i + 1 < bounds.size()) { // an odd run left over, as it is
        std::copy(items_.begin() + bounds[i], items_.end(),
                  other.begin() + bounds[i]);
        bounds[kept++] = bounds[i];
      }
      bounds[kept++] = items_.size();
      bounds.resize(kept);
      items_.swap(other);
    }
  }

  std::vector<T> items_;
  std::vector<std::size_t> starts_; // where each run after the first begins
  bool many_ = false;               // more runs than maxRuns: starts_ unused
};

} // namespace nseq

#endif
