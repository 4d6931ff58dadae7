/*
 * Keeps the wording and severity of errors and warnings in one constant table and answers
 * questions about a code by indexing it. Callers pass plain int16_t values, so the lookups check
 * the range and set the success code apart before they touch the table. A few errors can carry a
 * text of their own: a setter stores it first, and errorMessage then prefers it to the table's
 * row. diagnosticText builds on errorMessage and puts details into the "{}" places. The stored
 * texts are shared by the whole program and stay until the next setter call.
 */
#include "core/errors.h"

#include <cinttypes>
#include <cstdio>
#include <string>


namespace {

// One row per code, in code order: its text and its severity. A "{}" in a
// warning's text stands for a detail that diagnosticText fills in.
struct ErrorInfo {
    // Null in the row of success, so code that prints a message straight from a row has to test
    // for null first.
    const char* message;
    Severity severity;
};

// A row is found by its position alone, so a new code and its row go in at the same place in the
// enum and here. A row too many does not compile, but a missing one does: the rows behind the gap
// then answer for the wrong codes, and the last is zero-filled, with a null message and
// severityError. The warnings follow directly: numberErrorCodes is 68, so warnBytesAcrossBankEnd
// reads the row right behind row 67.
constexpr ErrorInfo errors[numberDiagnosticCodes] = {
    {"bad size specifier",                              severityError},  // 0
    {"bad operand",                                     severityError},  // 1
    {"operand overflow",                                severityError},  // 2
    {"bad index",                                       severityError},  // 3
    {"addressing mode not supported",                   severityError},  // 4
    {"bad op code",                                     severityError},  // 5
    {"expected comment or newline",                     severityError},  // 6
    {"incorrect addressing mode",                       severityError},  // 7
    {"out of range relative offset",                    severityError},  // 8
    {"garbled line",                                    severityError},  // 9
    {"illegal label",                                   severityError},  // 10
    {"size specifier not required",                     severityError},  // 11
    {"incorrect size specifier",                        severityError},  // 12
    {"unrecognisable line",                             severityError},  // 13
    {"org cannot be negative",                          severityFatal},  // 14
    {"illegal value for org",                           severityFatal},  // 15
    {"org already defined",                             severityFatal},  // 16
    {"attempt to define label before org has been set", severityFatal},  // 17
    {"attempt to define code before org has been set",  severityFatal},  // 18
    {"cannot label org statement",                      severityFatal},  // 19
    {"duplicate symbol",                                severityError},  // 20
    {"too many symbols",                                severityFatal},  // 21
    {"no such symbol",                                  severityError},  // 22
    {"bad constant data",                               severityError},  // 23
    {"constant data out of range",                      severityError},  // 24
    {"string not terminated",                           severityError},  // 25
    {"attempt to pad backwards",                        severityError},  // 26
    {"illegal pad",                                     severityError},  // 27
    {"no label for equ",                                severityError},  // 28
    {"bad expression",                                  severityError},  // 29
    {"bad string",                                      severityError},  // 30
    {"file not found",                                  severityFatal},  // 31
    {"include files nested too deeply",                 severityFatal},  // 32
    {"gone over bank boundary",                         severityError},  // 33
    {nullptr,                                           severityError},  // 34: success
    {"file too large for the image",                    severityFatal},  // 35
    {"cannot label a directive",                        severityError},  // 36
    {"condition has no value when read",                severityError},  // 37
    {".if without .endif",                              severityError},  // 38
    {".else without .if",                               severityError},  // 39
    {".elseif without .if",                             severityError},  // 40
    {".endif without .if",                              severityError},  // 41
    {".else or .elseif after .else",                    severityError},  // 42
    {"conditionals nested too deeply",                  severityFatal},  // 43
    {"error",                                           severityError},  // 44: the .error line's text
    {"assertion failed",                                severityError},  // 45: the .assert line's text
    {"local label before any label",                    severityError},  // 46
    {"too many local labels",                           severityFatal},  // 47
    {"bad macro definition",                            severityError},  // 48
    {"duplicate macro",                                 severityError},  // 49
    {"name is both a macro and a label",                severityError},  // 50
    {".macro inside a macro's body",                    severityError},  // 51
    {".endm without .macro",                            severityError},  // 52
    {".macro without .endm",                            severityError},  // 53
    {"missing macro argument",                          severityError},  // 54
    {"too many macro arguments",                        severityError},  // 55
    {"no such macro parameter",                         severityError},  // 56
    {"line too long after its arguments are put in",    severityError},  // 57
    {"macro expansions nested too deeply",              severityFatal},  // 58
    {".endr without .rept",                             severityError},  // 59
    {".rept without .endr",                             severityError},  // 60
    {"repeat count has no value when read",             severityError},  // 61
    {"repeat count out of range",                       severityError},  // 62
    {"repeats nested too deeply",                       severityFatal},  // 63
    {"repeat does not fit the address space",           severityFatal},  // 64
    {"expansion runs past the end of the address space", severityFatal}, // 65
    {"too many lines expanded",                         severityFatal},  // 66
    {"bad macro arguments",                             severityError},  // 67
    // Warnings.
    {"the {} bytes from {} run across the end of bank ${} at ${}FFFF", severityWarning},
    {"name '{}' is longer than its {} significant characters; it is known as '{}'", severityWarning},
    {"'{}' is taken as a label; did you mean {}?", severityWarning},
    {"the symbol table holds {} of its {} symbols", severityWarning},
    {"the debug file cannot name the lines of '{}': its name holds a double quote or a line end", severityWarning},
    {"unrecognised option '{}'", severityWarning},
    {"org is not at the start of a bank, not a LoROM image", severityWarning},
    {"the {} bytes from {} go past $FFFFFF, the end of the address space: the console cannot reach them", severityWarning},
    {"{} is {} bits here ({}); '{}' has {} immediate: '{}'", severityWarning},
};

// The texts of the last errors that say more than their row.
struct ErrorTexts {
    std::string sourceErrorText;  // of the last .error or .assert line that failed
    std::string errorDetail;      // what the last error about a macro's arguments named
};
// Nothing here clears these after use: a text set for one error is shown again for a later error
// of the same group unless its setter is called in between.
ErrorTexts texts;

// Codes 54, 55 and 56, whose message errorDetail can replace. errBadArguments (67) is not among
// them and keeps its row's text even while a detail is stored.
bool takesDetail(int16_t code) {
    return code == errMissingArgument || code == errExtraArgument || code == errNoSuchParameter;
}

}  // namespace

