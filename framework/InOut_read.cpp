// InOut_read: the input reader read_PAR (command line, character-level
// line reading, the dialogue and its ?-commands, the end-of-input checks),
// the .stat file opened on demand, and abort_input, which writes the
// parameter record before the run stops for illegal input.
// Called once by the start-up sequence.
#include <cctype>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "InOut.h"
#include "tolerances.h"
#include "dorvantic.h"
#include "signals.h"

InputState inputState;

namespace {

constexpr int BUF = MAX1_STR_LEN;  // name, value and rest: 79 characters each
short statOwned;                   // statFile is our own file (not stderr)
FILE *inFile;                      // input stream
int errorFlag;
int readErrno;                     // why the input stream failed (0: it ended)

// One input line as read.
struct Line {
  char name[BUF], value[BUF], rest[BUF];
  int nName, nValue, nRest;
  int cmntSeen, equalsSeen;
  bool nameTooLong;
};

bool is_blank(int ch) {
  return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\v' || ch == '\f';
}

void prompt() {
  fprintf(stderr, "%c ", CmntC);
  fflush(stderr);
}

// progName: the part after the last '/', then cut at its last '.' when
// an 'e' or 'E' follows it (run.exe -> run; a folder my.env/ is skipped).
void derive_prog_name(const char *arg0) {
  const char *base = strrchr(arg0, '/');
  base = base ? base + 1 : arg0;
  snprintf(inputState.progName, sizeof inputState.progName, "%s", base);
  char *dot = strrchr(inputState.progName, '.');
  if (dot && (dot[1] == 'e' || dot[1] == 'E')) *dot = '\0';
}

// The upper-case program name (the default output root).
const char *upper_prog_name() {
  static char upper[BUF];
  if (upper[0] == '\0') {
    for (int k = 0; inputState.progName[k] && k < BUF - 1; k++)
      upper[k] = static_cast<char>(toupper(static_cast<unsigned char>(inputState.progName[k])));
  }
  return upper;
}

// The echo of a line in messages: [CmntC ]name[ =][ value][ rest].
void echo_line(char *out, size_t n, const Line &L, bool withRest) {
  snprintf(out, n, "%s%s%s%s%s%s%s", L.cmntSeen ? "  " : "", L.name, L.equalsSeen ? " =" : "",
           L.nValue ? " " : "", L.value, withRest && L.nRest ? " " : "", withRest ? L.rest : "");
  if (L.cmntSeen) out[0] = CmntC;
}

void store_allocated(char **s, short *owned, const char *value) {
  free_string(*owned, s);
  *owned = 0;
  if (value == nullptr) return;
  int n = static_cast<int>(strlen(value));
  *s = makestr(n);
  memcpy(*s, value, n + 1);
  *owned = 1;
}

// Input by name in the control list and its hand-written parameters.
bool input_ctrl(const Line &L) {
  const char *value = L.nValue ? L.value : nullptr;
  if (strcmp(L.name, "atol") == 0 && input_atol(value)) return true;
  if (input_PAR_table(ctrlPar, ctrlParCount, L.name, value, &errorFlag)) return true;
  if (strcmp(L.name, "cDifMxEnd") == 0) {
    if (value)
      errorFlag |= check_PAR_value("cDifMxEnd", &cDifMxEnd, "double", value);
    else
      cDifMxEnd = 0.;
    return true;
  }
  if (strcmp(L.name, "cDiffMfExcl") == 0) {
    store_allocated(&cDiffMfExcl, &inputState.cDiffMfExclOwned, value);
    return true;
  }
  if (strcmp(L.name, "init_from_file") == 0) {
    store_allocated(&init_from_file, &inputState.init_from_fileOwned, value);
    return true;
  }
  return false;
}

[[noreturn]] void quit_by_user() {
  if (statFile != nullptr && statOwned) {
    fclose(statFile);
    char name[BUF + 8];
    snprintf(name, sizeof name, "%s.stat", inputState.outRoot);
    remove(name);
    note_stat_path(nullptr);
  }
  statFile = nullptr;
  snprintf(msgBuf, sizeof msgBuf, "%s", trQuit.text);
  exit_at_once(trQuit.code);
}

[[noreturn]] void end_with_zero() {
  fflush(stderr);
  fflush(listFile);
  end_run(trCompleted.code);
}

// A ?-command of the dialogue (the tests in this order, prefixes only).
void dialogue(const char *name) {
  if (strncmp(name, "???", 3) == 0) {
    print_usage();
    end_with_zero();
  } else if (strncmp(name, "?c-", 3) == 0) {
    fputs("\n", stderr);
    list_ctrl_PAR(3, "");
  } else if (strncmp(name, "??c-", 4) == 0) {
    fputs("\n", stderr);
    list_ctrl_PAR(2, "");
  } else if (strncmp(name, "?m-", 3) == 0) {
    fprintf(stderr, "... %s - ouput\n", pdmParFile);
    list_PDM_PAR(4, "");
  } else if (strncmp(name, "??m-", 4) == 0) {
    fprintf(stderr, "... %s - ouput\n", pdmParFile);
    list_PDM_PAR(5, "");
  } else if (name[1] == '\0') {
    print_menu();
  } else if (name[1] == '?') {
    find_ctrl_PAR(name + 2, 1);
    find_PDM_PAR(name + 2, 1);
  } else {
    find_ctrl_PAR(name + 1, 0);
    find_PDM_PAR(name + 1, 0);
  }
  fflush(listFile);
}

// Processes one complete line. Returns false when the input ends ("end").
bool process_line(const Line &L, bool fromStdin) {
  if (L.nName > 0 && !L.nameTooLong) {
    if (strcmp(L.name, "end") == 0) return false;
    if (L.name[0] == '?') {
      if (fromStdin) {
        dialogue(L.name);
        prompt();
      }
      return true;
    }
    if (!input_ctrl(L)) {
      if (strncmp(L.name, "cDifMxP", 7) == 0) {
        input_cDifMxP(L.nValue > 0, L.name, L.value, L.cmntSeen, L.equalsSeen, &errorFlag);
      } else {
        fprintf(stderr, "... %s - input of \"%s\"\n", pdmParFile, L.name);
        if (!input_PDM_PAR(L.nValue > 0, L.name, L.value, &errorFlag)) {
          static const char *const quits[] = {"qu", "qui", "quit", "by", "bye"};
          for (const char *q : quits)
            if (strcmp(L.name, q) == 0) quit_by_user();
          char echo[4 * BUF];
          echo_line(echo, sizeof echo, L, true);
          fprintf(stderr, "  Unknown input parameter \"%s\" : input line \"%s\" ignored.\n", L.name,
                  echo);
          fflush(stderr);
        }
      }
    }
  } else if (L.nameTooLong) {  // cannot name a parameter: never applied
    char echo[4 * BUF];
    echo_line(echo, sizeof echo, L, true);
    fprintf(stderr, "  Unknown input parameter \"%s...\" : input line \"%s\" ignored.\n", L.name,
            echo);
    fflush(stderr);
  }
  inputState.defaultsOnly = 0;
  if (fromStdin) prompt();
  return true;
}

// Reads lines until "end" or the end of the stream. A last line without a
// line end is processed like any other.
void read_lines(bool fromStdin) {
  enum { BEFORE, NAME, BETWEEN, VALUE, AFTER, REST, SKIP } phase = BEFORE;
  Line L;
  auto reset = [&] {
    memset(&L, 0, sizeof L);
    phase = BEFORE;
  };
  reset();
  bool pending = false;  // characters of an unfinished line
  for (;;) {
    int ch = getc(inFile);
    if (ch == EOF && ferror(inFile) && errno == EINTR) {
      // A signal interrupted the read: end the run if it was an
      // interrupting one, otherwise (the alarm) read on.
      check_signal();
      clearerr(inFile);
      continue;
    }
    if (ch == EOF && ferror(inFile)) readErrno = errno != 0 ? errno : EIO;
    if (ch == EOF || ch == '\n') {
      if (ch == '\n' || pending) {
        if (!process_line(L, fromStdin)) return;
      }
      if (ch == EOF) return;
      reset();
      pending = false;
      continue;
    }
    pending = true;
    switch (phase) {
      case BEFORE:
        if (is_blank(ch)) break;
        if (ch == CmntC) {
          L.cmntSeen = 1;
          break;
        }
        phase = NAME;
        [[fallthrough]];
      case NAME:
        if (is_blank(ch) || ch == '=') {
          if (ch == '=') L.equalsSeen = 1;
          phase = BETWEEN;
        } else if (L.nName < BUF - 1) {
          L.name[L.nName++] = static_cast<char>(ch);
        } else {
          L.nameTooLong = true;
        }
        break;
      case BETWEEN:
        if (is_blank(ch)) break;
        if (ch == '=') {
          L.equalsSeen = 1;
          break;
        }
        phase = VALUE;
        [[fallthrough]];
      case VALUE:
        if (is_blank(ch)) {
          phase = AFTER;
        } else if (L.nValue < BUF - 1) {
          L.value[L.nValue++] = static_cast<char>(ch);
        } else {  // the 80th character: cut, report, skip the rest
          snprintf(msgBuf, sizeof msgBuf, "  Input value \"%s...\" for \"%s\" is longer than %d chars.\n",
                   L.value, L.name, BUF - 1);
          report_input_error(msgBuf);
          errorFlag = 1;
          phase = SKIP;
        }
        break;
      case AFTER:
        if (is_blank(ch)) break;
        phase = REST;
        [[fallthrough]];
      case REST:
        if (L.nRest < BUF - 1) {
          L.rest[L.nRest++] = static_cast<char>(ch);
        } else {  // cut to 77 characters and ".."
          L.rest[BUF - 3] = '.';
          L.rest[BUF - 2] = '.';
          phase = SKIP;
        }
        break;
      case SKIP:
        break;
    }
  }
}

}  // namespace

