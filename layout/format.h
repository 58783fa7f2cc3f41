// Layout strings: parsed once, then used to turn item lists into records and records into items.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "layout/types.h"

namespace layout {

// One step of a parsed layout; repeat counts are unrolled at parse time.
struct Node {
  enum Kind : std::uint8_t { kLiteral, kSkip, kSlash, kInt, kFixed, kExp, kText };
  Kind kind;
  std::int16_t w = 0;  // field width; -1 for A without width
  std::int16_t d = 0;  // decimals of F and E
  std::uint32_t lit = 0;  // literal: offset into Format::literals
  std::uint32_t len = 0;  // literal length, or X count
};

// A layout string in parsed form. Throws Fault when the text does not parse.
class Format {
 public:
  explicit Format(std::string_view text);
  const std::string& text() const { return text_; }
  const std::vector<Node>& nodes() const { return nodes_; }
  std::size_t revert() const { return revert_; }  // first node of the last top-level group
  std::string_view literal(const Node& n) const { return {literals_.data() + n.lit, n.len}; }
  bool has_data() const { return has_data_; }

 private:
  std::string text_;
  std::vector<Node> nodes_;
  std::string literals_;
  std::size_t revert_ = 0;
  bool has_data_ = false;
};

// Items of a write: values, or texts that outlive the write.
struct OutItem {
  enum Kind : std::uint8_t { kInt, kReal, kText } kind;
  int i = 0;
  float f = 0.0f;
  const char* s = nullptr;
  int len = 0;
};

// Items of a read: where each value goes.
struct InItem {
  enum Kind : std::uint8_t { kInt, kReal, kText } kind;
  void* p = nullptr;
  int len = 0;
};

// A short list that lives on the stack; long arrays spill to the heap.
template <class T>
class ItemList {
 public:
  void push(const T& x) {
    if (n_ < kInline) {
      inline_[n_++] = x;
      return;
    }
    if (heap_.empty()) heap_.assign(inline_, inline_ + kInline);
    heap_.push_back(x);
    ++n_;
  }
  int size() const { return n_; }
  const T& operator[](int k) const { return n_ <= kInline ? inline_[k] : heap_[k]; }

 private:
  static constexpr int kInline = 24;
  T inline_[kInline];
  std::vector<T> heap_;
  int n_ = 0;
};
using OutList = ItemList<OutItem>;
using InList = ItemList<InItem>;

// Output items. Doubles are refused: every real of the system is single precision.
inline void add(OutList& l, int x) { l.push({OutItem::kInt, x, 0.0f, nullptr, 0}); }
inline void add(OutList& l, float x) { l.push({OutItem::kReal, 0, x, nullptr, 0}); }
void add(OutList& l, double) = delete;
inline void add(OutList& l, std::string_view s) {
  l.push({OutItem::kText, 0, 0.0f, s.data(), static_cast<int>(s.size())});
}
inline void add(OutList& l, const char* s) { add(l, std::string_view(s)); }
inline void add(OutList& l, const std::string& s) { add(l, std::string_view(s)); }
template <int N>
void add(OutList& l, const Chars<N>& s) {
  l.push({OutItem::kText, 0, 0.0f, s.data(), N});
}
template <class R>
  requires requires(const R& r) { r.begin(); r.end(); } &&
           (!std::is_convertible_v<const R&, std::string_view>)
void add(OutList& l, const R& r) {
  for (const auto& x : r) add(l, x);
}

// Input items: references to the variables a read stores into.
inline void add(InList& l, int& x) { l.push({InItem::kInt, &x, 0}); }
inline void add(InList& l, float& x) { l.push({InItem::kReal, &x, 0}); }
void add(InList& l, double&) = delete;
template <int N>
void add(InList& l, Chars<N>& s) {
  l.push({InItem::kText, s.data(), N});
}
template <class R>
  requires requires(R& r) { r.begin(); r.end(); }
void add(InList& l, R& r) {
  for (auto& x : r) add(l, x);
}
template <class R>
  requires requires(R& r) { r.begin(); r.end(); }
void add(InList& l, R&& r) {
  for (auto& x : r) add(l, x);
}

// Where a read failed: the columns and text of the field, and why.
struct InputError {
  int first_col = 0;
  int last_col = 0;
  std::string field;
  std::string why;
};

// Where the records of a write go: any callable taking a std::string_view, referred to (not copied)
// for the length of the call, so that a record costs one plain indirect call.
class RecordSink {
 public:
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, RecordSink> && std::is_invocable_v<F&, std::string_view>)
  RecordSink(F&& f)  // NOLINT: callables convert implicitly, as they do to std::function
      : ctx_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        fn_([](void* c, std::string_view r) { (*static_cast<std::remove_reference_t<F>*>(c))(r); }) {}
  void operator()(std::string_view r) const { fn_(ctx_, r); }

 private:
  void* ctx_;
  void (*fn_)(void*, std::string_view);
};

// Records produced by a write; `emit` receives each record as it is finished.
void write_items(const Format& f, const OutList& items, RecordSink emit);

// Fetches the next record of a read: 0 when one is given, negative at the end, positive on failure.
using RecordSource = std::function<int(std::string_view& record)>;

// Reads items from records; returns 0, negative at the end of the records, positive on a bad field.
int read_items(const Format& f, const InList& items, const RecordSource& next, InputError* err);

// Value-list read: values separated by blanks or a comma, over as many records as needed.
int read_list_items(const InList& items, const RecordSource& next, InputError* err);

// The records of one write, for internal writes and tests.
template <class... Ts>
std::vector<std::string> format_records(const Format& f, const Ts&... xs) {
  OutList l;
  (add(l, xs), ...);
  std::vector<std::string> out;
  write_items(f, l, [&](std::string_view r) { out.emplace_back(r); });
  return out;
}

// The records of one write joined by newlines.
template <class... Ts>
std::string format_record(std::string_view fmt, const Ts&... xs) {
  const Format f{fmt};
  std::string s;
  bool first = true;
  for (auto& r : format_records(f, xs...)) {
    if (!first) s += '\n';
    s += r;
    first = false;
  }
  return s;
}

// Internal write: the first record of the write, blank-padded or cut to N characters.
template <int N, class... Ts>
void write_internal(Chars<N>& into, const Format& f, const Ts&... xs) {
  OutList l;
  (add(l, xs), ...);
  bool done = false;
  write_items(f, l, [&](std::string_view r) {
    if (!done) into.assign(r);
    done = true;
  });
}

// Internal read from one record; returns the status as read_items.
template <class... Ts>
int read_internal(std::string_view record, const Format& f, InputError* err, Ts&&... xs) {
  InList l;
  (add(l, xs), ...);
  bool given = false;
  return read_items(
      f, l,
      [&](std::string_view& r) {
        if (given) return -1;
        given = true;
        r = record;
        return 0;
      },
      err);
}

}  // namespace layout
