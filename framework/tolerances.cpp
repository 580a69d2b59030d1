// tolerances: the per-equation absolute tolerances of scheme 1 (see
// tolerances.h). Called by the input reader, the start-up sequence, the
// listings, the model (set_abs_scale) and bdf.cpp.
#include "tolerances.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "InOut.h"
#include "dorvantic.h"

namespace {

// Turns the atol input and the model's declared scales into one absolute tolerance per equation.
// The text is stored when the input is read and parsed into numbers once neqns is known; the
// tolerances are then resolved into a cached array that the listing prints. All of this state sits
// in T, and a list must have passed parsing before the tolerances are resolved.
struct Tolerances {
  std::string text;           // the list as typed ("" when none)
  std::vector<double> list;   // the parsed list (neqns values, or empty)
  std::vector<double> scale;  // the model's scales (0: none declared)
  std::vector<double> inUse;  // what atol_in_use returned last
};
Tolerances T;

// The reason must not lie in msgBuf, which is written while the reason is read.
void list_error(const char *why) {
  snprintf(msgBuf, MSGBUF_LEN, "  Illegal atol=%s  :  neqns=%d; %s\n", T.text.c_str(), neqns, why);
  fputs("\n", stderr);
  fputs(msgBuf, stderr);
  if (statFile != nullptr) fputs(msgBuf, statFile);
  fputs("\tThe atol list must have the form \"a\" (one value for all equations) or\n"
        "\t\"a0,a1,...\" with one value a > 0 per equation, in the model's order.\n",
        stderr);
}

}  // namespace

bool input_atol(const char *value) {
  if (value == nullptr || strchr(value, ',') == nullptr) {
    T.text.clear();
    return false;
  }
  T.text = value;
  return true;
}

// The pointer leads into T.text, so it holds only until the next input_atol or reset_tolerances.
const char *atol_list_text() { return T.text.empty() ? nullptr : T.text.c_str(); }

int parse_atol_list() {
  // Cleared before the empty test, so numbers from an earlier list do not outlive a change to a
  // single value.
  T.list.clear();
  if (T.text.empty()) return 0;
  const char *p = T.text.c_str();
  char why[96];
  for (int e = 0;; e++) {
    char *end;
    errno = 0;
    const double v = strtod(p, &end);
    // Also catches empty items: "1e-6,,1e-8" stops at position 6, and a trailing comma fails here
    // too.
    if (end == p) {
      snprintf(why, sizeof why, "no number at position %d", static_cast<int>(p - T.text.c_str()) + 1);
      list_error(why);
      return 1;
    }
    if (*end != ',' && *end != '\0') {
      snprintf(why, sizeof why, "illegal char '%c' at position %d", *end,
               static_cast<int>(end - T.text.c_str()) + 1);
      list_error(why);
      return 1;
    }
    // The negated comparison also rejects NaN, which strtod accepts as text.
    if (!(v > 0.) || !std::isfinite(v)) {
      snprintf(why, sizeof why, "value %d (%.*s) is not a finite positive number", e,
               static_cast<int>(end - p), p);
      list_error(why);
      return 1;
    }
    T.list.push_back(v);
    if (*end == '\0') break;
    p = end + 1;
  }
  if (static_cast<int>(T.list.size()) != neqns) {
    snprintf(why, sizeof why, "%d values for %d equations", static_cast<int>(T.list.size()), neqns);
    list_error(why);
    // atol_in_use indexes the list by equation, so a list of the wrong length must not remain.
    T.list.clear();
    return 1;
  }
  return 0;
}

void set_abs_scale(int e, double scale) {
  if (e < 0 || e >= neqns || !(scale > 0.) || !std::isfinite(scale)) {
    snprintf(msgBuf, MSGBUF_LEN,
             "set_abs_scale(%d, %g): the equation must be in 0..%d and the scale a finite positive "
             "number",
             e, scale, neqns - 1);
    exitTR(trSetupFailed.code, msgBuf);
  }
  // Sized at the first declaration; equations not declared keep 0 and fall back to absTol.
  if (static_cast<int>(T.scale.size()) != neqns) T.scale.assign(static_cast<size_t>(neqns), 0.);
  T.scale[static_cast<size_t>(e)] = scale;
}

// Rebuilt on each call from the current rtol and absTol, overwriting the array returned before.
// With rtol 1e-4 and a scale of 50, an equation gets 5e-3.
const double *atol_in_use() {
  T.inUse.assign(static_cast<size_t>(neqns), absTol);
  for (size_t e = 0; e < T.inUse.size(); e++) {
    if (!T.list.empty())
      T.inUse[e] = T.list[e];
    else if (e < T.scale.size() && T.scale[e] > 0.)
      T.inUse[e] = rtol * T.scale[e];
  }
  return T.inUse.data();
}

void print_atol_in_use(FILE *f) {
  if (static_cast<int>(T.inUse.size()) != neqns) atol_in_use();
  const std::vector<double> &a = T.inUse;
  bool same = true;
  for (double v : a) same = same && v == a[0];
  for (size_t e = 0; e < (same ? 1 : a.size()); e++) fprintf(f, e == 0 ? "%g" : ",%g", a[e]);
}

void reset_tolerances() { T = Tolerances{}; }
