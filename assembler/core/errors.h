// ERRORS: the codes of the errors and warnings, their texts and severity in
// one table.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

// Every operation that can fail returns one of these; success is 34.
enum ErrorCode : int16_t {
    errBadSizeSpecifier = 0,
    errBadOperand = 1,
    errOperandOverflow = 2,
    errBadIndex = 3,
    errModeNotSupported = 4,
    errBadOpCode = 5,
    errExpectedCommentOrNewline = 6,
    errIncorrectAddressingMode = 7,
    errOutOfRangeRelativeOffset = 8,
    errGarbledLine = 9,
    errIllegalLabel = 10,
    errSizeSpecifierNotRequired = 11,
    errIncorrectSizeSpecifier = 12,
    errUnrecognisableLine = 13,
    errOrgNegative = 14,
    errIllegalOrg = 15,
    errOrgAlreadyDefined = 16,
    errLabelBeforeOrg = 17,
    errCodeBeforeOrg = 18,
    errLabelledOrg = 19,
    errDuplicateSymbol = 20,
    errTooManySymbols = 21,
    errNoSuchSymbol = 22,
    errBadConstantData = 23,
    errConstantDataOutOfRange = 24,
    errStringNotTerminated = 25,
    errPadBackwards = 26,
    errIllegalPad = 27,
    errNoLabelForEqu = 28,
    errBadExpression = 29,
    errBadString = 30,
    errFileNotFound = 31,
    errIncludesTooDeep = 32,
    errOverBankBoundary = 33,
    success = 34,
    // Codes added behind the success value.
    errFileTooLarge = 35,
    // Directives with a leading dot: conditional assembly, .error and .assert.
    errLabelledDirective = 36,
    errConditionWithoutValue = 37,
    errUnterminatedConditional = 38,
    errElseWithoutIf = 39,
    errElseifWithoutIf = 40,
    errEndifWithoutIf = 41,
    errElseAfterElse = 42,
    errConditionalsTooDeep = 43,
    errUserError = 44,        // .error: the message is the directive's text
    errAssertionFailed = 45,  // .assert: the message is the directive's text
    // Local labels.
    errLocalWithoutScope = 46,
    errTooManyLocals = 47,
    // Macros and repeats.
    errBadMacroDefinition = 48,
    errDuplicateMacro = 49,
    errMacroNameIsLabel = 50,
    errMacroInsideMacro = 51,
    errEndmWithoutMacro = 52,
    errUnterminatedMacro = 53,
    errMissingArgument = 54,      // the message names the parameter and the macro
    errExtraArgument = 55,        // the message names the macro
    errNoSuchParameter = 56,      // the message names it
    errExpandedLineTooLong = 57,
    errMacrosTooDeep = 58,
    errEndrWithoutRept = 59,
    errUnterminatedRept = 60,
    errRepeatCountWithoutValue = 61,
    errRepeatCountOutOfRange = 62,
    errRepeatsTooDeep = 63,
    errRepeatPastAddressSpace = 64,
    errPastAddressSpace = 65,
    errTooManyExpandedLines = 66,
    errBadArguments = 67,
    numberErrorCodes = 68,
};

// The warnings, rows of the same table behind the errors. "explain" gives
// them on standard error; none is ever returned as an error.
enum WarningCode : int16_t {
    warnBytesAcrossBankEnd = numberErrorCodes,
    warnNameLongerThanSignificant,
    warnWordTakenAsLabel,
    warnSymbolTableNearlyFull,
    warnUnnamedDebugLines,
    warnUnrecognisedOption,
    warnImageNotLoROM,
    warnBytesPastAddressSpace,
    warnImmediateWidth,
    numberDiagnosticCodes,
};

// What a row of the table is: an error that the pass goes on after, one
// that stops the pass at once, or a warning.
enum Severity : uint8_t { severityError, severityFatal, severityWarning };

// The severity of any code of the table; severityError for any other value.
Severity severityOf(int16_t code);

// "error" or "warning", as the diagnostics on standard error name it.
const char* severityName(int16_t code);

// The text of a warning (or an error) with each "{}" of its row replaced by
// the next of `fill`, in turn.
std::string diagnosticText(int16_t code, std::initializer_list<std::string> fill);

// The message that errUserError and errAssertionFailed print until the next
// call: the text of the source's .error or .assert line.
void setSourceErrorText(const std::string& text);

// The message that the errors about a macro's arguments and parameters
// print until the next call, naming what they are about; empty: the row's
// own text.
void setErrorDetail(const std::string& text);

// The message of a code other than success; null for any other value.
const char* errorMessage(int16_t code);

// True for the codes that stop the pass at once, false for every other value.
bool isSeriousError(int16_t code);
