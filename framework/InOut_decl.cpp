// InOut_decl: the operations derived from a declaration table, shared by
// the control list (CTRLpar) and the model's list (pdmPar): the start-up
// check of the default texts, typed conversion of input values, input by
// name with the missing-value rule, value printing, 'Required' reports and
// report_input_error. Called by the start-up sequence and the reader.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "InOut.h"
#include "dorvantic.h"

namespace {

// The order must match names[] in type_code, because the index of a match is cast straight to this
// enum. T_NONE stays last: it is the loop bound there as well as the answer for an unknown type.
enum TypeCode {
  T_INT, T_SHORT, T_LONG, T_UINT, T_FLOAT, T_DOUBLE, T_LDOUBLE, T_CHAR, T_STRING, T_ANY_DOUBLE,
  T_NONE
};

// The spelling is compared exactly, so a declaration must say "short int"; plain "short" comes
// back as T_NONE.
TypeCode type_code(const char *type) {
  static const char *const names[] = {"int",    "short int",   "long int", "unsigned int", "float",
                                      "double", "long double", "char",     "string",
                                      "any_double"};
  for (int k = 0; k < T_NONE; k++)
    if (strcmp(type, names[k]) == 0) return static_cast<TypeCode>(k);
  return T_NONE;
}

// Converts text by type; stores into var when var is non-null. Returns the
// end of the converted part (== text when nothing was converted). For
// "char" the value is the first character (defaults: the quoted form).
const char *convert(TypeCode tc, const char *text, void *var, bool quotedChar) {
  // end starts at text, so a type without a case below (T_STRING, T_NONE) is reported as nothing
  // converted. The cast is needed because the strto functions take a char **.
  char *end = const_cast<char *>(text);
  switch (tc) {
    case T_INT: {
      long v = strtol(text, &end, 10);
      if (var) *static_cast<int *>(var) = static_cast<int>(v);  // silent narrowing
      break;
    }
    case T_SHORT: {
      long v = strtol(text, &end, 10);
      if (var) *static_cast<short *>(var) = static_cast<short>(v);
      break;
    }
    case T_LONG: {
      long v = strtol(text, &end, 10);
      if (var) *static_cast<long *>(var) = v;
      break;
    }
    case T_UINT: {
      unsigned long v = strtoul(text, &end, 10);
      // One u suffix is accepted, so "10u" is fully consumed. A lone "u" is not, because no digit
      // came before it.
      if (end != text && (*end == 'u' || *end == 'U')) end++;
      if (var) *static_cast<unsigned *>(var) = static_cast<unsigned>(v);
      break;
    }
    case T_FLOAT: {
      float v = strtof(text, &end);
      if (var) *static_cast<float *>(var) = v;
      break;
    }
    // strtod also accepts "inf" and "nan". For any_double they are legal; for the other floating
    // types check_finite_PAR turns them down later.
    case T_DOUBLE:
    case T_ANY_DOUBLE: {
      double v = strtod(text, &end);
      if (var) *static_cast<double *>(var) = v;
      break;
    }
    case T_LDOUBLE: {
      long double v = strtold(text, &end);
      if (var) *static_cast<long double *>(var) = v;
      break;
    }
    case T_CHAR:
      if (quotedChar) {  // 'c' or 'c
        // A quote with nothing after it counts as nothing converted, which also keeps the look at
        // text[2] below inside the text. For '#' with both quotes 3 characters are consumed,
        // without the closing quote 2.
        if (text[0] != '\'' || text[1] == '\0') return text;
        if (var) *static_cast<char *>(var) = text[1];
        return text + (text[2] == '\'' ? 3 : 2);
      }
      // Empty text stores NUL and returns text, so the caller sees an unconverted value. For "ab"
      // the end points at "b", which the caller reports as trailing.
      if (var) *static_cast<char *>(var) = text[0];
      return text[0] ? text + 1 : text;
    default:
      break;
  }
  return end;
}

// Skips the flags, width and precision after the first '%': in "%12.5e" four characters are passed
// and the 'e' is found. Length modifiers are not skipped, so "%Le" answers false.
bool is_e_format(const char *fmt) {
  const char *p = strchr(fmt, '%');
  if (!p) return false;
  p += strspn(p + 1, "-+ #0123456789.") + 1;
  return *p == 'e' || *p == 'E';
}

// 1 after the message when a declared name does not fit the reader's
// 79-character name field (typed and fixed-length string parameters).
int name_too_long(const char *name, const char *file) {
  if (strlen(name) < static_cast<size_t>(MAX1_STR_LEN)) return 0;
  fprintf(stderr,
          "%s: The name of input parameter \"%s\" is longer than MAX1_STR_LEN-1 of "
          "InOut. Adjust one or the other.\n",
          file, name);
  return 1;
}

}  // namespace

