// The merge of rated lattices into distinct ones, best first, and the verdict on the first.
#include "qir/robust/merge.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qir::robust {
namespace {

// M20 from which a lattice's figure leaves no doubt that it explains the lines.
constexpr double kBeyondDoubt = 100;
// A larger lattice indexing two lines or more that its sublattice cannot goes first from this share of the
// sublattice's key.
constexpr double kLinesNeedIt = 0.8;
// A figure this many times another's is clearly the better.
constexpr double kClearly = 1.25;

std::string f(const char* fmt, double x) {
  char b[64];
  std::snprintf(b, sizeof b, fmt, x);
  return b;
}

}  // namespace

namespace {

// The lines `big` indexes that `small` leaves unindexed, by number.
std::vector<int> more_lines(const Rated& big, const Rated& small) {
  std::vector<int> out;
  for (int u : small.unindexed)
    if (std::find(big.unindexed.begin(), big.unindexed.end(), u) == big.unindexed.end()) out.push_back(u);
  return out;
}

std::string numbers(const std::vector<int>& v) {
  std::string s;
  for (std::size_t i = 0; i < v.size() && i < 6; ++i) s += (i ? ", " : "") + std::to_string(v[i]);
  if (v.size() > 6) s += ", ...";
  return s;
}

// Of a lattice and one of its superlattices, the smaller is stated first: the larger cell's further
// calculated lines are then all unobserved and its better ranking comes only from the weight of its
// symmetry. The larger goes first where it indexes lines the smaller cannot and ranks above it, or where
// it is the more symmetric and its figure is not clearly worse, or beyond doubt (then the smaller's
// better figure comes from placing each line by one of the reflections the higher symmetry makes equal).
// Whether `x` goes before `y`, a sub- or superlattice of it (0: they are not one of the other), and the
// note that says why.
int before(const Rated& x, const Rated& y, std::string& why) {
  const bool x_big = x.reduced.volume > y.reduced.volume;
  const Rated& big = x_big ? x : y;
  const Rated& small = x_big ? y : x;
  const int k = volume_multiple(big.reduced.volume, small.reduced.volume);
  if (k == 0 || !superlattice_of(big.reduced, small.reduced)) return 0;
  const auto extra = more_lines(big, small);
  if (!extra.empty()) {
    // Two lines or more that need the larger lattice put it first where its key is not far below, 0.8 of
    // the smaller's (whose key gains from the calculated lines it lacks). A single line may be an impurity
    // that the larger cell reaches by its further calculated lines: the key decides, but not against a
    // clearly better figure.
    const bool big_first = extra.size() >= 2 ? big.key >= kLinesNeedIt * small.key
                                             : big.key > small.key && kClearly * big.m20 >= small.m20;
    if (x_big && big_first)
      why = "it indexes line" + std::string(extra.size() > 1 ? "s " : " ") + numbers(extra) +
            ", which the lattice of 1/" + std::to_string(k) + " its volume cannot";
    return big_first == x_big ? 1 : -1;
  }
  // The smaller lattice of a pseudo-symmetric larger one (c = a within the lines' tolerance) indexes its
  // lines too, each by a reflection that the metric makes nearly equal: the larger, whose further lines
  // are then observed, places them clearly closer with a figure as good, for all its further calculated
  // lines.
  const bool closer = big.m20 >= small.m20 && small.misfit >= kClearly * big.misfit;
  const bool more_symmetric =
      big.free < small.free && (big.m20 >= kBeyondDoubt || kClearly * big.m20 >= small.m20);
  const bool big_first = closer || more_symmetric;
  why = more_symmetric ? "a more symmetric lattice of " + std::to_string(k) +
                             " times the volume of one below it, indexing as many lines with a figure as good or "
                             "beyond doubt"
        : closer ? "a lattice of " + std::to_string(k) +
                       " times the volume of one below it, placing the same lines clearly closer"
                 : "a lattice of 1/" + std::to_string(k) +
                       " the volume of one below it, indexing every line that one does";
  return big_first == x_big ? 1 : -1;
}

void order_sub_and_superlattices(std::vector<Rated>& out) {
  if (out.empty()) return;
  // From the best by the key, to the sub- or superlattice that goes before it, as long as one does; a
  // lattice met again, which goes before the last one met, ends the walk there.
  std::size_t at = 0;
  std::string note;
  std::vector<std::size_t> met{0};
  for (;;) {
    std::size_t next = out.size();
    std::string why;
    for (std::size_t j = 0; j < out.size() && next == out.size(); ++j) {
      if (j == at) continue;
      std::string w;
      if (before(out[j], out[at], w) == 1) {
        next = j;
        why = w;
      }
    }
    if (next == out.size()) break;
    const bool again = std::find(met.begin(), met.end(), next) != met.end();
    met.push_back(next);
    at = next;
    note = why;
    // a lattice met again goes before the last one met: it ends the walk
    if (again) break;
  }
  if (at == 0) {
    std::string why;
    // the best by the key that wins by lines says which
    for (std::size_t j = 1; j < out.size(); ++j)
      if (before(out[0], out[j], why) == 1 && why.rfind("it indexes", 0) == 0) {
        out[0].note = why;
        break;
      }
    return;
  }
  out[at].note = note;
  std::rotate(out.begin(), out.begin() + static_cast<long>(at), out.begin() + static_cast<long>(at) + 1);
}

}  // namespace

