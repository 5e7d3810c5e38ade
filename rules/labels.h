// The label table of one run: the block numbers that jumps name. The first
// pass fills a LabelTableBuilder, which finishes into the LabelTable that
// the line rules only ask: fill, then ask, and the table never changes
// under its readers. Lookups take the same time however many labels a
// program holds.
#ifndef NSEQ_RULES_LABELS_H
#define NSEQ_RULES_LABELS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace nseq {

// Where the questions of one reader of a label table stand. The numbers of
// the second pass climb, so each question starts where the last one ended,
// and most fall into the gap between two neighbouring label values that
// the last one found (bounds exclusive), costing two comparisons. Threads
// that share a table each use a cursor of their own.
class LabelCursor {
  friend class LabelTable;
  struct Gap {
    std::int64_t low = 0, high = 0;
    bool holds(std::int64_t value) const { return value > low && value < high; }
  };
  std::size_t textFinger = 0, valueFinger = 0;
  Gap textGap, valueGap;
};

class LabelTableBuilder;

// Filled by a LabelTableBuilder, then only asked: every question is const
// and the table never changes under its readers.
class LabelTable {
public:
  // True once any label is stored, an empty one included.
  bool any() const { return slots_ != 0; }
  // Number of labels stored, repeats included.
  std::size_t slots() const { return slots_; }

  // The questions below take a cursor; without one they use the table's
  // own, and then only one thread may ask at a time. Several threads may
  // ask at once, each with a cursor of its own.

  // Whether `text` is exactly the text of a label ("0100" is not "100").
  bool isLabelStr(std::string_view text) const {
    return isLabelStr(text, own_);
  }
  bool isLabelStr(std::string_view text, LabelCursor &cursor) const {
    if (slots_ == 0)
      return false;
    // The second pass asks this for every block: a short text of digits
    // is answered here, mostly by the filter alone.
    if (text.size() <= 18) {
      std::int64_t value = 0;
      for (char c : text) {
        unsigned d = static_cast<unsigned char>(c) - unsigned('0');
        if (d > 9)
          return isLabelStrBeyond(text, cursor);
        value = value * 10 + d;
      }
      return isLabelDigits(text.size(), value, cursor);
    }
    return isLabelStrBeyond(text, cursor);
  }
  // isLabelStr() for a text of `length` digits (at most 18) whose value
  // the caller has read already.
  bool isLabelDigits(std::size_t length, std::int64_t value) const {
    return isLabelDigits(length, value, own_);
  }
  bool isLabelDigits(std::size_t length, std::int64_t value,
                     LabelCursor &cursor) const {
    return slots_ != 0 && filterReady() && !cursor.textGap.holds(value) &&
           holdsLength(value, length, cursor);
  }
  // The keep check: whether the number a block carries, its digit text
  // as written, has the value of a label, as a control compares them
  // ("0100", "100" and the label "0100" are one number), exact for texts
  // of any length. The empty text (an "N" that no digit follows) is kept
  // only by the empty label, and the empty label keeps nothing else.
  bool keepsNumber(std::string_view digits) const {
    return keepsNumber(digits, own_);
  }
  bool keepsNumber(std::string_view digits, LabelCursor &cursor) const {
    if (slots_ == 0)
      return false;
    if (digits.size() <= 18) {
      std::int64_t value = 0;
      for (char c : digits) {
        unsigned d = static_cast<unsigned char>(c) - unsigned('0');
        if (d > 9)
          return false;
        value = value * 10 + d;
      }
      return keepsDigits(digits.size(), value, cursor);
    }
    return keepsNumberBeyond(digits, cursor);
  }
  // keepsNumber() for a text of `length` digits (at most 18) whose value
  // the caller has read already.
  bool keepsDigits(std::size_t length, std::int64_t value,
                   LabelCursor &cursor) const {
    if (slots_ == 0 || !filterReady() || cursor.textGap.holds(value))
      return false;
    const Entry *entry = lookup(value, cursor.textFinger, cursor.textGap);
    // Bit 0 stands for the empty label.
    return entry && (length == 0 ? (entry->lengths & 1) != 0
                                 : (entry->lengths & ~std::uint64_t(1)) != 0);
  }