// Trial conversion of one default text; the declared variable is not touched. Parameters of type
// "string" must have reserved > 0, since check_table then tests only their name and they never get
// here, where the type would be refused.
int check_PAR_default(const char *name, const char *type, const char *text,
                      const char *file) {
  errno = 0;
  if (*text == '\0') {
    fprintf(stderr, "%s: Empty default value given for \"%s\"\n", file, name);
    return 1;
  }
  if (name_too_long(name, file)) return 1;
  TypeCode tc = type_code(type);
  if (tc == T_NONE || tc == T_STRING) {
    fprintf(stderr, "%s: DORVANTIC cannot yet handle type \"%s\" used for input parameter \"%s\"\n",
            file, type, name);
    return 1;
  }
  // Large and aligned enough for any type that convert stores; the value is thrown away.
  union {
    long double ld;
    long l;
  } scratch;
  const char *end = convert(tc, text, &scratch, true);
  int result = 0;
  // An out-of-range number is still consumed to its last digit, so only errno, cleared at the top,
  // shows it. The result is kept and not returned at once, so that the test for trailing
  // characters also runs.
  if (errno != 0) {
    perror("strtol");
    result = 1;
  }
  // For "12x" end points at "x"; for "x" it equals text. Both are failures.
  if (end == text || *end != '\0') {
    fprintf(stderr, "%s: The default value of \"%s\" (%s), %s, has illegal trailing characters: %s\n",
            file, name, type, text, end);
    return 1;
  }
  return result;
}

// Every declaration is tested; one failure does not hide the others.
static int check_table(const ParDecl *tab, int n, const char *file) {
  int bad = 0;
  for (int k = 0; k < n; k++) {
    const ParDecl &p = tab[k];
    if (p.reserved > 0) {  // fixed-length string: its name only
      bad |= name_too_long(p.name, file);
      continue;
    }
    bad |= check_PAR_default(p.name, p.type, p.defText, file);
  }
  return bad;
}

// Both tables are checked before the run is ended, so that one start shows the errors of both.
void check_PAR_format() {
  int bad = check_table(ctrlPar, ctrlParCount, "CTRLpar");
  bad |= check_table(pdmPar, pdmParCount, pdmParFile);
  if (bad) {
    fputs(" ... CORRECT THE ABOVE ERROR(S) AND RECOMPILE ...\n", stderr);
    fflush(stderr);
    // The mask makes the code a value from 0 to 255: -5 becomes 251.
    end_run(-5 & 0xff);
  }
}

// Must run on tables that check_PAR_format has accepted, because the result of convert is ignored
// here. The text of a fixed-length string is copied without a length test, so it has to fit its
// variable.
void restore_PAR_defaults(const ParDecl *tab, int n) {
  for (int k = 0; k < n; k++) {
    const ParDecl &p = tab[k];
    if (p.reserved > 0)
      strcpy(static_cast<char *>(p.var), p.defText);
    else
      convert(type_code(p.type), p.defText, p.var, true);  // checked by check_PAR_format
  }
}

// Converts straight into the variable, so a rejected value can still change it: "12x" stores 12
// and then returns 1. Callers must act on the result and not rely on the old value being kept.
int check_PAR_value(const char *name, void *variable, const char *type,
                    const char *text) {
  errno = 0;
  TypeCode tc = type_code(type);
  // Fixed-length strings go through copy_PAR_string instead, so a type that ends up here is an
  // error in the table, not in the input.
  if (tc == T_NONE || tc == T_STRING) {
    snprintf(msgBuf, sizeof msgBuf,
             "check_PAR_value: type \"%s\" of input parameter \"%s\" is not handled", type, name);
    exit_at_once(trInputExit.code);
  }
  const char *end = convert(tc, text, variable, false);
  int result = 0;
  if (errno != 0) {
    perror("strtol");
    result = 1;
  }
  if (end == text || *end != '\0') {
    snprintf(msgBuf, sizeof msgBuf,
             "  The input value of \"%s\" (%s), %s, has illegal trailing characters: %s\n", name,
             type, text, end);
    report_input_error(msgBuf);
    return 1;
  }
  return result;
}

// A text of exactly reserved characters is accepted, so dst needs reserved + 1 bytes for the
// terminator. A longer text is reported and dst keeps its old content.
int copy_PAR_string(const char *name, char *dst, int reserved, const char *text) {
  if (strlen(text) <= static_cast<size_t>(reserved)) {
    strcpy(dst, text);
    return 0;
  }
  snprintf(msgBuf, sizeof msgBuf,
           "  The input value of \"%s\" (string), %s, is longer than %d characters reserved for "
           "it.\n",
           name, text, reserved);
  report_input_error(msgBuf);
  return 1;
}

