// DateTime: the human-readable time stamp of file headers and the job
// statistics ("Friday, 5 January 2024, 9:05:07 CET").
// Called by file_header and the termination statistics.
#ifndef DORVANTIC_DATETIME_H
#define DORVANTIC_DATETIME_H

#include <ctime>

#include "DateLen.h"

// The date text of the current local time, with the zone name in force.
// The text lives in one buffer rewritten by every call. A text that does
// not fit into DATELEN ends the run with exitTR(trDateTooLong).
const char *date_text();

// The same for a given broken-down local time and zone names (the
// daylight name is used when lt->tm_isdst > 0 and hasDaylight).
const char *date_text_for(const struct tm *lt, const char *stdName, const char *dstName,
                          int hasDaylight);

// Copies name into out (size n), cut after its last `key` character with
// 'T' appended ("Central European Standard Time" -> "Central European ST");
// a name without `key` is copied unchanged.
void shorten_zone_name(const char *name, char key, char *out, int n);

#endif
