// fuzz_demo1: a coverage-guided mutation fuzzer for demo1's three readers,
// the input reader, the profiles reader (init_from_file) and the .tdep
// reader of a continued run. Every case is a whole run in a child process
// under the sanitizers of the build; a case that reaches new edges joins
// the corpus. A sanitizer report or a fault signal is a finding and fails
// the run of the fuzzer; a case that outlasts the time limit is kept as a
// slow case (legal input may ask for billions of outputs) and reported.
//
//   fuzz_demo1 [-runs N] [-seconds S] [-seed K] [-timeout T] [-out DIR]
//              [-keep CODE]... CORPUS...
//
// Runs until N mutated cases (default 1000, unbounded with -seconds) or S
// seconds have run, whichever comes first; the
// seed K (default 1) makes the sequence of cases repeatable. Findings and
// the cases that widened the corpus go into DIR (default fuzz-findings),
// and so do the cases whose run ended with an exit status CODE named by
// -keep (to look at the runs that end with a given termination code).
#include <dirent.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_case.h"
#include "fuzz_coverage.h"
#include "fuzz_mutate.h"

namespace {

struct Options {
  long runs = -1;  // default: 1000, or no bound with -seconds
  double seconds = 0.;
  uint64_t seed = 1;
  double timeout = 10.;
  std::string out = "fuzz-findings";
  std::vector<std::string> corpus;
  std::vector<int> keepCodes;
};

double now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + 1e-9 * ts.tv_nsec;
}

std::string read_all(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_all(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::vector<FuzzCase> load(const std::vector<std::string> &dirs) {
  std::vector<std::string> paths;
  for (const auto &d : dirs) {
    DIR *dir = opendir(d.c_str());
    if (dir == nullptr) {
      fprintf(stderr, "fuzz_demo1: no corpus folder %s\n", d.c_str());
      continue;
    }
    while (dirent *e = readdir(dir))
      if (strstr(e->d_name, ".case") != nullptr) paths.push_back(d + "/" + e->d_name);
    closedir(dir);
  }
  std::sort(paths.begin(), paths.end());
  std::vector<FuzzCase> v;
  for (const auto &p : paths) v.push_back(parse_case(read_all(p)));
  return v;
}

bool parse_options(int argc, char **argv, Options *o) {
  for (int i = 1; i < argc; i++) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "-runs" && more) o->runs = atol(argv[++i]);
    else if (a == "-seconds" && more) o->seconds = atof(argv[++i]);
    else if (a == "-seed" && more) o->seed = strtoull(argv[++i], nullptr, 10);
    else if (a == "-timeout" && more) o->timeout = atof(argv[++i]);
    else if (a == "-out" && more) o->out = argv[++i];
    else if (a == "-keep" && more) o->keepCodes.push_back(atoi(argv[++i]) & 255);
    else if (a[0] == '-') return false;
    else o->corpus.push_back(a);
  }
  if (o->runs < 0) o->runs = o->seconds > 0. ? LONG_MAX : 1000;
  return !o->corpus.empty();
}

}  // namespace

int main(int argc, char **argv) {
  Options opt;
  if (!parse_options(argc, argv, &opt)) {
    fputs("usage: fuzz_demo1 [-runs N] [-seconds S] [-seed K] [-timeout T] [-out DIR]\n"
          "                  [-keep CODE]... CORPUS...\n",
          stderr);
    return 2;
  }
  std::vector<FuzzCase> corpus = load(opt.corpus);
  if (corpus.empty()) {
    fputs("fuzz_demo1: the corpus is empty\n", stderr);
    return 2;
  }
  char work[] = "/tmp/fuzz_demo1.XXXXXX";
  if (mkdtemp(work) == nullptr) return 2;
  mkdir(opt.out.c_str(), 0755);
  mkdir((opt.out + "/corpus").c_str(), 0755);
  coverage_init();

  Rng rng{opt.seed};
  std::map<int, long> codes;
  long runs = 0, added = 0, failures = 0, slow = 0;
  const double start = now();
  auto keep = [&](const char *kind, long n, const FuzzCase &c, const std::string &note) {
    const std::string name = opt.out + "/" + kind + "-" + std::to_string(n) + ".case";
    write_all(name, case_text(c));
    if (!note.empty()) write_all(name + ".txt", note);
    fprintf(stderr, "fuzz_demo1: %s case kept in %s\n", kind, name.c_str());
  };
  auto run = [&](const FuzzCase &c) {
    Outcome o = run_case(c, work, opt.timeout);
    runs++;
    if (o.kind == Outcome::Exited) {
      const long n = ++codes[o.code];
      for (int k : opt.keepCodes)
        if (k == o.code) keep(("code" + std::to_string(k)).c_str(), n, c, "");
    }
    if (o.kind == Outcome::Sanitizer) keep("sanitizer", ++failures, c, o.report);
    if (o.kind == Outcome::Crashed) keep("crash", ++failures, c, "signal " + std::to_string(o.code));
    if (o.kind == Outcome::TimedOut) keep("slow", ++slow, c, "");
    return o;
  };
  for (const auto &c : corpus) {
    run(c);
    coverage_merge();
  }
  const size_t seeds = corpus.size();
  for (long i = 0; i < opt.runs; i++) {
    if (opt.seconds > 0. && now() - start > opt.seconds) break;
    const FuzzCase &parent = corpus[rng.below(corpus.size())];
    FuzzCase c = mutate(parent, corpus, rng);
    Outcome o = run(c);
    if (coverage_merge() > 0 && o.kind == Outcome::Exited) {
      corpus.push_back(c);
      write_all(opt.out + "/corpus/" + std::to_string(++added) + ".case", case_text(c));
    }
  }
  rmdir(work);

  fprintf(stderr, "fuzz_demo1: %ld runs in %.1f s, %zu seed cases + %ld added, %d edges\n", runs,
          now() - start, seeds, added, coverage_edges());
  fputs("fuzz_demo1: exit codes (code: runs):", stderr);
  for (const auto &k : codes) fprintf(stderr, " %d: %ld", k.first, k.second);
  fprintf(stderr, "\nfuzz_demo1: %ld crash or sanitizer findings, %ld slow cases (over %g s)\n",
          failures, slow, opt.timeout);
  return failures > 0 ? 1 : 0;
}
