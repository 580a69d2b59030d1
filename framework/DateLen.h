// DateLen: the size of the date-text buffer (terminator included).
#ifndef DORVANTIC_DATELEN_H
#define DORVANTIC_DATELEN_H

constexpr int DATELEN = 64;

#endif