// The missing-value rule: zero of the type, NUL character, empty string.
static void set_missing(const ParDecl &p) {
  // The choice goes by type, not by reserved, so fixed-length strings depend on being declared
  // "string". Only their first byte is cleared.
  switch (type_code(p.type)) {
    case T_INT: *static_cast<int *>(p.var) = 0; break;
    case T_SHORT: *static_cast<short *>(p.var) = 0; break;
    case T_LONG: *static_cast<long *>(p.var) = 0; break;
    case T_UINT: *static_cast<unsigned *>(p.var) = 0; break;
    case T_FLOAT: *static_cast<float *>(p.var) = 0.f; break;
    case T_DOUBLE:
    case T_ANY_DOUBLE: *static_cast<double *>(p.var) = 0.; break;
    case T_LDOUBLE: *static_cast<long double *>(p.var) = 0.L; break;
    case T_CHAR: *static_cast<char *>(p.var) = '\0'; break;
    case T_STRING: *static_cast<char *>(p.var) = '\0'; break;
    default: break;
  }
}

// Returns 1 when the name is in this table, even if its value was refused, and 0 when the caller
// may look elsewhere. Failures are ORed into errorFlag, so an error from an earlier parameter is
// never cleared. A null value means the parameter was named without one.
int input_PAR_table(const ParDecl *tab, int n, const char *name, const char *value,
                    int *errorFlag) {
  for (int k = 0; k < n; k++) {
    const ParDecl &p = tab[k];
    if (strcmp(p.name, name) != 0) continue;
    if (value == nullptr)
      set_missing(p);
    else if (p.reserved > 0)
      *errorFlag |= copy_PAR_string(p.name, static_cast<char *>(p.var), p.reserved, value);
    else
      *errorFlag |= check_PAR_value(p.name, p.var, p.type, value);
    return 1;
  }
  return 0;
}

int input_PDM_PAR(int hasValue, const char *name, const char *value, int *errorFlag) {
  return input_PAR_table(pdmPar, pdmParCount, name, hasValue ? value : nullptr, errorFlag);
}

// The declared format must fit the declared type, because fprintf cannot check it. Doubles in
// e-format pass through trim_exponent, which overwrites msgBuf: 0.0015 with "%.6e" is printed as
// 1.5e-03.
void print_PAR_value(FILE *f, const ParDecl *p) {
  const void *v = p->var;
  switch (type_code(p->type)) {
    case T_INT: fprintf(f, p->format, *static_cast<const int *>(v)); break;
    case T_SHORT: fprintf(f, p->format, *static_cast<const short *>(v)); break;
    case T_LONG: fprintf(f, p->format, *static_cast<const long *>(v)); break;
    case T_UINT: fprintf(f, p->format, *static_cast<const unsigned *>(v)); break;
    case T_FLOAT: fprintf(f, p->format, static_cast<double>(*static_cast<const float *>(v))); break;
    case T_DOUBLE:
    case T_ANY_DOUBLE: {
      double d = *static_cast<const double *>(v);
      if (is_e_format(p->format))
        fputs(trim_exponent(d, p->format), f);
      else
        fprintf(f, p->format, d);
      break;
    }
    case T_LDOUBLE: fprintf(f, p->format, *static_cast<const long double *>(v)); break;
    case T_CHAR: fprintf(f, p->format, *static_cast<const char *>(v)); break;
    case T_STRING: fprintf(f, p->format, static_cast<const char *>(v)); break;
    default: break;
  }
}

// Returns 0 or 1 so that callers can OR many checks together and report every failed one before
// stopping.
int required_check(bool ok, const char *text) {
  if (ok) return 0;
  snprintf(msgBuf, sizeof msgBuf, "  Required: %s\n", text);
  report_input_error(msgBuf);
  return 1;
}

int check_finite_PAR(const ParDecl *tab, int n) {
  int bad = 0;
  for (int k = 0; k < n; k++) {
    const ParDecl &p = tab[k];
    const void *v = p.var;
    bool finite = true;
    switch (type_code(p.type)) {
      case T_FLOAT: finite = std::isfinite(*static_cast<const float *>(v)); break;
      case T_DOUBLE: finite = std::isfinite(*static_cast<const double *>(v)); break;
      case T_LDOUBLE: finite = std::isfinite(*static_cast<const long double *>(v)); break;
      default: break;  // any_double: infinite values and NaN are legal
    }
    if (finite) continue;
    // Large enough for each name that passed name_too_long: at most MAX1_STR_LEN - 1 characters,
    // plus 11 for "isfinite(", ")" and the terminator.
    char text[MAX1_STR_LEN + 16];
    snprintf(text, sizeof text, "isfinite(%s)", p.name);
    bad |= required_check(false, text);
  }
  return bad;
}

// The text goes to stderr before the .stat file is opened, so it is visible even if the opening
// goes wrong. The first report of a run may be what creates that file.
void report_input_error(const char *text) {
  fputs(text, stderr);
  if (statFile == nullptr) open_stat_file();
  fputs(text, statFile);
  fflush(statFile);  // the report survives whatever ends the run
}
