#include "rules/labels.h"

#include <algorithm>
#include <iterator>

#include "rules/digits.h"

namespace nseq {

namespace {

constexpr std::size_t longLength = 63; // texts this long: longTexts_

std::uint64_t lengthBit(std::size_t length) {
  return std::uint64_t(1) << (length < longLength ? length : longLength);
}

} // namespace

void LabelTable::setFilterBit(std::int64_t value) {
  std::size_t bit = filterBit(value, filterBits_);
  filter_[bit >> 6] |= std::uint64_t(1) << (bit & 63);
}

void LabelTableBuilder::sortIn() {
  std::vector<Entry> &entries_ = table_.entries_;
  auto byValue = [](const Entry &a, const Entry &b) {
    return a.value < b.value;
  };
  if (!std::is_sorted(added_.begin(), added_.end(), byValue))
    std::sort(added_.begin(), added_.end(), byValue);
  if (entries_.empty() || added_.front().value >= entries_.back().value) {
    // All after the sorted ones (labels mostly come in climbing order):
    // appended in place, repeats joined.
    for (const Entry &e : added_) {
      if (!entries_.empty() && entries_.back().value == e.value)
        entries_.back().lengths |= e.lengths;
      else
        entries_.push_back(e);
    }
    added_.clear();
    return;
  }
  std::vector<Entry> merged;
  merged.reserve(entries_.size() + added_.size());
  std::merge(entries_.begin(), entries_.end(), added_.begin(), added_.end(),
             std::back_inserter(merged), byValue);
  std::size_t out = 0;
  for (std::size_t i = 0; i < merged.size(); ++i) {
    if (out != 0 && merged[out - 1].value == merged[i].value)
      merged[out - 1].lengths |= merged[i].lengths;
    else
      merged[out++] = merged[i];
  }
  merged.resize(out);
  merged.shrink_to_fit();
  entries_.swap(merged);
  added_.clear();
  added_.shrink_to_fit();
}

// Gallops from the finger towards `value`, then bisects the last stride.
const LabelTable::Entry *LabelTable::find(std::int64_t value,
                                          std::size_t &finger) const {
  const std::size_t n = entries_.size();
  if (n == 0)
    return nullptr;
  auto less = [](const Entry &e, std::int64_t v) { return e.value < v; };
  std::size_t f = finger < n ? finger : n - 1;
  std::size_t lo, hi; // the first entry not below `value` is in [lo, hi]
  if (entries_[f].value < value) {
    lo = f + 1;
    std::size_t stride = 1;
    while (lo + stride - 1 < n && entries_[lo + stride - 1].value < value) {
      lo += stride;
      stride *= 2;
    }
    hi = lo + stride - 1 < n ? lo + stride - 1 : n;
  } else {
    hi = f;
    std::size_t stride = 1;
    while (hi >= stride && !(entries_[hi - stride].value < value)) {
      hi -= stride;
      stride *= 2;
    }
    lo = hi >= stride ? hi - stride + 1 : 0;
  }
  f = static_cast<std::size_t>(std::lower_bound(entries_.begin() + lo,
                                                entries_.begin() + hi, value,
                                                less) -
                               entries_.begin());
  finger = f;
  return f < n && entries_[f].value == value ? &entries_[f] : nullptr;
}

const LabelTable::Entry *LabelTable::lookup(std::int64_t value,
                                            std::size_t &finger,
                                            LabelCursor::Gap &gap) const {
  const std::size_t n = entries_.size();
  std::size_t f = finger;
  // Climbing past the label at the finger into the next gap.
  if (f < n && entries_[f].value < value &&
      (f + 1 == n || entries_[f + 1].value > value)) {
    gap.low = entries_[f].value;
    gap.high = f + 1 < n ? entries_[f + 1].value : INT64_MAX;
    finger = f + 1;
    return nullptr;
  }
  // A jump elsewhere: the filter answers most misses at once.
  if (!mayHoldValue(value))
    return nullptr;
  const Entry *entry = find(value, finger);
  if (!entry && n != 0) {
    f = finger;
    gap.low = f > 0 ? entries_[f - 1].value : -1;
    gap.high = f < n ? entries_[f].value : INT64_MAX;
  }
  return entry;
}

bool LabelTable::nextValue(std::int64_t value, std::int64_t &next,
                           LabelCursor &cursor) const {
  find(value, cursor.valueFinger);
  const std::size_t f = cursor.valueFinger;
  if (f >= entries_.size())
    return false;
  next = entries_[f].value;
  return true;
}

bool LabelTable::holdsLength(std::int64_t value, std::size_t length,
                             LabelCursor &cursor) const {
  const Entry *entry = lookup(value, cursor.textFinger, cursor.textGap);
  return entry && length < longLength && (entry->lengths & lengthBit(length));
}

// 32 to 64 filter bits per value: few false hits even for scattered
// values.
void LabelTable::buildFilter() {
  const std::size_t count = entries_.size();
  const std::size_t values = count < 32 ? 64 : 2 * count;
  filterBits_ = 12;
  while ((std::size_t(1) << filterBits_) < 32 * values)
    ++filterBits_;
  filter_.assign((std::size_t(1) << filterBits_) / 64, 0);
  for (const Entry &e : entries_)
    setFilterBit(e.value);
}

LabelTable LabelTableBuilder::finish() {
  if (!added_.empty())
    sortIn();
  added_.shrink_to_fit();
  table_.buildFilter();
  LabelTable done = std::move(table_);
  table_ = LabelTable();
  return done;
}

void LabelTableBuilder::add(std::string_view digits) {
  std::int64_t value;
  if (digitsValue(digits, value)) {
    // Waiting entries are merged in once they outnumber the sorted ones,
    // so repeated labels never pile up and the merges cost O(n) in all.
    if (added_.size() >= 64 && added_.size() >= table_.entries_.size())
      sortIn();
    added_.push_back({value, lengthBit(digits.size())});
    if (digits.size() >= longLength)
      table_.longTexts_.emplace(digits);
  } else {
    table_.longTexts_.emplace(digits);
    addHuge(digits);
  }
  ++table_.slots_;
}

void LabelTableBuilder::addHuge(std::string_view digits) {
  std::size_t p = 0;
  while (p < digits.size() && digits[p] == '0')
    ++p;
  table_.hugeValues_.emplace(digits.substr(p));
}

void LabelTable::Batch::add(std::string_view digits) {
  std::int64_t value;
  if (digitsValue(digits, value)) {
    entries_.push_back({value, lengthBit(digits.size())});
    if (digits.size() >= longLength)
      texts_.emplace_back(digits);
  } else {
    texts_.emplace_back(digits);
  }
  ++slots_;
}

void LabelTable::Batch::clear() {
  entries_.clear();
  texts_.clear();
  slots_ = 0;
}

void LabelTableBuilder::add(const LabelTable::Batch &batch) {
  if (batch.slots_ == 0)
    return;
  std::vector<Entry> &entries = table_.entries_;
  const std::vector<Entry> &in = batch.entries_;
  auto byValue = [](const Entry &a, const Entry &b) {
    return a.value < b.value;
  };
  if (added_.empty() && !in.empty() &&
      (entries.empty() || in.front().value >= entries.back().value) &&
      std::is_sorted(in.begin(), in.end(), byValue)) {
    // Climbing after the sorted entries, as the batches of a program's
    // pieces mostly are: stored in place, without waiting (a big table
    // filled through the waiting list is copied twice over).
    for (const Entry &e : in) {
      if (!entries.empty() && entries.back().value == e.value)
        entries.back().lengths |= e.lengths;
      else
        entries.push_back(e);
    }
  } else {
    added_.insert(added_.end(), in.begin(), in.end());
  }
  for (const std::string &text : batch.texts_) {
    table_.longTexts_.insert(text);
    std::int64_t value;
    if (!digitsValue(text, value))
      addHuge(text);
  }
  table_.slots_ += batch.slots_;
  // Waiting entries are merged in once they outnumber the sorted ones, as
  // add() does.
  if (added_.size() >= 64 && added_.size() >= entries.size())
    sortIn();
}

// Texts that are not short runs of digits: long ones, and any other text.
bool LabelTable::isLabelStrBeyond(std::string_view text,
                                  LabelCursor &cursor) const {
  if (slots_ == 0)
    return false;
  std::int64_t value;
  if (digitsValue(text, value)) {
    if (!filterReady() || !mayHoldValue(value))
      return false;
    const Entry *entry = find(value, cursor.textFinger);
    if (!entry || !(entry->lengths & lengthBit(text.size())))
      return false;
    if (text.size() < longLength)
      return true;
  }
  return !longTexts_.empty() && longTexts_.count(std::string(text)) != 0;
}

bool LabelTable::keepsNumberBeyond(std::string_view digits,
                                   LabelCursor &cursor) const {
  std::size_t p = 0;
  while (p < digits.size() && digits[p] == '0')
    ++p;
  std::int64_t value;
  if (!digitsValue(digits.substr(p), value))
    return !hugeValues_.empty() &&
           hugeValues_.count(std::string(digits.substr(p))) != 0;
  // A text of zeros is the number 0, no empty text.
  return keepsDigits(digits.size() - p == 0 ? 1 : digits.size() - p, value,
                     cursor);
}

} // namespace nseq
