#include "line/names.h"

#include "core/errors.h"
#include "line/faultnote.h"
#include "line/linecontext.h"
#include "source/scanner.h"
#include "symbols/symboltable.h"

ErrorCode readNameAt(const LineContext& context, char*& at, char** name, int16_t* length, bool* isPublic) {
    char* p = at;
    *isPublic = false;
    if (startsPublicPrefix(p)) {
        p += publicPrefixLength;
        *isPublic = true;
    }

    char* start = p;
    p = skipNameCharacters(start);
    int16_t stored = static_cast<int16_t>(p - start > maxNameLength ? maxNameLength : p - start);
    if (*p == ':') ++p;
    at = p;
    *name = start;
    *length = stored;
    if (stored == 0 || isDigit(*start)) return noteFault(context, errIllegalLabel, faultAtPosition, start);
    return success;
}

ErrorCode getLabel(Scanner& scanner, const LineContext& context, char* name, int16_t* length, bool* isPublic,
                 char** start) {
    skipWhiteSpace(scanner);
    char* p = scanner.pointer;
    ErrorCode code = readNameAt(context, p, start, length, isPublic);
    // Find the end first, then copy the significant characters at once.
    copyShort(name, *start, static_cast<size_t>(*length));
    scanner.pointer = p;
    return code;
}
