// nl3bandv_bounds: the model's bound declarations as the solver uses them:
// decoding and checking at set-up, the bounded Newton update of runband,
// apply_bounds (start-up and every extrapolated estimate) and
// randomize_estimate (retries of the steady phase, the model's Initialize).
// Each routine picks, once per equation, a loop instantiated for that
// equation's pair of bound kinds, so the loops over the nodes test no
// bound type.
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "dorvantic.h"
#include "nl3bandv.h"

namespace {

// Bound kinds: element 0 of a description, truncated toward zero (the
// list is the model's, in dorvantic.h).
enum {
  kNone = boundNone,
  kValue = boundValue,
  kPiecewise = boundPiecewise,
  kPerNode = boundPerNode,
  kCutoff = boundCutoff
};

constexpr int lower_kind(int code) { return code < 16 ? code % 4 : kCutoff; }
constexpr int upper_kind(int code) { return code < 16 ? code / 4 : code - 16; }

// Where a walk over the nodes stands in one description. For piecewise
// lists: the current pair (value pair[0], last node pair[1]) and its last
// node, +inf once the final pair is reached, so the walk never reads past
// the final pair.
struct Cursor {
  const double *d;
  const double *pair;
  double last;
};

// Enters the pair at p; prev is the last node of the pair before it (-1
// before the first). A pair ends the list when its last node reaches the
// last grid node or does not grow (a NaN last node also ends it).
inline void enter_pair(Cursor &cu, const double *p, double prev) {
  cu.pair = p;
  double l = std::trunc(p[1]);
  cu.last = (l < solver.bandNodes - 1 && l > prev) ? l : HUGE_VAL;
}

template <int K>
inline void cursor_start(Cursor &cu, const double *d) {
  cu.d = d;
  if constexpr (K == kPiecewise) enter_pair(cu, d + 1, -1.);
}

// Bound value at node j (cutoff kinds: the cutoff).
template <int K>
inline double cursor_value(const Cursor &cu, int j) {
  if constexpr (K == kPiecewise) return cu.pair[0];
  if constexpr (K == kPerNode) return cu.d[j + 1];
  return cu.d[1];
}

// Called once node j has been treated.
template <int K>
inline void cursor_next(Cursor &cu, int j) {
  if constexpr (K == kPiecewise)
    if (j >= cu.last) enter_pair(cu, cu.pair + 2, cu.last);
}

inline const double *lower_desc(int e) { return solver.lower_bounds ? solver.lower_bounds[e] : nullptr; }
inline const double *upper_desc(int e) { return solver.upper_bounds ? solver.upper_bounds[e] : nullptr; }

constexpr bool bounded(int k) { return k >= kValue && k <= kPerNode; }

// Where a piecewise walk stands between two tiles of the update: the
// element index of its current pair and that pair's last node, per
// equation (lower, then upper). Made with the solver's storage.
double *walks;

template <int K>
inline void cursor_resume(Cursor &cu, const double *d, const double *w, int j0) {
  if (j0 == 0) {
    cursor_start<K>(cu, d);
  } else {
    cu.d = d;
    if constexpr (K == kPiecewise) {
      cu.pair = d + static_cast<long>(w[0]);
      cu.last = w[1];
    }
  }
}

template <int K>
inline void cursor_keep(const Cursor &cu, double *w) {
  if constexpr (K == kPiecewise) {
    w[0] = static_cast<double>(cu.pair - cu.d);
    w[1] = cu.last;
  }
  (void)cu;
  (void)w;
}

// ---- the Newton update: y = x - delta_c; delta_c := change applied ----
// Nodes j0 .. j1-1 of equation e; the update runs over tiles of nodes so
// that c and delta_c of a tile stay in cache while every equation passes
// over them. Entries are independent, so the results are those of one
// pass per equation over all nodes.
template <int LK, int UK>
void update_eq(int e, int j0, int j1) {
  Cursor lo{}, up{};
  double *w = walks + 4 * e;
  cursor_resume<LK>(lo, lower_desc(e), w, j0);
  cursor_resume<UK>(up, upper_desc(e), w + 2, j0);
  const int n = solver.bandNeqns;
  double *cv = solver.bandC + j0 * n + e;
  double *dv = delta_c + j0 * n + e;
  for (int j = j0; j < j1; j++, cv += n, dv += n) {
    const double x = *cv;
    const double y = x - *dv;
    double v = y;
    if constexpr (LK == kCutoff && UK != kNone && UK != kPerNode) {
      // Codes 17 and 18: upper bound first, the cutoff only below it.
      const double U = cursor_value<UK>(up, j);
      if (y > U) {
        v = U;
        *dv = x - U;
      } else if (y < cursor_value<LK>(lo, j)) {
        v = 0.;
        *dv = x;
      }
    } else if constexpr (LK == kCutoff) {
      if (y < cursor_value<LK>(lo, j)) {
        v = 0.;
        *dv = x;
      } else if constexpr (UK != kNone) {
        const double U = cursor_value<UK>(up, j);
        if (y > U) {
          v = U;
          *dv = x - U;
        }
      }
    } else {
      bool done = false;
      if constexpr (LK != kNone) {
        const double L = cursor_value<LK>(lo, j);
        if (y < L) {
          v = L;
          *dv = x - L;
          done = true;
        }
      }
      if constexpr (UK != kNone) {
        const double U = cursor_value<UK>(up, j);
        if (!done && y > U) {
          v = U;
          *dv = x - U;
        }
      }
      (void)done;
    }
    *cv = v;
    cursor_next<LK>(lo, j);
    cursor_next<UK>(up, j);
  }
  cursor_keep<LK>(lo, w);
  cursor_keep<UK>(up, w + 2);
}

// Code 0 needs neither bound: c := c - delta_c.
template <>
void update_eq<kNone, kNone>(int e, int j0, int j1) {
  const int n = solver.bandNeqns;
  double *cv = solver.bandC + j0 * n + e;
  const double *dv = delta_c + j0 * n + e;
  for (int j = j0; j < j1; j++, cv += n, dv += n) *cv = *cv - *dv;
}

// ---- apply_bounds: the cutoff always first ----
template <int LK, int UK>
void apply_eq(double *v, int e) {
  Cursor lo{}, up{};
  cursor_start<LK>(lo, lower_desc(e));
  cursor_start<UK>(up, upper_desc(e));
  const int n = solver.bandNeqns;
  double *xv = v + e;
  for (int j = 0; j < solver.bandNodes; j++, xv += n) {
    const double x = *xv;
    bool done = false;
    if constexpr (LK != kNone) {
      const double L = cursor_value<LK>(lo, j);
      if (x < L) {
        *xv = LK == kCutoff ? 0. : L;
        done = true;
      }
    }
    if constexpr (UK != kNone) {
      const double U = cursor_value<UK>(up, j);
      if (!done && x > U) *xv = U;
    }
    (void)done;
    cursor_next<LK>(lo, j);
    cursor_next<UK>(up, j);
  }
}

// ---- randomize_estimate: one rand() per unknown ----
constexpr double kRandMax = 2147483647.;

template <int LK, int UK>
void randomize_eq(double a, const double *src, double *dst, int e) {
  Cursor lo{}, up{};
  cursor_start<LK>(lo, lower_desc(e));
  cursor_start<UK>(up, upper_desc(e));
  const int n = solver.bandNeqns;
  for (int j = 0, i = e; j < solver.bandNodes; j++, i += n) {
    const double x = src[i];
    if constexpr (LK == kNone && UK == kNone) {
      dst[i] = x + (rand() - 1073741823.5) * (2. * a / kRandMax);
    } else {
      double lo_ = x - a;
      if constexpr (LK == kCutoff) {
        if (0. > lo_) lo_ = 0.;
      } else if constexpr (LK != kNone) {
        const double L = cursor_value<LK>(lo, j);
        if (L > lo_) lo_ = L;
      }
      double hi = x + a;
      if constexpr (UK != kNone) {
        const double U = cursor_value<UK>(up, j);
        if (U < hi) hi = U;
      }
      const double r = rand();
      dst[i] = lo_ + r * (hi - lo_) / kRandMax;
    }
    cursor_next<LK>(lo, j);
    cursor_next<UK>(up, j);
  }
}

// ---- consistency at set-up: lower <= upper, or upper >= 0 over a cutoff.
// A comparison with a NaN is never a violation.
template <int LK, int UK>
int inconsistent_eq(int e) {
  if constexpr (UK == kNone || LK == kNone) {
    (void)e;
    return 0;
  } else {
    Cursor lo{}, up{};
    cursor_start<LK>(lo, lower_desc(e));
    cursor_start<UK>(up, upper_desc(e));
    for (int j = 0; j < solver.bandNodes; j++) {
      const double U = cursor_value<UK>(up, j);
      if constexpr (LK == kCutoff) {
        if (U < 0.) return 1;
      } else {
        if (cursor_value<LK>(lo, j) > U) return 1;
      }
      cursor_next<LK>(lo, j);
      cursor_next<UK>(up, j);
    }
    return 0;
  }
}

// One entry per bound code 0..19.
#define BOUND_CODES(X)                                                           \
  X(0) X(1) X(2) X(3) X(4) X(5) X(6) X(7) X(8) X(9) X(10) X(11) X(12) X(13) X(14) \
      X(15) X(16) X(17) X(18) X(19)

#define UPDATE_ENTRY(code) &update_eq<lower_kind(code), upper_kind(code)>,
#define APPLY_ENTRY(code) &apply_eq<lower_kind(code), upper_kind(code)>,
#define RANDOM_ENTRY(code) &randomize_eq<lower_kind(code), upper_kind(code)>,
#define CHECK_ENTRY(code) &inconsistent_eq<lower_kind(code), upper_kind(code)>,

void (*const kUpdate[20])(int, int, int) = {BOUND_CODES(UPDATE_ENTRY)};
void (*const kApply[20])(double *, int) = {BOUND_CODES(APPLY_ENTRY)};
void (*const kRandomize[20])(double, const double *, double *, int) = {
    BOUND_CODES(RANDOM_ENTRY)};
int (*const kInconsistent[20])(int) = {BOUND_CODES(CHECK_ENTRY)};

inline bool valid_code(int code) { return code >= 0 && code < 20; }

[[noreturn]] void type_failure(const char *format, int e) {
  snprintf(msgBuf, MSGBUF_LEN, format, e);
  exitTR(trSetupFailed.code, msgBuf);
}

}  // namespace

