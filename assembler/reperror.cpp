/*
 * Turns error codes into text and tells which of them are serious. The codes index one table of
 * messages, and success is the size of that table, so it is itself outside the valid codes.
 * reportError prints a message with the place the include stack gives for the current line,
 * errorMessage returns the bare text, and isSeriousError classifies a code without printing.
 */
#include "reperror.h"

#include <cinttypes>
#include <cstdio>

#include "global.h"
#include "incstack.h"

namespace {

// The order must match the numbers of the error codes, as a code is used directly as the index: a
// message inserted in the middle would shift those after it.
const char* const messages[success] = {
    "bad size specifier",                                 // 0
    "bad operand",                                        // 1
    "operand overflow",                                   // 2
    "bad index",                                          // 3
    "addressing mode not supported",                      // 4
    "bad op code",                                        // 5
    "expected comment or newline",                        // 6
    "incorrect addressing mode",                          // 7
    "out of range relative offset",                       // 8
    "garbled line",                                       // 9
    "illegal label",                                      // 10
    "size specifier not required",                        // 11
    "incorrect size specifier",                           // 12
    "unrecognisable line",                                // 13
    "org cannot be negative",                             // 14
    "illegal value for org",                              // 15
    "org already defined",                                // 16
    "attempt to define label before org has been set",    // 17
    "attempt to define code before org has been set",     // 18
    "cannot label org statement",                         // 19
    "duplicate symbol",                                   // 20
    "too many symbols",                                   // 21
    "no such symbol",                                     // 22
    "bad constant data",                                  // 23
    "constant data out of range",                         // 24
    "string not terminated",                              // 25
    "attempt to pad backwards",                           // 26
    "illegal pad",                                        // 27
    "no label for equ",                                   // 28
    "bad expression",                                     // 29
    "bad string",                                         // 30
    "file not found",                                     // 31
    "include files nested too deeply",                    // 32
    "gone over bank boundary",                            // 33
};

}  // namespace

void reportError(int16_t code) {
    const LinePlace place = currentLinePlace();
    if (place.writtenName)
        std::printf("[%s ", place.writtenName->c_str());
    else
        std::printf("[");
    std::printf("line %" PRId32 "] Error: ", place.line);
    // A code outside the table, success included, is printed as a number instead of reading past
    // the array.
    if (code >= 0 && code < success)
        std::printf("%s\n", messages[code]);
    else
        std::printf("error value (%d) out of range\n", code);
}

const char* errorMessage(int16_t code) { return code >= 0 && code < success ? messages[code] : nullptr; }

// The serious codes are listed by name, so a new code counts as not serious until it is added
// here.
int16_t isSeriousError(int16_t code) {
    switch (code) {
    case errOrgNegative:
    case errIllegalOrg:
    case errOrgAlreadyDefined:
    case errLabelBeforeOrg:
    case errCodeBeforeOrg:
    case errLabelledOrg:
    case errTooManySymbols:
    case errFileNotFound:
    case errIncludesTooDeep:
        return 1;
    default:
        return 0;
    }
}