std::vector<Rated> merge(std::vector<Rated> all) {
  std::sort(all.begin(), all.end(), [](const Rated& a, const Rated& b) { return a.key > b.key; });
  std::vector<Rated> out;
  for (auto& r : all) {
    bool merged = false;
    for (auto& m : out) {
      if (!same_lattice(m.reduced, r.reduced)) continue;
      for (const auto& f : r.found_by)
        if (std::find(m.found_by.begin(), m.found_by.end(), f) == m.found_by.end()) m.found_by.push_back(f);
      merged = true;
      break;
    }
    if (!merged) out.push_back(std::move(r));
  }
  order_sub_and_superlattices(out);
  return out;
}

bool weak(const std::vector<Rated>& merged) {
  if (merged.empty()) return true;
  const Rated& b = merged.front();
  return b.first20 - b.indexed20 > 1 || b.m20 < 20.0;
}

std::string confidence(const std::vector<Rated>& m) {
  const Rated& b = m.front();
  // clear of every other lattice that indexes as many lines, but the best's own superlattices of no more
  // symmetry and no further line, which the smaller lattice always goes before
  bool clear = true;
  for (std::size_t i = 1; i < m.size(); ++i) {
    if (m[i].indexed_all < b.indexed_all || m[i].key < 0.5 * b.key) continue;
    const bool derived = m[i].free >= b.free && more_lines(m[i], b).empty() && superlattice_of(m[i].reduced, b.reduced);
    if (!derived) clear = false;
  }
  if (b.first20 - b.indexed20 <= 1 && b.m20 >= 20 && clear) return "high";
  if (b.first20 - b.indexed20 <= 2 && b.m20 >= 10) return "medium";
  return "low";
}

std::string verdict(const std::vector<Rated>& m) {
  if (m.empty()) return "no lattice found by any variant explains the lines";
  const Rated& b = m.front();
  std::string v = "the cell is " + std::string(cryst::name(b.system)) + " " + std::string(1, b.centring) + ", a=" + f("%.4f", b.conventional.a) +
                  " b=" + f("%.4f", b.conventional.b) + " c=" + f("%.4f", b.conventional.c) + " alpha=" +
                  f("%.3f", b.conventional.alpha) + " beta=" + f("%.3f", b.conventional.beta) + " gamma=" +
                  f("%.3f", b.conventional.gamma) + ", volume " + f("%.2f", b.conventional.volume) + "; it indexes " +
                  std::to_string(b.indexed_all) + " of the " + std::to_string(b.lines) + " lines (M20 " +
                  f("%.1f", b.m20) + "), found by " + std::to_string(b.found_by.size()) + " run(s); confidence " +
                  confidence(m);
  if (m.size() > 1) {
    const Rated& c = m[1];
    v += ". Next: " + std::string(cryst::name(c.system)) + " " + std::string(1, c.centring) + " of volume " + f("%.2f", c.conventional.volume) +
         ", which indexes " + std::to_string(c.indexed_all) + " lines with M20 " + f("%.1f", c.m20) + "; it loses on " +
         (c.indexed_all < b.indexed_all ? std::string("the lines it leaves unindexed")
          : c.m_all < b.m_all           ? std::string("its figure of merit on all lines")
          : !c.note.empty() || !b.note.empty()
              ? std::string("the rule for cells of the same pattern")
              : std::string("its lower symmetry: more free constants for the same lines"));
  }
  if (!b.note.empty()) v += " (" + b.note + ")";
  return v;
}

}  // namespace qir::robust