int decode_bound_code(int e) {
  // Types compared as truncated doubles: a fraction counts as its integer
  // part, and a NaN or huge type is rejected like any other bad type.
  double u = 0.;
  if (solver.upper_bounds != nullptr && solver.upper_bounds[e] != nullptr) {
    u = std::trunc(solver.upper_bounds[e][0]);
    if (!(u >= 0. && u <= 3.))
      type_failure("Upper bound type for eq. # %d has to be 0, 1, 2 or 3", e);
  }
  const int ui = static_cast<int>(u);
  if (solver.lower_bounds == nullptr || solver.lower_bounds[e] == nullptr) return 4 * ui;
  const double *d = solver.lower_bounds[e];
  const double l = std::trunc(d[0]);
  if (!(l >= 0. && l <= 4.))
    type_failure("Lower bound type for eq. # %d has to be 0, 1, 2, 3 or 4", e);
  if (l <= 3.) return 4 * ui + static_cast<int>(l);
  if (d[1] < 0.) type_failure("Zero cutoff for eq. # %d must be non-negative", e);
  return 16 + ui;
}

int bounds_inconsistent(int e) { return kInconsistent[solver.bndCode[e]](e); }

// 256 nodes of up to a few dozen equations: c and delta_c of a tile fit
// into the first- or second-level cache.
constexpr int kTileNodes = 256;

