#include "readlab.h"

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

    char* p = pointer;
    int16_t stored = 0;
    while (isNameCharacter(*p)) {
        if (stored < maxNameLength) name[stored++] = *p;
        ++p;
    }
    if (*p == ':') ++p;
    pointer = p;
    *length = stored;

    if (stored == 0 || isDigit(name[0])) return errIllegalLabel;
    return success;
}
