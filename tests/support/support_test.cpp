// Allocation failures, releases and the display routines.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <climits>
#include <cmath>
#include <string>

#include "dorvantic.h"
#include "run_end.h"

namespace {

// Checks the support routines in two ways. The failure cases are rows of a table; each row's call
// is run through end_of, and its exit status and stderr text are compared. The other tests call
// the routines in the test process itself and look at the memory contents, at the pointers cleared
// by the release functions, or at stderr captured by gtest.
struct FatalCase {
  const char *what;
  // A plain function pointer, so the lambdas in the table cannot capture and must declare what
  // they need inside.
  void (*call)();
  // A regular expression, hence the escaped parentheses in the table.
  const char *text;
};

const FatalCase kFatal[] = {
    {"dvector0", [] { dvector(0); },
     "dvector\\(\\) was invoked with a non-positive length \\(# of elements\\) 0"},
    {"dvectorNeg", [] { dvector(-3); },
     "dvector\\(\\) was invoked with a non-positive length \\(# of elements\\) -3"},
    {"pdvector0", [] { pdvector(0); }, "pdvector\\(\\) was invoked"},
    {"ivectorNeg", [] { ivector(-1); }, "ivector\\(\\) was invoked with a non-positive length \\(# of elements\\) -1"},
    {"makestr0", [] { makestr(0); },
     "makestr\\(\\) was invoked with a non-positive length \\(# of elements\\) 0"},
    {"rdvector0", [] { rdvector(nullptr, 0); }, "rdvector\\(\\) was invoked"},
    // INT_MAX elements of 8 bytes: 16 GiB, computed in 64 bits, refused by
    // an address space limit set in the child.
    {"dvectorHuge", [] { dvector(INT_MAX); },
     "dvector\\(\\) failed to allocate a vector of 2147483647 doubles"},
    {"ivectorHuge", [] { ivector(INT_MAX); },
     "ivector\\(\\) failed to allocate a vector of 2147483647 integers"},
    {"pdvectorHuge", [] { pdvector(INT_MAX); },
     "pdvector\\(\\) failed to allocate a vector of 2147483647 pointers to double"},
    {"makestrHuge", [] { makestr(INT_MAX); },
     "makestr\\(\\) failed to allocate memory for a string of 2147483647 characters"},
    {"rdvectorHuge", [] { rdvector(nullptr, INT_MAX); },
     "rdvector\\(\\) failed to reallocate a vector of 2147483647 doubles;\noriginal pointer: "},
    // A count computed in 64 bits beyond the int range: refused as such,
    // not wrapped into a negative length.
    {"countBeyondInt", [] { vector_count("dvector", INT_MAX + 1LL, "doubles"); },
     "dvector\\(\\) failed to allocate a vector of 2147483648 doubles"},
    {"dmatrixFrm", [] { double m = 1; show_dmatrix("M", 1, &m, 0, 0, 0, 0, "%g"); },
     "frm in a call to show_dmatrix does not start with a space"},
    {"dvectorFrm", [] { double v = 1; show_dvector_f("v", &v, 0, 0, "%g"); },
     "frm in a call to show_dvector_f does not start with a space"},
};

// gtest finds this by argument-dependent lookup and prints the case name in place of the struct's
// raw bytes.
void PrintTo(const FatalCase &c, std::ostream *os) { *os << c.what; }

class Fatal : public testing::TestWithParam<FatalCase> {};

bool sanitized() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#else
  return false;
#endif
}

