/*
 * Reads the label or name at a scan position and leaves the scan behind it. getLabel tries an
 * ordinary name through readNameAt first and turns to the signs and "@name" only when that found
 * no characters. It works on a local pointer and stores it in the scanner at the end, on failure
 * too.
 */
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
    // The length is capped but p is not: with a limit of 32, a name of 40 characters gives 32 and
    // the scan still ends behind all 40.
    int16_t stored = static_cast<int16_t>(p - start > maxNameLength ? maxNameLength : p - start);
    if (*p == ':') ++p;
    at = p;
    *name = start;
    *length = stored;
    if (stored == 0 || isDigit(*start)) return noteFault(context, errIllegalLabel, faultAtPosition, start);
    return success;
}

namespace {

// The labels that are no names: "@name", "-" and "+". Rare: out of the way
// of the names.
DIAGNOSE_COLD bool readOtherLabelAt(char*& at, char** start, int16_t* length, LabelKind* kind) {
    char* p = at;
    // The sign must stand alone, so "-5" and "--" are no labels.
    if ((*p == '-' || *p == '+') && (isWhiteSpace(p[1]) || p[1] == '\0' || p[1] == ';')) {
        *kind = *p == '-' ? labelBackward : labelForward;
        *start = p;
        *length = 1;
        at = p + 1;
        return true;
    }
    if (*p == '@' && inClass(p[1], classNameStart)) {
        char* name = p + 1;
        char* end = skipNameCharacters(name);
        *kind = labelLocal;
        *start = name;
        *length = static_cast<int16_t>(end - name > maxNameLength ? maxNameLength : end - name);
        if (*end == ':') ++end;
        at = end;
        return true;
    }
    return false;
}

}  // namespace

ErrorCode getLabel(Scanner& scanner, const LineContext& context, char* name, int16_t* length, bool* isPublic,
                 char** start, LabelKind* kind) {
    skipWhiteSpace(scanner);
    char* p = scanner.pointer;
    *kind = labelOrdinary;
    ErrorCode code = readNameAt(context, p, start, length, isPublic);
    // A name that starts with a digit has a length above 0 and keeps its error, as does a sign or
    // "@" behind "public ".
    if (code != success && *length == 0 && !*isPublic && readOtherLabelAt(p, start, length, kind)) {
        if (context.faultNote) context.faultNote->present = false;  // the name's fault was no fault
        code = success;
    }
    // Find the end first, then copy the significant characters at once.
    copyShort(name, *start, static_cast<size_t>(*length));
    scanner.pointer = p;
    return code;
}
