#include "core/errors.h"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "core/runstate.h"
#include "source/includestack.h"

namespace {

// One row per code, in code order: its message and whether it stops the
// pass at once.
struct ErrorInfo {
    const char* message;
    bool serious;
};

constexpr ErrorInfo errors[numberErrorCodes] = {
    {"bad size specifier",                              false},  // 0
    {"bad operand",                                     false},  // 1
    {"operand overflow",                                false},  // 2
    {"bad index",                                       false},  // 3
    {"addressing mode not supported",                   false},  // 4
    {"bad op code",                                     false},  // 5
    {"expected comment or newline",                     false},  // 6
    {"incorrect addressing mode",                       false},  // 7
    {"out of range relative offset",                    false},  // 8
    {"garbled line",                                    false},  // 9
    {"illegal label",                                   false},  // 10
    {"size specifier not required",                     false},  // 11
    {"incorrect size specifier",                        false},  // 12
    {"unrecognisable line",                             false},  // 13
    {"org cannot be negative",                          true},   // 14
    {"illegal value for org",                           true},   // 15
    {"org already defined",                             true},   // 16
    {"attempt to define label before org has been set", true},   // 17
    {"attempt to define code before org has been set",  true},   // 18
    {"cannot label org statement",                      true},   // 19
    {"duplicate symbol",                                false},  // 20
    {"too many symbols",                                true},   // 21
    {"no such symbol",                                  false},  // 22
    {"bad constant data",                               false},  // 23
    {"constant data out of range",                      false},  // 24
    {"string not terminated",                           false},  // 25
    {"attempt to pad backwards",                        false},  // 26
    {"illegal pad",                                     false},  // 27
    {"no label for equ",                                false},  // 28
    {"bad expression",                                  false},  // 29
    {"bad string",                                      false},  // 30
    {"file not found",                                  true},   // 31
    {"include files nested too deeply",                 true},   // 32
    {"gone over bank boundary",                         false},  // 33
    {nullptr,                                           false},  // 34: success
    {"file too large for the image",                    true},   // 35
    {"cannot label a directive",                        false},  // 36
    {"condition has no value when read",                false},  // 37
    {".if without .endif",                              false},  // 38
    {".else without .if",                               false},  // 39
    {".elseif without .if",                             false},  // 40
    {".endif without .if",                              false},  // 41
    {".else or .elseif after .else",                    false},  // 42
    {"conditionals nested too deeply",                  true},   // 43
    {"error",                                           false},  // 44: the .error line's text
    {"assertion failed",                                false},  // 45: the .assert line's text
};

// The text of the last .error or .assert line that failed.
std::string sourceErrorText;

}  // namespace

void reportErrorAt(const std::string* writtenName, int32_t line, ErrorCode code) {
    if (writtenName)
        std::printf("[%s ", writtenName->c_str());
    else
        std::printf("[");
    std::printf("line %" PRId32 "] Error: ", line);
    const char* message = errorMessage(code);
    if (message)
        std::printf("%s\n", message);
    else
        std::printf("error value (%d) out of range\n", code);
}

void reportError(ErrorCode code) {
    const LinePlace place = currentLinePlace();
    reportErrorAt(place.writtenName, place.line, code);
}

void setSourceErrorText(const std::string& text) { sourceErrorText = text; }

const char* errorMessage(int16_t code) {
    if (code < 0 || code >= numberErrorCodes || code == success) return nullptr;
    if ((code == errUserError || code == errAssertionFailed) && !sourceErrorText.empty()) return sourceErrorText.c_str();
    return errors[code].message;
}

bool isSeriousError(int16_t code) { return code >= 0 && code < numberErrorCodes && code != success && errors[code].serious; }
