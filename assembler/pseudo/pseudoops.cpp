#include "pseudo/pseudoops.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "core/errors.h"
#include "core/runstate.h"
#include "encode/encoder.h"
#include "line/constant.h"
#include "line/expression.h"
#include "line/faultnote.h"
#include "line/linecontext.h"
#include "output/dependencies.h"
#include "output/objectbuffer.h"
#include "output/reportfiles.h"
#include "pseudo/conditionals.h"
#include "pseudo/macros.h"
#include "pseudo/padding.h"
#include "pseudo/quotedtext.h"
#include "source/linesources.h"
#include "source/inputfiles.h"
#include "source/scanner.h"
#include "symbols/symboltable.h"

namespace {

// The handlers read their operands at the scanner's pointer and leave it behind them.

// The address of org and pad: a constant alone, as it always was, or an
// expression whose value is known where it stands (both passes give it the
// same value). False when there is neither.
bool getAddressWhenRead(Scanner& scanner, const LineContext& context, int32_t* value) {
    skipWhiteSpace(scanner);
    char* start = scanner.pointer;
    if (getValue(scanner, value)) {
        char* end = skipWhiteSpaceAt(scanner.pointer);
        if (*end == '\0' || *end == ';') return true;
    }
    scanner.pointer = start;
    // -1 is pad's word for the next bank: no expression gives it.
    return getExpressionWhenRead(scanner, context, value) && *value >= 0;
}

ErrorCode processOrg(Scanner& scanner, const LineContext& context, PseudoLine&) {
    if (run.PC >= 0) return errOrgAlreadyDefined;
    int32_t value;
    if (!getAddressWhenRead(scanner, context, &value)) return errIllegalOrg;
    if (value < 0) return errOrgNegative;
    if ((value & 0xFFFF) < 0x8000) return errIllegalOrg;
    if ((value >> 16) > 0xFF) return errIllegalOrg;
    run.PC = value;
    run.orgAddress = value;
    return success;
}

// The value of the equ name; the pass enters the name.
ErrorCode processEqu(Scanner& scanner, const LineContext& context, PseudoLine& line) {
    if (line.labelLength <= 0) return errNoLabelForEqu;
    skipWhiteSpace(scanner);
    char* start = scanner.pointer;
    if (!getExpressionHere(scanner, context, &line.value)) return errBadExpression;
    if (context.assemblyPass == 1) {
        // Its value where it stands, for the conditions, org and pad below it.
        Scanner again{scanner.lineBuffer, start};
        LineContext quiet = context;  // the line has no fault: nothing to note
        quiet.faultNote = nullptr;
        line.knownWhenRead = getExpressionWhenRead(again, quiet, &line.valueWhenRead);
    }
    return success;
}

// Reads a file name between double quotes, taken literally.
ErrorCode readQuotedName(Scanner& scanner, const LineContext& context, std::string& name) {
    skipWhiteSpace(scanner);
    if (*scanner.pointer != '"') return errBadString;
    char* quote = scanner.pointer;
    name.clear();
    QuotedEnd end = readQuoted(quote, quotedFileName, [&](char c) { name += c; });
    scanner.pointer = quote + (end.at - quote);
    if (!end.closed) return noteFault(context, errStringNotTerminated, faultAtPosition, quote);
    return success;
}

ErrorCode processInclude(Scanner& scanner, const LineContext& context, PseudoLine&) {
    std::string name;
    ErrorCode code = readQuotedName(scanner, context, name);
    if (code != success) return code;
    if (includeStackFull()) return errIncludesTooDeep;
    std::string path = findIncludedFile(name, includingFile());
    SourceFile* file = openSourceFile(path.c_str());
    if (!file) return errFileNotFound;
    try {
        if (context.assemblyPass == 1) addDependency(path);
        pushIncludeFile(file, name, path);
    } catch (const std::bad_alloc&) {
        closeSourceFile(file);  // not on the stack: nobody else closes it
        throw;
    }
    return success;
}

ErrorCode processIncbin(Scanner& scanner, const LineContext& context, PseudoLine& line) {
    std::string name;
    ErrorCode code = readQuotedName(scanner, context, name);
    if (code != success) return code;
    std::string path = findIncludedFile(name, includingFile());
    int64_t size = measureInputFile(path);
    if (size < 0) return errFileNotFound;
    if (size > roomToEndOfAddressSpace(run.PC)) return errFileTooLarge;
    line.dataSize = static_cast<int32_t>(size);
    if (context.assemblyPass == 1) {
        addDependency(path);
        return success;
    }
    FILE* file = openInputFile(path);
    if (!file) return errFileNotFound;
    // Exactly `size` bytes are written; what the file no longer delivers is zero.
    int32_t remaining = line.dataSize;
    while (remaining > 0) {
        size_t block = remaining > workAreaSize ? static_cast<size_t>(workAreaSize) : static_cast<size_t>(remaining);
        size_t got = std::fread(objectBuffer.workArea, 1, block, file);
        if (got < block) std::memset(objectBuffer.workArea + got, 0, block - got);
        writeObjectBlock(objectBuffer.workArea, block);
        remaining -= static_cast<int32_t>(block);
    }
    std::fclose(file);
    return success;
}

ErrorCode processPad(Scanner& scanner, const LineContext& context, PseudoLine&) {
    skipWhiteSpace(scanner);
    if (*scanner.pointer == '\0' || *scanner.pointer == ';') return padTo(context.assemblyPass, -1);
    int32_t target;
    if (!getAddressWhenRead(scanner, context, &target)) return errIllegalPad;
    return padTo(context.assemblyPass, target);
}

// .a8, .a16, .i8, .i16 say what the code below runs with; only the
// explanation reads them (it warns where an immediate disagrees).
ErrorCode processWidth(Scanner&, const LineContext&, PseudoLine&) { return success; }

// The directives of CONDITIONALS and MACROS, which have no label and place nothing.
template <ErrorCode (*directive)(Scanner&, const LineContext&)>
ErrorCode processDirective(Scanner& scanner, const LineContext& context, PseudoLine&) {
    return directive(scanner, context);
}

}  // namespace

