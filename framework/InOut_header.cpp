// InOut_header: file_header, the common comment header of every output
// file (the .par record, .stat, .diag, .tdep and the profiles files).
// Called by open_output, the profiles-file switching and abort_input.
#include "DateTime.h"
#include "InOut.h"
#include "dorvantic.h"

void file_header(FILE *stream, const char *name, bool isRecord) {
  fprintf(stderr, "DORVANTIC (InOut): starting file_header for %s\n", name);
  if (isRecord) fprintf(stream, "%c CmntC = %c\t(a control input parameter)\n", inputState.cmntCAtStart, CmntC);
  fprintf(stream, "%c\n%c File: ", CmntC, CmntC);
  if (stream == stdout)
    fputs("`stdout`", stream);
  else if (stream == stderr)
    fputs("`stderr`", stream);
  else
    fputs(name, stream);
  fprintf(stream, "     Created: %s\n", date_text());
  if (!isRecord) {
    if (listFile == stderr || listFile == nullptr)
      fprintf(stream, "%c Parameter values are in file: `stderr`\n%c\n", CmntC, CmntC);
    else
      fprintf(stream, "%c Parameter values are in file: %s.par\n%c\n", CmntC, inputState.outRoot, CmntC);
  }
}
