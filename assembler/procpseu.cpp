/*
 * Runs one pseudo-operation of the current line, in either pass. processPseudoCode places the
 * label, picks a handler by its code and then checks that nothing but a comment follows. The
 * handlers share the global scan position, the pass number, PC and workArea, where bytes are
 * gathered before they go out as object data. Pass 1 measures sizes and places labels; pass 2
 * writes the bytes and enters equ names, so the sizes reported in both passes have to agree.
 */
#include "procpseu.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "depend.h"
#include "diagnose.h"
#include "global.h"
#include "incstack.h"
#include "inputs.h"
#include "objbuf.h"
#include "padto.h"
#include "read.h"
#include "readexp.h"
#include "readpseu.h"
#include "readval.h"
#include "reports.h"
#include "reperror.h"
#include "symtable.h"

namespace {

// The handlers read their operands at pointer and leave it behind them.

int16_t processOrg() {
    // A negative PC means that no origin is set yet, so a second org is refused; processPseudoCode
    // uses the same test to turn away data before the first.
    if (PC >= 0) return errOrgAlreadyDefined;
    int32_t value;
    skipWhiteSpace();
    if (!getValue(&value)) return errIllegalOrg;
    if (value < 0) return errOrgNegative;
    // The low 16 bits must lie in the upper half of a 64 KB bank, and the bank must fit in 8 bits:
    // 0x018000 passes, 0x017FFF fails here, and 0x1008000 fails on the next line with bank 0x100.
    if ((value & 0xFFFF) < 0x8000) return errIllegalOrg;
    if ((value >> 16) > 0xFF) return errIllegalOrg;
    PC = value;
    orgAddress = value;
    return success;
}

// The label is the name being defined, so it is required. Pass 1 reads the expression for its
// faults and drops the value; the symbol is added in pass 2.
int16_t processEqu(char* label, int16_t labelLength, uint8_t isPublic) {
    if (labelLength <= 0) return errNoLabelForEqu;
    int32_t value;
    if (!getExpression(&value)) return errBadExpression;
    if (assemblyPass == 2) return addEquSymbol(label, labelLength, isPublic, value);
    if (explainErrors) explainEquDefinition(label, labelLength);
    return success;
}

// Reads a list of expressions of `width` bytes each (and, for bytes, strings)
// into workArea, checks their range in pass 2 and writes them out.
// Its expressions are read from where the white-space step before them stopped
// (never on a blank), and leave the scan position behind the white space that
// follows them: only a string needs a step of its own behind it.
int16_t processConstantData(int width, int32_t* dataSize) {
    // Indexed by width, so entry 0 is a filler. Each range joins the signed and the unsigned one:
    // a byte may be -128 to 255, and both -1 and 255 are stored as 0xFF.
    static const int32_t lowest[4] = {0, -128, -32768, -8388608};
    static const int32_t highest[4] = {0, 255, 65535, 16777215};
    int32_t count = 0;
    for (;;) {
        skipWhiteSpace();
        if (width == 1 && *pointer == '"') {
            char* quote = pointer;
            ++pointer;
            do {
                // A backslash makes the next character literal, so \" stores a quote and \n stores
                // the letter n. The end of the line is tested after this step, so that a backslash
                // standing last is reported as an unterminated string.
                if (*pointer == '\\') ++pointer;
                if (*pointer == '\0') return noteFault(errStringNotTerminated, faultAtPosition, quote);
                workArea[count++] = static_cast<uint8_t>(*pointer++);
            } while (*pointer != '"');
            ++pointer;
            skipWhiteSpace();
        } else {
            int32_t value;
            if (!getExpressionHere(&value)) return errBadConstantData;
            // Pass 1 needs the number of bytes only, so it neither checks the value nor stores it.
            if (assemblyPass == 2) {
                if (value < lowest[width] || value > highest[width])
                    return noteFaultValue(errConstantDataOutOfRange, faultDataOutOfRange, pointer, value,
                                          lowest[width], highest[width]);
                // Lowest byte first: 0x123456 with width 3 becomes 56 34 12, and -2 with width 2
                // becomes FE FF.
                for (int i = 0; i < width; ++i)
                    workArea[count + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
            }
            count += width;
        }
        if (*pointer != ',') break;
        ++pointer;
    }
    if (assemblyPass == 2) putObjectBytes(workArea, static_cast<size_t>(count));
    if (listingFilePtr) listConstantData(workArea, count);
    *dataSize = count;
    return success;
}

// Reads a file name between double quotes, taken literally.
int16_t readQuotedName(std::string& name) {
    skipWhiteSpace();
    if (*pointer != '"') return errBadString;
    char* quote = pointer;
    ++pointer;
    name.clear();
    do {
        // The scan has reached the end of the line here, so the fault is placed at the opening
        // quote instead.
        if (*pointer == '\0') return noteFault(errStringNotTerminated, faultAtPosition, quote);
        name += *pointer++;
    } while (*pointer != '"');
    ++pointer;
    return success;
}

int16_t processInclude() {
    std::string name;
    int16_t code = readQuotedName(name);
    if (code != success) return code;
    // Tested before the file is looked up and opened, so this return has nothing to close.
    if (includeStackFull()) return errIncludesTooDeep;
    std::string path = findIncludedFile(name, includingFile());
    SourceFile* file = openSourceFile(path.c_str());
    if (!file) return errFileNotFound;
    try {
        // Both passes open the file, but the dependency is recorded in pass 1 only, so that pass 2
        // does not add it again.
        if (assemblyPass == 1) addDependency(path);
        pushIncludeFile(file, name, path);
    } catch (const std::bad_alloc&) {
        closeSourceFile(file);  // not on the stack: nobody else closes it
        throw;
    }
    return success;
}

// The size is measured and reported in both passes, because the addresses behind the data depend
// on it. Pass 1 stops there; the contents are copied in pass 2.
int16_t processIncbin(int32_t* dataSize) {
    std::string name;
    int16_t code = readQuotedName(name);
    if (code != success) return code;
    std::string path = findIncludedFile(name, includingFile());
    int32_t size = measureInputFile(path);
    if (size < 0) return errFileNotFound;
    *dataSize = size;
    if (assemblyPass == 1) {
        addDependency(path);
        return success;
    }
    FILE* file = openInputFile(path);
    if (!file) return errFileNotFound;
    // Exactly `size` bytes are written; what the file no longer delivers is zero.
    int32_t remaining = size;
    while (remaining > 0) {
        // The file goes through workArea in blocks: one of workAreaSize + 10 bytes takes two
        // rounds, the second with 10 bytes.
        size_t block = remaining > workAreaSize ? static_cast<size_t>(workAreaSize) : static_cast<size_t>(remaining);
        size_t got = std::fread(workArea, 1, block, file);
        if (got < block) std::memset(workArea + got, 0, block - got);
        writeObjectBlock(workArea, block);
        remaining -= static_cast<int32_t>(block);
    }
    std::fclose(file);
    return success;
}

int16_t processPad() {
    skipWhiteSpace();
    // A pad without an operand hands -1 to padTo in place of a target address.
    if (*pointer == '\0' || *pointer == ';') return padTo(-1);
    int32_t target;
    if (!getValue(&target)) return errIllegalPad;
    return padTo(target);
}

}  // namespace

int16_t processPseudoCode(int16_t pseudoOpCode, char* label, int16_t labelLength, uint8_t isPublic,
                          int32_t* dataSize) {
    if (listingFilePtr && pseudoOpCode != pseudoInclude) listPseudoOperation();

    switch (pseudoOpCode) {
    case pseudoConstantBytes:
    case pseudoConstantLongs:
    case pseudoConstantWords:
    case pseudoIncbin:
    case pseudoPad:
        // Data and pad need an origin with or without a label; an include needs one only when it
        // carries a label, which the next case tests.
        if (PC < 0) return errCodeBeforeOrg;
        [[fallthrough]];
    case pseudoInclude:
        // The label is added before the handler runs, so it gets the address where the data or
        // padding begins, and it stays defined even if the handler then fails. An equ label does
        // not come this way, as its value is the expression and not PC.
        if (assemblyPass == 1 && labelLength > 0) {
            if (PC < 0) return errLabelBeforeOrg;
            int16_t code = addSymbol(label, labelLength, isPublic, PC);
            if (code != success) return code;
        }
        break;
    case pseudoOrg:
        if (labelLength > 0) return errLabelledOrg;
        break;
    default:
        break;
    }

    int16_t code;
    int32_t size = 0;
    switch (pseudoOpCode) {
    case pseudoConstantBytes: code = processConstantData(1, &size); break;
    case pseudoConstantWords: code = processConstantData(2, &size); break;
    case pseudoConstantLongs: code = processConstantData(3, &size); break;
    case pseudoIncbin: code = processIncbin(&size); break;
    case pseudoInclude: code = processInclude(); break;
    case pseudoOrg: code = processOrg(); break;
    case pseudoPad: code = processPad(); break;
    case pseudoEqu: code = processEqu(label, labelLength, isPublic); break;
    default: code = errUnrecognisableLine; break;
    }
    // A failed handler returns before the caller's size is touched.
    if (code != success) return code;
    *dataSize = pseudoOpCode <= pseudoIncbin ? size : 0;

    // The handler has already acted when the rest of the line is checked: in pass 2, the bytes of
    // a dc.b line are written before stray text behind them is refused.
    skipWhiteSpace();
    if (*pointer != '\0' && *pointer != ';') return errExpectedCommentOrNewline;
    return success;
}