TEST_P(Fatal, EndsWithCodeMinusOneAndItsText) {
  // The name is also a switch: a new case that needs the memory limit must have "Huge" in its
  // name.
  bool huge = std::string(GetParam().what).find("Huge") != std::string::npos;
  // The sanitizers reserve address space of their own, so a refused heap
  // request can only be staged in the plain build.
  if (huge && sanitized()) GTEST_SKIP() << "needs an address-space limit";
  auto fatal = [huge] {
    if (huge) {
      // Set inside the callable so that it binds only the child; an unprivileged process cannot
      // raise a lowered hard limit again. The smallest huge request, INT_MAX characters, is about
      // 2 GiB and so exceeds it.
      rlimit lim{1L << 30, 1L << 30};  // 1 GiB: the request is refused
      setrlimit(RLIMIT_AS, &lim);
    }
    GetParam().call();
  };
  // An exit status keeps only the low byte, so code -1 arrives as 255.
  expect_end(end_of([&] { fatal(); }), 255, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Support, Fatal, testing::ValuesIn(kFatal),
                         [](const auto &paramInfo) { return std::string(paramInfo.param.what); });

TEST(Support, DisplayFailureWritesNothingBeforeTheCodeLine) {
  // The format lacks its leading space. Since the pattern begins with the newline of the code
  // line, a "vec:" label printed directly before it would break the match.
  expect_end(end_of([&] { double v = 1;
        show_dvector_f("vec", &v, 0, 0, "%g"); }), 255, "^\n -1: frm in a call");
}

TEST(Support, VectorCountWithinIntRange) {
  // The largest count that is returned; one more is the countBeyondInt case above.
  EXPECT_EQ(vector_count("dvector", INT_MAX, "doubles"), INT_MAX);
  EXPECT_EQ(vector_count("dvector", 121, "doubles"), 121);
}

TEST(Support, MakestrTerminatesAtN) {
  // Index 5 must be writable too, so the string needs 6 bytes for its 5 characters.
  char *s = makestr(5);
  EXPECT_EQ(s[5], '\0');
  free_string(1, &s);
  EXPECT_EQ(s, nullptr);
}

TEST(Support, RdvectorKeepsContents) {
  double *p = dvector(2);
  p[0] = 1.5;
  p[1] = 2.5;
  // Reallocation may move the block, so the result replaces p. Only elements that existed before
  // the call are compared.
  p = rdvector(p, 4);
  EXPECT_EQ(p[0], 1.5);
  EXPECT_EQ(p[1], 2.5);
  p = rdvector(p, 1);
  EXPECT_EQ(p[0], 1.5);
  free_dvector(&p);
}

TEST(Support, ReleasesClearTheOwnerAndAreRepeatable) {
  double *d = dvector(3);
  int *i = ivector(3);
  free_dvector(&d);
  free_ivector(&i);
  EXPECT_EQ(d, nullptr);
  EXPECT_EQ(i, nullptr);
  // The first release set the pointer to null, so the second call receives null and not a stale
  // address.
  free_dvector(&d);
  free_ivector(&i);
  EXPECT_EQ(d, nullptr);
  char literal[] = "x";
  char *s = literal;
  free_string(0, &s);  // not owned: never released, still cleared
  EXPECT_EQ(s, nullptr);
}

TEST(Support, ShowDmatrixSkipsZeros) {
  // Stored by rows of 3: the 7.5 at index 5 is row 1, column 2 (1 * 3 + 2). Row 0 has nothing to
  // show but still prints its label.
  const double m[6] = {0, 0, 0, 0, 0, 7.5};
  testing::internal::CaptureStderr();
  show_dmatrix("blk", 3, m, 0, 1, 0, 2, " %g");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "blk:\n0:\n1: 2: 7.5\n");
}

TEST(Support, ShowDmatrixPrintsNaN) {
  // NaN is unequal to zero, yet every ordered comparison with it is false, so a skip test built on
  // < or > could drop it.
  const double m[2] = {0, NAN};
  testing::internal::CaptureStderr();
  show_dmatrix("m", 2, m, 0, 0, 0, 1, " %g");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "m:\n0: 1: nan\n");
}

TEST(Support, ShowVectors) {
  const double v[3] = {1, 2.25, 1.0 / 3};
  const int iv[3] = {4, -5, 6};
  testing::internal::CaptureStderr();
  // Both bounds are inclusive, and the default format shows 8 significant digits of 1/3.
  show_dvector("v", v, 0, 2);
  show_dvector_f("w", v, 1, 1, " %.2f");
  show_ivector("i", iv, 1, 1);
  // The first index lies past the last: an empty range still prints the label and the newline.
  show_ivector("e", iv, 2, 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "v: 1 2.25 0.33333333\nw: 2.25\ni: -5\ne:\n");
}

}  // namespace
