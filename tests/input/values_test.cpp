// Typed conversion of every type of the type table, the default-text check
// of start-up and copy_PAR_string.
#include <climits>
#include <cmath>

#include "input_fixture.h"
#include "run_end.h"

namespace {

// Checks the conversion of parameter texts mostly by tables of cases. Each ValueCase text goes
// through check_PAR_value into a zeroed Scratch, and the case's predicate then reads the member
// that matches its type name. Each DefaultCase goes through check_PAR_default, which stores
// nothing here, so its return value and its stderr text are judged instead. The single tests cover
// what the tables cannot: an ending process, a whole parameter table and a string buffer that is
// reused between calls.
union Scratch {
  int i;
  short s;
  long l;
  unsigned u;
  float f;
  double d;
  long double ld;
  char c;
};

// The predicate runs whatever the result is, so a failing case either states what is stored all
// the same or returns true to claim nothing. The field what becomes the test's name and must be
// unique, with letters and digits only.
struct ValueCase {
  const char *what, *type, *text;
  int result;
  bool (*holds)(const Scratch &);
};

// Narrowing is accepted: 4294967297 is 2^32 + 1 and leaves 1 in an int, 65537 is 2^16 + 1 and
// leaves 1 in a short. Overflow of the conversion itself gives 1, as for 1e39, beyond the float
// maximum of about 3.4e38. Trailing characters also give 1, but the converted part is stored:
// "12uu" leaves 12.
const ValueCase kValues[] = {
    {"Int", "int", "-42", 0, [](const Scratch &v) { return v.i == -42; }},
    {"IntNarrowed", "int", "4294967297", 0, [](const Scratch &v) { return v.i == 1; }},
    {"IntOverflow64", "int", "99999999999999999999", 1, [](const Scratch &) { return true; }},
    {"IntEmptyConvertsNothing", "int", "x", 1, [](const Scratch &) { return true; }},
    {"ShortNarrowed", "short int", "65537", 0, [](const Scratch &v) { return v.s == 1; }},
    {"Long", "long int", "-9000000000", 0, [](const Scratch &v) { return v.l == -9000000000L; }},
    {"UnsignedLowerU", "unsigned int", "12u", 0, [](const Scratch &v) { return v.u == 12u; }},
    {"UnsignedUpperU", "unsigned int", "12U", 0, [](const Scratch &v) { return v.u == 12u; }},
    {"UnsignedTwoU", "unsigned int", "12uu", 1, [](const Scratch &v) { return v.u == 12u; }},
    {"UnsignedOnlyU", "unsigned int", "u", 1, [](const Scratch &) { return true; }},
    {"Float", "float", "0.25", 0, [](const Scratch &v) { return v.f == 0.25f; }},
    {"FloatOverflow", "float", "1e39", 1, [](const Scratch &) { return true; }},
    {"Double", "double", "-1.5e-3", 0, [](const Scratch &v) { return v.d == -1.5e-3; }},
    {"AnyDouble", "any_double", "-inf", 0, [](const Scratch &v) { return v.d == -HUGE_VAL; }},
    {"LongDouble", "long double", "1e4000", 0, [](const Scratch &v) { return v.ld > 1e3999L; }},
    {"CharFirst", "char", "%", 0, [](const Scratch &v) { return v.c == '%'; }},
    {"CharQuoteIsOrdinary", "char", "'#'", 1, [](const Scratch &v) { return v.c == '\''; }},
};

class TypedValue : public InputTest, public testing::WithParamInterface<ValueCase> {};

TEST_P(TypedValue, Converts) {
  const ValueCase &c = GetParam();
  Scratch v;
  // Clears the whole union, so that a predicate never reads indeterminate bytes when a conversion
  // stores nothing.
  memset(&v, 0, sizeof v);
  testing::internal::CaptureStderr();
  int r = check_PAR_value("p", &v, c.type, c.text);
  std::string e = testing::internal::GetCapturedStderr();
  EXPECT_EQ(r, c.result) << e;
  EXPECT_TRUE(c.holds(v));
}

INSTANTIATE_TEST_SUITE_P(Types, TypedValue, testing::ValuesIn(kValues),
                         [](const testing::TestParamInfo<ValueCase> &i) { return i.param.what; });

TEST_F(InputTest, UnknownTypeAtInputEndsWithMinus5) {
  int v = 0;
  // An exit status keeps only its low 8 bits, so -5 is seen as 256 - 5 = 251.
  expect_end(end_of([&] { check_PAR_value("p", &v, "bool", "1"); }), 251, "bool");
}

struct DefaultCase {
  const char *what, *name, *type, *text;
  int result;
  const char *message;  // "" for none
};

// Must stay above kDefaults, which takes its c_str() during initialisation; objects of one source
// file are initialised in order of definition.
const std::string kLongName(80, 'n');

// Unlike an input value, a char default needs its opening quote: "'#" passes without the closing
// one, a bare # fails, and "'#'x" reports only the x.
const DefaultCase kDefaults[] = {
    {"QuotedChar", "CmntC", "char", "'#'", 0, ""},
    {"HalfQuotedChar", "CmntC", "char", "'#", 0, ""},
    {"BareChar", "CmntC", "char", "#", 1,
     "CTRLpar: The default value of \"CmntC\" (char), #, has illegal trailing characters: #\n"},
    {"CharTooLong", "CmntC", "char", "'#'x", 1, "has illegal trailing characters: x\n"},
    {"Empty", "TOL", "double", "", 1, "CTRLpar: Empty default value given for \"TOL\"\n"},
    {"UnknownType", "b", "bool", "1", 1,
     "CTRLpar: DORVANTIC cannot yet handle type \"bool\" used for input parameter \"b\"\n"},
    {"LongName", kLongName.c_str(), "int", "1", 1, "is longer than MAX1_STR_LEN-1 of InOut. Adjust one or the other.\n"},
    {"Overflow", "x", "double", "1e999", 1, "strtol"},
    {"Unsigned", "u", "unsigned int", "7u", 0, ""},
    {"AnyDouble", "x", "any_double", "2.5", 0, ""},
};

class DefaultText : public InputTest, public testing::WithParamInterface<DefaultCase> {};

TEST_P(DefaultText, Checked) {
  const DefaultCase &c = GetParam();
  testing::internal::CaptureStderr();
  int r = check_PAR_default(c.name, c.type, c.text, "CTRLpar");
  std::string e = testing::internal::GetCapturedStderr();
  EXPECT_EQ(r, c.result);
  // An empty message needs its own branch, because find("") succeeds in any text and would let
  // unexpected output pass.
  if (*c.message)
    EXPECT_NE(e.find(c.message), std::string::npos) << e;
  else
    EXPECT_EQ(e, "");
}

INSTANTIATE_TEST_SUITE_P(Defaults, DefaultText, testing::ValuesIn(kDefaults),
                         [](const testing::TestParamInfo<DefaultCase> &i) { return i.param.what; });

TEST_F(InputTest, DeclaredDefaultsAllPass) {
  testing::internal::CaptureStderr();
  check_PAR_format();  // would end the process on a bad default
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Every floating-point parameter of a table must be finite, each failure a
// 'Required' line of its own; any_double parameters may be anything.
TEST_F(InputTest, FloatingPointParametersMustBeFinite) {
  float f = 1.f;
  double d = 2., any = HUGE_VAL;
  long double ld = 3.L;
  int i = 4;
  // The table holds addresses, so the assignments further down change what the next check sees
  // without rebuilding it.
  const ParDecl tab[] = {
      {"pf", "float", "1.", "%g", "", &f, 0},       {"pd", "double", "2.", "%g", "", &d, 0},
      {"pa", "any_double", "0.", "%g", "", &any, 0}, {"pl", "long double", "3.", "%Lg", "", &ld, 0},
      {"pi", "int", "4", "%d", "", &i, 0},
  };
  const int n = static_cast<int>(sizeof tab / sizeof tab[0]);
  statFile = fopen("root.stat", "w");
  testing::internal::CaptureStderr();
  EXPECT_EQ(check_finite_PAR(tab, n), 0);  // an infinite any_double is legal
  any = NAN;
  EXPECT_EQ(check_finite_PAR(tab, n), 0);
  f = HUGE_VALF;
  d = NAN;
  ld = -HUGE_VALL;
  // Three parameters fail, yet the result is 1: it is a flag and not a count.
  EXPECT_EQ(check_finite_PAR(tab, n), 1);
  const std::string e = testing::internal::GetCapturedStderr();
  // Closing flushes the buffered lines, which read_file needs in order to find them.
  fclose(statFile);
  statFile = nullptr;
  // The lines follow table order; pa is absent although it still holds NaN.
  const std::string want =
      "  Required: isfinite(pf)\n  Required: isfinite(pd)\n  Required: isfinite(pl)\n";
  EXPECT_EQ(e, want);
  EXPECT_EQ(read_file("root.stat"), want);
}

TEST_F(InputTest, CopyStringKeepsOldValueWhenTooLong) {
  // Ten characters plus the terminating zero: the ten digits just fit, the eleven of the last call
  // do not and leave the earlier ten in place.
  char dst[11] = "%.8g";
  testing::internal::CaptureStderr();
  EXPECT_EQ(copy_PAR_string("frmt", dst, 10, "%.10e"), 0);
  EXPECT_STREQ(dst, "%.10e");
  EXPECT_EQ(copy_PAR_string("frmt", dst, 10, "0123456789"), 0);
  EXPECT_EQ(copy_PAR_string("frmt", dst, 10, "01234567890"), 1);
  std::string e = testing::internal::GetCapturedStderr();
  EXPECT_STREQ(dst, "0123456789");
  EXPECT_NE(e.find("  The input value of \"frmt\" (string), 01234567890, is longer than 10 "
                   "characters reserved for it.\n"),
            std::string::npos);
}

}  // namespace