// In code order. Only string literals and function addresses: the table is
// known when the program is compiled, and so is the name look-up's index
// (PSEUDONAMES) built from it below.
constexpr PseudoOperation pseudoOperations[pseudoNone] = {
//   code                 name       org    label                  listed placed file   block  item  handler
    {pseudoConstantBytes, "dc.b",    true,  labelAtProgramCounter, true,  true,  false, false,  1,    nullptr},
    {pseudoConstantLongs, "dc.l",    true,  labelAtProgramCounter, true,  true,  false, false,  3,    nullptr},
    {pseudoConstantWords, "dc.w",    true,  labelAtProgramCounter, true,  true,  false, false,  2,    nullptr},
    {pseudoIncbin,        "incbin",  true,  labelAtProgramCounter, true,  true,  true,  false,  0,    processIncbin},
    {pseudoInclude,       "include", false, labelAtProgramCounter, false, false, true,  false,  0,    processInclude},
    {pseudoOrg,           "org",     false, labelRefused,          true,  false, false, false,  0,    processOrg},
    {pseudoPad,           "pad",     true,  labelAtProgramCounter, true,  false, false, false,  0,    processPad},
    {pseudoEqu,           "equ",     false, labelIsTheName,        true,  false, false, false,  0,    processEqu},
    {pseudoIf,            ".if",     false, labelNotOnDirective,   true,  false, false, true,   0,    processDirective<processIf>},
    {pseudoElseif,        ".elseif", false, labelNotOnDirective,   true,  false, false, true,   0,    processDirective<processElseif>},
    {pseudoElse,          ".else",   false, labelNotOnDirective,   true,  false, false, true,   0,    processDirective<processElse>},
    {pseudoEndif,         ".endif",  false, labelNotOnDirective,   true,  false, false, true,   0,    processDirective<processEndif>},
    {pseudoIfdef,         ".ifdef",  false, labelNotOnDirective,   true,  false, false, true,   0,    processDirective<processIfdef>},
    {pseudoIfndef,        ".ifndef", false, labelNotOnDirective,   true,  false, false, true,   0,    processDirective<processIfndef>},
    {pseudoError,         ".error",  false, labelNotOnDirective,   true,  false, false, false,  0,    processDirective<processError>},
    {pseudoAssert,        ".assert", false, labelNotOnDirective,   true,  false, false, false,  0,    processDirective<processAssert>},
    {pseudoAccumulator8,  ".a8",     false, labelNotOnDirective,   true,  false, false, false,  0,    processWidth},
    {pseudoAccumulator16, ".a16",    false, labelNotOnDirective,   true,  false, false, false,  0,    processWidth},
    {pseudoIndex8,        ".i8",     false, labelNotOnDirective,   true,  false, false, false,  0,    processWidth},
    {pseudoIndex16,       ".i16",    false, labelNotOnDirective,   true,  false, false, false,  0,    processWidth},
    {pseudoMacro,         ".macro",  false, labelNotOnDirective,   true,  false, false, false,  0,    processDirective<processMacro>},
    {pseudoEndm,          ".endm",   false, labelNotOnDirective,   true,  false, false, false,  0,    processDirective<processEndm>},
    {pseudoRept,          ".rept",   false, labelNotOnDirective,   true,  false, false, false,  0,    processDirective<processRept>},
    {pseudoEndr,          ".endr",   false, labelNotOnDirective,   true,  false, false, false,  0,    processDirective<processEndr>},
};