void reset_input() {
  restore_PAR_defaults(ctrlPar, ctrlParCount);
  restore_PAR_defaults(pdmPar, pdmParCount);
  cDifMxEnd = 1.0;
  store_allocated(&cDiffMfExcl, &inputState.cDiffMfExclOwned, nullptr);
  store_allocated(&init_from_file, &inputState.init_from_fileOwned, nullptr);
  reset_cDifMxP();
  inputState = InputState{};
  statOwned = 0;
  if (inFile != nullptr && inFile != stdin) fclose(inFile);
  inFile = nullptr;
  errorFlag = 0;
  readErrno = 0;
}

void open_stat_file() {
  if (statFile != nullptr) return;
  char name[BUF + 8];
  snprintf(name, sizeof name, "%s.stat", inputState.outRoot);
  statFile = open_output_file(name, stderr);
  statOwned = statFile != stderr;
  note_stat_path(statOwned ? name : nullptr);
}

int read_PAR(int argc, char **argv) {
  inputState.cmntCAtStart = CmntC;
  derive_prog_name(argc > 0 ? argv[0] : "dorvantic");
  listFile = stderr;
  errorFlag = 0;

  if (argc > 1 && argv[1][0] == '-') {
    switch (argv[1][1]) {
      case 'd': list_PAR(0); break;
      case 'p': list_PAR(1); break;
      case 'c':
        fputs("\n", listFile);
        list_ctrl_PAR(2, "");
        break;
      default: print_usage(); break;
    }
    end_with_zero();
  }

  const char *root = argc > 1 ? argv[1] : upper_prog_name();
  size_t rootLen = strlen(root);
  if (rootLen + 6 > static_cast<size_t>(MAX1_STR_LEN)) {
    snprintf(msgBuf, sizeof msgBuf,
             "Output root name, %s, is too long. Either shorten it, or increase MAX1_STR_LEN to "
             "at least %d",
             root, static_cast<int>(rootLen + 6));
    exit_at_once(trInputExit.code);
  }
  memcpy(inputState.outRoot, root, rootLen + 1);

  inFile = stdin;
  if (argc > 2) {
    inFile = fopen(argv[2], "r");
    // A folder opens for reading, but its first read fails, which would
    // look like an empty input file: a run on the defaults, reported as a
    // success. It is a file that cannot be opened.
    struct stat st;
    if (inFile != nullptr && fstat(fileno(inFile), &st) == 0 && S_ISDIR(st.st_mode)) {
      fclose(inFile);
      inFile = nullptr;
    }
    if (inFile == nullptr) {
      inFile = stdin;
      int n = static_cast<int>(strlen(argv[2])) + 70;
      for (int k = 0; k < n; k++) fputc('!', stderr);
      fprintf(stderr, "\n!!!! Couldn't open input file '%s', switching to interactive input: !!!!\n\n",
              argv[2]);
    }
  }
  bool fromStdin = inFile == stdin;
  if (fromStdin) {
    print_menu();
    fputs("\n", stderr);
    prompt();
  } else {
    open_stat_file();
  }

  readErrno = 0;
  read_lines(fromStdin);
  // A stream that fails (a folder on the standard input, a read error)
  // would otherwise end the input like its end, and the run would go on
  // without the lines that were lost.
  if (readErrno != 0) {
    snprintf(msgBuf, sizeof msgBuf, "  The input could not be read to its end: %s\n",
             strerror(readErrno));
    report_input_error(msgBuf);
    errorFlag = 1;
  }

  fclose(inFile);
  inFile = nullptr;
  fputs("\n", stderr);
  if (fromStdin) open_stat_file();
  errorFlag |= check_ctrl_PAR();
  fprintf(stderr, "... %s - CHECK_PAR\n", pdmParFile);
  errorFlag |= check_finite_PAR(pdmPar, pdmParCount);
  errorFlag |= CHECK_PAR();
  errorFlag |= prepare_cDifMxf();
  errorFlag |= check_run_files();
  fflush(stderr);
  return errorFlag;
}

void abort_input(int mode) {
  char name[BUF + 8];
  snprintf(name, sizeof name, "%s.par", inputState.outRoot);
  listFile = open_output_file(name, stderr);
  file_header(listFile, name, true);
  list_PAR(mode);
  if (statFile == nullptr) open_stat_file();
  fputs("\n", statFile);
  fflush(statFile);
  exitTR(trIllegalInput);
}
