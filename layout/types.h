// Fixed-size tables and texts indexed as the data is numbered, shared by both programs.
#pragma once

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace layout {

static_assert(sizeof(int) == 4 && sizeof(float) == 4, "integers and reals are 32 bits");

// Where a table is indexed: the caller's file and line, taken as a default argument.
struct Where {
  const char* file;
  int line;
  static constexpr Where here(const char* f = __builtin_FILE(), int l = __builtin_LINE()) { return {f, l}; }
};

// A programming fault: an index out of a table, a layout string that does not parse.
struct Fault : std::logic_error {
  using std::logic_error::logic_error;
};

// Takes the place by value and is cold, so that a check costs one compare in a hot loop: the caller's
// place is only built on the way to the fault, never stored before every access.
[[noreturn, gnu::cold]] void index_fault(long index, long lo, long hi, Where at);

// Characters of a fixed length, blank-padded when set from a shorter text; NUL at start.
template <int N>
struct Chars {
  static_assert(N > 0);
  std::array<char, N> c{};

  Chars() = default;
  Chars(std::string_view s) { assign(s); }  // NOLINT: texts convert implicitly, as in assignment
  Chars& operator=(std::string_view s) {
    assign(s);
    return *this;
  }
  void assign(std::string_view s) {
    for (int i = 0; i < N; ++i) c[i] = i < static_cast<int>(s.size()) ? s[i] : ' ';
  }
  static constexpr int size() { return N; }
  char* data() { return c.data(); }
  const char* data() const { return c.data(); }
  std::string_view view() const { return {c.data(), static_cast<std::size_t>(N)}; }
  std::string str() const { return std::string(view()); }
  // Column `i`, counted from 1.
  char& operator()(int i, Where at = Where::here()) {
    if (i < 1 || i > N) index_fault(i, 1, N, at);
    return c[i - 1];
  }
  char operator()(int i, Where at = Where::here()) const {
    if (i < 1 || i > N) index_fault(i, 1, N, at);
    return c[i - 1];
  }
  // Columns `first` to `last`, counted from 1 and inclusive.
  std::string_view cols(int first, int last) const {
    if (first < 1 || last > N || first > last + 1) index_fault(first < 1 ? first : last, 1, N, Where::here());
    return {c.data() + first - 1, static_cast<std::size_t>(last - first + 1)};
  }
  friend bool operator==(const Chars& a, const Chars& b) { return a.c == b.c; }
  friend bool operator==(const Chars& a, std::string_view b) { return a.view() == b; }
};

// A view of every `stride`-th element, for items taken across a column-major table.
template <class T>
class Strided {
 public:
  Strided(T* first, int count, int stride) : p_(first), n_(count), stride_(stride) {}
  class iterator {
   public:
    iterator(T* p, int stride) : p_(p), stride_(stride) {}
    T& operator*() const { return *p_; }
    iterator& operator++() {
      p_ += stride_;
      return *this;
    }
    bool operator!=(const iterator& o) const { return p_ != o.p_; }

   private:
    T* p_;
    int stride_;
  };
  iterator begin() const { return {p_, stride_}; }
  iterator end() const { return {p_ + static_cast<std::ptrdiff_t>(n_) * stride_, stride_}; }
  int size() const { return n_; }

 private:
  T* p_;
  int n_;
  int stride_;
};

// One-dimensional table indexed Lo..Hi.
template <class T, int Lo, int Hi>
struct Table {
  static_assert(Hi >= Lo);
  static constexpr int kSize = Hi - Lo + 1;
  std::array<T, kSize> v{};

  T& operator()(int i, Where at = Where::here()) {
    if (i < Lo || i > Hi) index_fault(i, Lo, Hi, at);
    return v[i - Lo];
  }
  const T& operator()(int i, Where at = Where::here()) const {
    if (i < Lo || i > Hi) index_fault(i, Lo, Hi, at);
    return v[i - Lo];
  }
  static constexpr int lo() { return Lo; }
  static constexpr int hi() { return Hi; }
  // Elements `first` to `last` inclusive, as an item list for a read or write.
  Strided<T> range(int first, int last, Where at = Where::here()) {
    check_range(first, last, at);
    return {v.data() + (first - Lo), last - first + 1, 1};
  }
  Strided<const T> range(int first, int last,
                         Where at = Where::here()) const {
    check_range(first, last, at);
    return {v.data() + (first - Lo), last - first + 1, 1};
  }
  T* begin() { return v.data(); }
  T* end() { return v.data() + kSize; }
  const T* begin() const { return v.data(); }
  const T* end() const { return v.data() + kSize; }
  void fill(const T& x) { v.fill(x); }

 private:
  static void check_range(int first, int last, Where at) {
    if (first < Lo || first > Hi + 1) index_fault(first, Lo, Hi, at);
    if (last < first - 1 || last > Hi) index_fault(last, Lo, Hi, at);
  }
};

// Two-dimensional table indexed (Lo1..Hi1, Lo2..Hi2), stored column by column.
template <class T, int Lo1, int Hi1, int Lo2, int Hi2>
struct Table2 {
  static constexpr int kRows = Hi1 - Lo1 + 1;
  static constexpr int kCols = Hi2 - Lo2 + 1;
  std::array<T, kRows * kCols> v{};

  T& operator()(int i, int j, Where at = Where::here()) {
    return v[offset(i, j, at)];
  }
  const T& operator()(int i, int j, Where at = Where::here()) const {
    return v[offset(i, j, at)];
  }
  // Row `i`, columns `first` to `last`.
  Strided<T> row(int i, int first, int last, Where at = Where::here()) {
    const int n = check_span(first, last, Lo2, Hi2, at);
    return {v.data() + (n > 0 ? offset(i, first, at) : 0), n, kRows};
  }
  Strided<const T> row(int i, int first, int last,
                       Where at = Where::here()) const {
    const int n = check_span(first, last, Lo2, Hi2, at);
    return {v.data() + (n > 0 ? offset(i, first, at) : 0), n, kRows};
  }
  // Column `j`, rows `first` to `last`.
  Strided<T> column(int j, int first, int last, Where at = Where::here()) {
    const int n = check_span(first, last, Lo1, Hi1, at);
    return {v.data() + (n > 0 ? offset(first, j, at) : 0), n, 1};
  }
  T* begin() { return v.data(); }
  T* end() { return v.data() + v.size(); }
  const T* begin() const { return v.data(); }
  const T* end() const { return v.data() + v.size(); }
  void fill(const T& x) { v.fill(x); }

 private:
  static int offset(int i, int j, Where at) {
    if (i < Lo1 || i > Hi1) index_fault(i, Lo1, Hi1, at);
    if (j < Lo2 || j > Hi2) index_fault(j, Lo2, Hi2, at);
    return (i - Lo1) + (j - Lo2) * kRows;
  }
  static int check_span(int first, int last, int lo, int hi, Where at) {
    if (last < first) return 0;
    if (first < lo || first > hi) index_fault(first, lo, hi, at);
    if (last > hi) index_fault(last, lo, hi, at);
    return last - first + 1;
  }
};

}  // namespace layout