  // Whether `value` is the value of a label (leading zeros ignored; the
  // empty label has the value 0). A label too large for 64 bits equals no
  // value.
  bool isLabelNum(std::int64_t value) const { return isLabelNum(value, own_); }
  bool isLabelNum(std::int64_t value, LabelCursor &cursor) const {
    return slots_ != 0 && value >= 0 && filterReady() &&
           !cursor.valueGap.holds(value) &&
           lookup(value, cursor.valueFinger, cursor.valueGap) != nullptr;
  }

  // The smallest label value at or above `value`, into `next`; false when
  // there is none.
  bool nextValue(std::int64_t value, std::int64_t &next,
                 LabelCursor &cursor) const;

private:
  friend class LabelTableBuilder;
  // A text of digits is its value and its length ("0100" is 100 in four
  // digits): an entry holds a value and a bit for each length of its
  // texts (bit 63: a text of 63 digits or more, kept in longTexts_). The
  // entries are sorted by value and searched from where the last search
  // ended, so the climbing numbers of the second pass step through them in
  // order; a search that jumps costs the log of the distance.
  struct Entry {
    std::int64_t value;
    std::uint64_t lengths;
  };

public:
  // Labels gathered apart from the builder (by another thread, say), to be
  // stored in it in one go: add(batch) stores what add() would have for
  // each of them.
  class Batch {
  public:
    void add(std::string_view digits); // may throw std::bad_alloc
    void clear();

  private:
    friend class LabelTableBuilder;
    std::vector<Entry> entries_;
    std::vector<std::string> texts_; // for longTexts_
    std::size_t slots_ = 0;
  };

private:
  // Nearby values take nearby bits, the high bits folded in so that values
  // a power of two apart differ.
  static std::size_t filterBit(std::int64_t value, unsigned bits) {
    const std::uint64_t v = static_cast<std::uint64_t>(value);
    return static_cast<std::size_t>((v ^ (v >> bits) ^ (v >> 2 * bits)) &
                                    ((std::uint64_t(1) << bits) - 1));
  }
  bool mayHoldValue(std::int64_t value) const {
    std::size_t bit = filterBit(value, filterBits_);
    return (filter_[bit >> 6] >> (bit & 63)) & 1;
  }
  void setFilterBit(std::int64_t value);
  // Built once, when the builder finishes.
  void buildFilter();
  bool filterReady() const { return !filter_.empty(); }
  const Entry *find(std::int64_t value, std::size_t &finger) const;
  // find() for a value outside `gap`, which it then moves to the gap
  // around `value` when that is no label.
  const Entry *lookup(std::int64_t value, std::size_t &finger,
                      LabelCursor::Gap &gap) const;
  bool holdsLength(std::int64_t value, std::size_t length,
                   LabelCursor &cursor) const;
  bool isLabelStrBeyond(std::string_view text, LabelCursor &cursor) const;
  bool keepsNumberBeyond(std::string_view digits, LabelCursor &cursor) const;

  std::size_t slots_ = 0;
  // Sorted, one entry per value.
  std::vector<Entry> entries_;
  mutable LabelCursor own_; // the questions asked without a cursor
  // One bit per label value, 32 or more bits per value: a clear bit proves
  // that a value (and every text with that value) is no label, so the
  // common miss of the second pass costs one bit test, in a filter that
  // the climbing block numbers walk through in order.
  std::vector<std::uint64_t> filter_;
  unsigned filterBits_ = 0; // log2 of the filter's size in bits
  // Texts of 63 digits or more, and texts whose value does not fit in 64
  // bits (those equal no value).
  std::unordered_set<std::string> longTexts_;
  // The labels whose values do not fit in 64 bits, without leading zeros:
  // what the keep check compares such a number with.
  std::unordered_set<std::string> hugeValues_;
};

// Fill, then finish into the table that the passes ask.
class LabelTableBuilder {
public:
  // Stores one label (its digit text, possibly empty). May throw
  // std::bad_alloc.
  void add(std::string_view digits);
  void add(const LabelTable::Batch &batch);
  bool any() const { return table_.slots_ != 0; }
  std::size_t slots() const { return table_.slots_; }
  // The table of every label added; the builder is empty again. May throw
  // std::bad_alloc.
  LabelTable finish();

private:
  using Entry = LabelTable::Entry;
  void addHuge(std::string_view digits);
  // Sorts the waiting entries into the table's, one entry per value.
  void sortIn();

  LabelTable table_;
  std::vector<Entry> added_; // waiting, unsorted
};

} // namespace nseq

#endif
