// DateTime: date_text and its parts. The shortened zone names are kept in
// copies of our own; the C library's zone-name storage is never written.
#include "DateTime.h"

#include <cstdio>
#include <cstring>

#include "dorvantic.h"

namespace {

char dateBuf[DATELEN];
char zoneStd[256], zoneDst[256];  // longer than any text that could fit

const char *const dayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                "Thursday", "Friday", "Saturday"};
const char *const monthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                  "July",    "August",   "September", "October", "November", "December"};

// n is a text length without its terminator, hence the n + 1 in the message.
[[noreturn]] void datelen_failure(int line, int n) {
  fprintf(stderr, " DateTime: line %d: DATELEN must be increased at least to %d!\n", line, n + 1);
  exitTR(trDateTooLong);
}

}  // namespace

// A null name gives an empty text. The size test leaves room for the terminator at k[2], and n
// must be at least 1. Abbreviations survive: PST with key S is rewritten to itself.
void shorten_zone_name(const char *name, char key, char *out, int n) {
  snprintf(out, static_cast<size_t>(n), "%s", name ? name : "");
  char *k = strrchr(out, key);
  if (k != nullptr && k + 2 - out < n) {
    k[1] = 'T';
    k[2] = '\0';
  }
}

const char *date_text_for(const struct tm *lt, const char *stdName, const char *dstName,
                          int hasDaylight) {
  shorten_zone_name(stdName, 'S', zoneStd, sizeof zoneStd);
  if (hasDaylight)
    shorten_zone_name(dstName, 'D', zoneDst, sizeof zoneDst);
  else
    snprintf(zoneDst, sizeof zoneDst, "%s", dstName ? dstName : "");
  // An index out of range falls back to Sunday or January instead of reading past the name tables.
  int wday = lt->tm_wday >= 0 && lt->tm_wday < 7 ? lt->tm_wday : 0;
  int mon = lt->tm_mon >= 0 && lt->tm_mon < 12 ? lt->tm_mon : 0;
  int len = snprintf(dateBuf, sizeof dateBuf, "%s, %d %s %d, %d:%02d:%02d", dayNames[wday],
                     lt->tm_mday, monthNames[mon], lt->tm_year + 1900, lt->tm_hour, lt->tm_min,
                     lt->tm_sec);
  if (len <= 0) return dateBuf;
  // snprintf returns the length the full text needs, so a truncated date shows up here as a len
  // above 63.
  if (len > DATELEN - 1) datelen_failure(81, len);
  const char *zone = hasDaylight && lt->tm_isdst > 0 ? zoneDst : zoneStd;
  int total = len + static_cast<int>(strlen(zone)) + 1;
  // This must precede the writes below. "Friday, 5 January 2024, 9:05:07" has 31 characters, so
  // with the blank and CET the total is 35.
  if (total > DATELEN - 1) datelen_failure(95, total);
  dateBuf[len] = ' ';
  memcpy(dateBuf + len + 1, zone, strlen(zone) + 1);  // fits: checked above
  return dateBuf;
}

const char *date_text() {
  // tzset must run first: it sets tzname and daylight, which localtime_r need not do.
  tzset();
  time_t now = time(nullptr);
  struct tm lt;
  localtime_r(&now, &lt);
  return date_text_for(&lt, tzname[0], tzname[1], daylight);
}