constexpr PseudoNameIndex pseudoNameIndex{pseudoOperations};

// The most bytes a line's items make, and one item's four bytes behind
// them: a string's character is one byte, every other item has a character
// and a comma for its three bytes at the most.
constexpr size_t maxLineData = 2 * lineBufferSize + 4;
static_assert(maxLineData <= workAreaSize && maxLineData <= objectBufferSize, "a line's data fits");

// Its expressions are read from where the white-space step before them stopped
// (never on a blank), and leave the scan position behind the white space that
// follows them: only a string needs a step of its own behind it. The scan
// position stays in a local from item to item (the bytes stored between
// could change the scanner as far as the compiler knows) and goes back to
// the scanner where the list ends.
ErrorCode processConstantData(Scanner& scanner, const LineContext& context, int itemBytes, PseudoLine& line) {
    const int32_t lowest = lowestValueOf[itemBytes];
    const int32_t highest = highestValueOf[itemBytes];
    // Pass 2 makes the bytes where the object file's bytes are gathered.
    uint8_t* const data = context.assemblyPass == 2 ? objectRoom(maxLineData) : objectBuffer.workArea;
    int32_t count = 0;
    char* p = scanner.pointer;
    for (;;) {
        p = skipWhiteSpaceAt(p);
        if (*p == '"' && itemBytes == 1) {
            char* quote = p;
            QuotedEnd end = readQuoted(quote, quotedString, [&](char c) { data[count++] = static_cast<uint8_t>(c); });
            p = quote + (end.at - quote);
            if (!end.closed) {
                scanner.pointer = p;
                return noteFault(context, errStringNotTerminated, faultAtPosition, quote);
            }
            p = skipWhiteSpaceAt(p);
        } else {
            int32_t value;
            const ExpressionRead read = getExpressionAt(p, context, &value);
            p = read.end;
            if (!read.found) {
                scanner.pointer = p;
                return errBadConstantData;
            }
            if (context.assemblyPass == 2) {
                if (value < lowest || value > highest) {
                    scanner.pointer = p;
                    return noteFaultValue(context, errConstantDataOutOfRange, faultDataOutOfRange, p, value, lowest,
                                          highest);
                }
                // Four bytes, low first, whatever the width, of which the
                // count keeps the item's: no loop of `itemBytes` steps.
                const uint32_t v = static_cast<uint32_t>(value);
                data[count] = static_cast<uint8_t>(v);
                data[count + 1] = static_cast<uint8_t>(v >> 8);
                data[count + 2] = static_cast<uint8_t>(v >> 16);
                data[count + 3] = static_cast<uint8_t>(v >> 24);
            }
            count += itemBytes;
        }
        if (*p != ',') break;
        ++p;
    }
    scanner.pointer = p;
    if (context.assemblyPass == 2) keepObjectBytes(static_cast<size_t>(count));
    if (run.listingFilePtr) listConstantData(data, count);
    line.dataSize = count;
    return success;
}

