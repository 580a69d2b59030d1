// fuzz_mutate: the mutations (see fuzz_mutate.h).
#include "fuzz_mutate.h"

#include <string>

#include "InOut.h"
#include "dorvantic.h"

namespace {

// Value texts that sit on or past the edges of number parsing. 2147483648 is one above the largest
// 32-bit int, 1e999 lies beyond the doubles, "1e" lacks its exponent digits, and the percent texts
// matter wherever a value is used as a printf format.
const char *const kValues[] = {
    "nan", "-nan", "inf", "-inf", "0", "-0", "1", "-1", "2", "0.5", "1e308", "-1e308", "1e-308",
    "4.9e-324", "1e999", "-1e999", "2147483647", "-2147483648", "-2147483647", "2147483648",
    "4294967296", "1e20", "1e-20", "1e10", "3", "100", "0x10", "1e", "%n", "%s%g", "%.99999g",
    "99999999999999999999999999999999999999999999999999999999999999999999999999999999999",
};
const char kBytes[] = " \n\t\r#,=%e-.9!:";

// Each piece keeps its own newline, so join gives back the text byte for byte. "a\nb" becomes
// "a\n" and "b", and an empty text gives no lines.
std::vector<std::string> split(const std::string &s) {
  std::vector<std::string> v;
  size_t p = 0;
  while (p < s.size()) {
    size_t e = s.find('\n', p);
    // A last line without a newline ends at the last byte, so p then reaches s.size() and the loop
    // stops.
    if (e == std::string::npos) e = s.size() - 1;
    v.push_back(s.substr(p, e + 1 - p));
    p = e + 1;
  }
  return v;
}

std::string join(const std::vector<std::string> &v) {
  std::string s;
  for (const auto &l : v) s += l;
  return s;
}

std::string param_name(Rng &rng) {
  static const char *const hand[] = {"cDifMxEnd", "cDiffMfExcl", "init_from_file", "cDifMxP1",
                                     "cDifMxP2", "cDifMxP3", "cDifMxP9", "end"};
  // One draw covers the three tables laid end to end. The subtractions below turn k into an index
  // into the table it falls in.
  const size_t n = ctrlParCount + pdmParCount + sizeof hand / sizeof hand[0];
  size_t k = rng.below(n);
  if (k < static_cast<size_t>(ctrlParCount)) return ctrlPar[k].name;
  k -= ctrlParCount;
  if (k < static_cast<size_t>(pdmParCount)) return pdmPar[k].name;
  return hand[k - pdmParCount];
}

std::string value(Rng &rng) {
  if (rng.below(4) == 0) {  // a point or an exclusion list
    const char *a = kValues[rng.below(sizeof kValues / sizeof kValues[0])];
    const char *b = kValues[rng.below(sizeof kValues / sizeof kValues[0])];
    return std::string(a) + (rng.below(2) ? "," : ":") + b;
  }
  return kValues[rng.below(sizeof kValues / sizeof kValues[0])];
}

// Replaces one blank-separated word of the line (a number most likely).
void replace_word(std::string &line, Rng &rng) {
  std::vector<std::pair<size_t, size_t>> words;
  // Collects (start, length) pairs. The newline is a separator and not part of a word, so a
  // replacement leaves the line end in place.
  for (size_t p = 0; p < line.size();) {
    while (p < line.size() && (line[p] == ' ' || line[p] == '\t' || line[p] == '\n')) p++;
    size_t e = p;
    while (e < line.size() && line[e] != ' ' && line[e] != '\t' && line[e] != '\n') e++;
    if (e > p) words.emplace_back(p, e - p);
    p = e;
  }
  if (words.empty()) return;
  const auto w = words[rng.below(words.size())];
  line.replace(w.first, w.second, value(rng));
}

void mutate_text(std::string &text, bool isInput, Rng &rng) {
  std::vector<std::string> lines = split(text);
  const size_t n = lines.size();
  switch (rng.below(10)) {
    case 0: case 1: case 2:
      if (n > 0) replace_word(lines[rng.below(n)], rng);
      break;
    case 3:
      if (n > 0) lines.erase(lines.begin() + rng.below(n));
      break;
    case 4:
      if (n > 0) lines.insert(lines.begin() + rng.below(n + 1), lines[rng.below(n)]);
      break;
    case 5: {
      // Only the input file gets a made-up parameter line. Other files repeat one of their own
      // lines, unless they have none to repeat.
      std::string l = isInput || n == 0 ? param_name(rng) + " " + value(rng) + "\n" : lines[rng.below(n)];
      lines.insert(lines.begin() + rng.below(n + 1), l);
      break;
    }
    case 6:
      if (n > 1) std::swap(lines[rng.below(n)], lines[rng.below(n)]);
      break;
    default: {  // bytes
      std::string s = join(lines);
      // p may equal s.size(): an insertion then appends, while a flip or a cut changes nothing.
      const size_t p = rng.below(s.size() + 1);
      switch (rng.below(4)) {
        case 0:
          if (p < s.size()) s[p] = static_cast<char>(s[p] ^ (1 << rng.below(8)));
          break;
        // The minus one leaves out the terminating null of the array.
        case 1: s.insert(p, 1, kBytes[rng.below(sizeof kBytes - 1)]); break;
        case 2: s.insert(p, std::string(1 + rng.below(150), s.empty() ? 'x' : s[rng.below(s.size())])); break;
        default: s.resize(p); break;
      }
      text = s;
      // Returning here keeps the byte change. The join after the switch would rebuild the text
      // from the unchanged lines.
      return;
    }
  }
  text = join(lines);
}

}  // namespace

// Needs at least one file in from, because below(0) returns 0 and would index an empty list.
FuzzCase mutate(const FuzzCase &from, const std::vector<FuzzCase> &others, Rng &rng) {
  FuzzCase m = from;
  const int count = 1 + static_cast<int>(rng.below(4));
  for (int i = 0; i < count; i++) {
    auto &f = m.files[rng.below(m.files.size())];
    // The draw comes before the test for empty others, so it advances the generator in either
    // case. If the chosen case has no file of this name, the step is used up without a change.
    if (rng.below(16) == 0 && !others.empty()) {  // the same file of another case
      const FuzzCase &o = others[rng.below(others.size())];
      for (const auto &g : o.files)
        if (g.first == f.first) f.second = g.second;
      continue;
    }
    mutate_text(f.second, f.first == "in", rng);
  }
  return m;
}