void update_with_bounds() {
  for (int j0 = 0; j0 < solver.bandNodes; j0 += kTileNodes) {
    const int j1 = solver.bandNodes - j0 > kTileNodes ? j0 + kTileNodes : solver.bandNodes;
    for (int e = 0; e < solver.bandNeqns; e++) kUpdate[solver.bndCode[e]](e, j0, j1);
  }
}

void init_bound_walks(int neqns_) {
  free_dvector(&walks);
  walks = dvector(4 * neqns_);
}

void free_bound_walks() { free_dvector(&walks); }

double *apply_bounds(double *v) {
  for (int e = 0; e < solver.bandNeqns; e++)
    if (valid_code(solver.bndCode[e])) kApply[solver.bndCode[e]](v, e);
  return v;
}


void randomize_estimate(double a, const double *src, double *dst) {
  // One seed for the whole run, so that the seed recorded repeats every
  // draw, also of a run whose retries span several clock seconds.
  // The clock's second as an int: the value a user types back as seed.
  const int s = seed != 0 ? seed : static_cast<int>(time(nullptr));
  if (solver.bandN == 0) {
    srand(static_cast<unsigned>(s));
    return;
  }
  if (!solver.randomSeedFixed) {
    solver.randomSeed = s;
    solver.randomSeedFixed = 1;
  }
  srand(static_cast<unsigned>(solver.randomSeed));
  for (int e = 0; e < solver.bandNeqns; e++)
    if (valid_code(solver.bndCode[e])) kRandomize[solver.bndCode[e]](a, src, dst, e);
}
