// date_text: the fixed-time format, the zone-name rule and the DATELEN
// failure, through date_text_for with given time and zone names.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <ctime>
#include <string>

#include "DateTime.h"
#include "run_end.h"

namespace {

// Builds 9:05:07 on 5 January of the given year. The weekday is set to Friday, not computed, which
// is right for 2024. tm_year counts from 1900 and tm_mon from 0, and the memset clears the fields
// not set here.
struct tm friday_5_january(int year, int isdst) {
  struct tm t;
  memset(&t, 0, sizeof t);
  t.tm_year = year - 1900;
  t.tm_mon = 0;
  t.tm_mday = 5;
  t.tm_wday = 5;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 7;
  t.tm_isdst = isdst;
  return t;
}

TEST(DateText, FixedTime) {
  struct tm t = friday_5_january(2024, 0);
  EXPECT_STREQ(date_text_for(&t, "CET", "CEST", 1), "Friday, 5 January 2024, 9:05:07 CET");
  t.tm_isdst = 1;
  EXPECT_STREQ(date_text_for(&t, "CET", "CEST", 1), "Friday, 5 January 2024, 9:05:07 CEST");
  // Without daylight time the standard name is used whatever the flag says.
  EXPECT_STREQ(date_text_for(&t, "UTC", "UTC", 0), "Friday, 5 January 2024, 9:05:07 UTC");
}

struct ZoneCase {
  const char *name;
  char key;
  const char *shortened;
};

// The long names end in "Standard Time" or "Daylight Time", which becomes ST or DT to match the
// key; the abbreviations and the empty name must come back unchanged.
const ZoneCase kZones[] = {
    {"EST", 'S', "EST"},
    {"UTC", 'S', "UTC"},
    {"Central European Standard Time", 'S', "Central European ST"},
    {"Central European Daylight Time", 'D', "Central European DT"},
    {"GMT Standard Time", 'S', "GMT ST"},
    {"EDT", 'D', "EDT"},
    {"", 'S', ""},
};

class Zone : public testing::TestWithParam<ZoneCase> {};

TEST_P(Zone, Shortened) {
  char out[64];
  shorten_zone_name(GetParam().name, GetParam().key, out, sizeof out);
  EXPECT_STREQ(out, GetParam().shortened);
}

INSTANTIATE_TEST_SUITE_P(Names, Zone, testing::ValuesIn(kZones));

TEST(DateText, LongZoneNameShortenedInText) {
  struct tm t = friday_5_january(2024, 1);
  EXPECT_STREQ(date_text_for(&t, "W. Europe Standard Time", "W. Europe Daylight Time", 1),
               "Friday, 5 January 2024, 9:05:07 W. Europe DT");
}

TEST(DateText, CallerZoneNamesUntouched) {
  // A writable array, so that shortening the name in place would show up in the comparison below.
  char stdName[] = "Pacific Standard Time";
  struct tm t = friday_5_january(2024, 0);
  date_text_for(&t, stdName, "PDT", 1);
  EXPECT_STREQ(stdName, "Pacific Standard Time");
}

TEST(DateText, CurrentTimeHasZone) {
  std::string s = date_text();
  EXPECT_NE(s.find(", "), std::string::npos);
  // The length must stay below DATELEN because size() does not count the closing null.
  EXPECT_LT(s.size(), static_cast<size_t>(DATELEN));
}

TEST(DateTextDeathTest, ZoneTooLongEndsWithMinus3) {
  struct tm t = friday_5_january(2024, 0);
  // The date takes 31 characters, the blank 1 and the zone 40; with the closing null that makes
  // the 73 named in the message.
  std::string zone(40, 'x');  // 31 + 1 + 40 > 63
  // Exit status -3 is seen as 253, its low eight bits.
  expect_end(end_of([&] { date_text_for(&t, zone.c_str(), "", 0); }), 253, " DateTime: line 95: DATELEN must be increased at least to 73!\n");
}

TEST(DateTextDeathTest, DateTooLongEndsWithMinus3) {
  struct tm t = friday_5_january(2024, 0);
  // Only absurd fields can overflow the date part itself.
  t.tm_wday = 3;
  // Wednesday and September are the longest English names, and each of the five numbers prints as
  // 11 characters, 55 in all, so the text is too long before any zone is added.
  t.tm_mon = 8;
  t.tm_year = INT_MIN + 1900;
  t.tm_mday = t.tm_hour = t.tm_min = t.tm_sec = INT_MIN;
  expect_end(end_of([&] { date_text_for(&t, "UTC", "", 0); }), 253, "line 81: DATELEN");
}

}  // namespace
