/*
 * Reads a name at pointer, after an optional "public " in any letter case, and leaves pointer
 * behind it and a directly following colon.
 */
#include "readlab.h"

#include "diagnose.h"
#include "global.h"
#include "read.h"
#include "reperror.h"
#include "symtable.h"

int16_t getLabel(char* name, int16_t* length, uint8_t* isPublic) {
    static const char prefix[] = "public ";
    *length = 0;
    skipWhiteSpace();

    int matched = 0;
    while (matched < 6 && toLower(pointer[matched]) == prefix[matched]) ++matched;
    if (matched == 6 && pointer[6] == ' ') {
        pointer += 7;
        *isPublic = 1;
    } else {
        *isPublic = 0;
    }

    // Find the end first, then copy the significant characters at once.
    char* start = pointer;
    char* p = start;
    while (isNameCharacter(*p)) ++p;
    // A longer name is cut to maxNameLength, yet pointer moves past all of it. No terminating zero
    // is written, so length alone marks the end.
    int16_t stored = static_cast<int16_t>(p - start > maxNameLength ? maxNameLength : p - start);
    copyShort(name, start, static_cast<size_t>(stored));
    if (*p == ':') ++p;
    pointer = p;
    *length = stored;

    if (stored == 0 || isDigit(name[0])) return noteFault(errIllegalLabel, faultAtPosition, start);
    return success;
}