// Call this before the message is fetched. The assignment may move or overwrite the characters, so
// a pointer that errorMessage gave earlier for the stored text must not be used afterwards.
void setSourceErrorText(const std::string& text) { texts.sourceErrorText = text; }

void setErrorDetail(const std::string& text) { texts.errorDetail = text; }

// The result is borrowed: it points to a literal of the table, which lasts as long as the program,
// or into a stored text, which lasts until its setter runs again. Copy it, as diagnosticText does,
// if it has to live longer.
const char* errorMessage(int16_t code) {
    // The range is tested first because the code indexes the table below. With 68 errors and 9
    // warnings numberDiagnosticCodes is 77, so -1 and 77 both give null while 76 is the last row.
    if (code < 0 || code >= numberDiagnosticCodes || code == success) return nullptr;
    // While no text is stored, these two codes fall through to their rows, "error" and "assertion
    // failed".
    if ((code == errUserError || code == errAssertionFailed) && !texts.sourceErrorText.empty())
        return texts.sourceErrorText.c_str();
    if (takesDetail(code) && !texts.errorDetail.empty()) return texts.errorDetail.c_str();
    return errors[code].message;
}

bool isSeriousError(int16_t code) { return severityOf(code) == severityFatal; }

Severity severityOf(int16_t code) {
    // All three tests guard the read of the table; success and values outside it count as ordinary
    // errors and so never as fatal.
    return code >= 0 && code < numberDiagnosticCodes && code != success ? errors[code].severity : severityError;
}

// A fatal error is named "error" too: the difference matters to the pass, not to the printed line.
const char* severityName(int16_t code) { return severityOf(code) == severityWarning ? "warning" : "error"; }

// For example, warnWordTakenAsLabel filled with "ldaa" and "lda" gives "'ldaa' is taken as a
// label; did you mean lda?".
std::string diagnosticText(int16_t code, std::initializer_list<std::string> fill) {
    const char* message = errorMessage(code);
    // A std::string must not be built from a null pointer, so a code without a message starts from
    // an empty text.
    std::string text = message ? message : "";
    size_t from = 0;
    for (const std::string& part : fill) {
        size_t at = text.find("{}", from);
        // Parts beyond the last "{}" are dropped. With too few parts the remaining "{}" stay in
        // the text as they are.
        if (at == std::string::npos) break;
        text.replace(at, 2, part);
        // The search goes on behind the inserted part, so a "{}" inside a user's name is left
        // alone and cannot swallow the next part.
        from = at + part.size();
    }
    return text;
}
