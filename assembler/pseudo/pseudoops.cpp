#include "pseudo/pseudoops.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "core/errors.h"
#include "core/runstate.h"
#include "encode/encoder.h"
#include "explain/explain.h"
#include "line/constant.h"
#include "line/expression.h"
#include "line/linecontext.h"
#include "line/pseudonames.h"
#include "output/dependencies.h"
#include "output/objectbuffer.h"
#include "output/reportfiles.h"
#include "pseudo/padding.h"
#include "source/includestack.h"
#include "source/inputfiles.h"
#include "source/scanner.h"
#include "symbols/symboltable.h"

namespace {

// The handlers read their operands at the scanner's pointer and leave it behind them.

ErrorCode processOrg(Scanner& scanner) {
    if (PC >= 0) return errOrgAlreadyDefined;
    int32_t value;
    skipWhiteSpace(scanner);
    if (!getValue(scanner, &value)) return errIllegalOrg;
    if (value < 0) return errOrgNegative;
    if ((value & 0xFFFF) < 0x8000) return errIllegalOrg;
    if ((value >> 16) > 0xFF) return errIllegalOrg;
    PC = value;
    orgAddress = value;
    return success;
}

ErrorCode processEqu(Scanner& scanner, const LineContext& context, char* label, int16_t labelLength, bool isPublic) {
    if (labelLength <= 0) return errNoLabelForEqu;
    int32_t value;
    if (!getExpression(scanner, context, &value)) return errBadExpression;
    if (context.assemblyPass == 2) {
        ErrorCode code = addEquSymbol(label, labelLength, isPublic, value);
        if (code == success && explainErrors) explainDefinition(static_cast<int16_t>(numberSymbols - 1));
        return code;
    }
    if (explainErrors) explainEquDefinition(label, labelLength);
    return success;
}

// Reads a list of expressions of `width` bytes each (and, for bytes, strings)
// into workArea, checks their range in pass 2 and writes them out.
// Its expressions are read from where the white-space step before them stopped
// (never on a blank), and leave the scan position behind the white space that
// follows them: only a string needs a step of its own behind it.
ErrorCode processConstantData(Scanner& scanner, const LineContext& context, int width, int32_t* dataSize) {
    int32_t count = 0;
    for (;;) {
        skipWhiteSpace(scanner);
        if (width == 1 && *scanner.pointer == '"') {
            char* quote = scanner.pointer;
            ++scanner.pointer;
            do {
                if (*scanner.pointer == '\\') ++scanner.pointer;
                if (*scanner.pointer == '\0') return noteFault(context, errStringNotTerminated, faultAtPosition, quote);
                workArea[count++] = static_cast<uint8_t>(*scanner.pointer++);
            } while (*scanner.pointer != '"');
            ++scanner.pointer;
            skipWhiteSpace(scanner);
        } else {
            int32_t value;
            if (!getExpressionHere(scanner, context, &value)) return errBadConstantData;
            if (assemblyPass == 2) {
                if (value < lowestValueOf[width] || value > highestValueOf[width])
                    return noteFaultValue(context, errConstantDataOutOfRange, faultDataOutOfRange, scanner.pointer,
                                          value, lowestValueOf[width], highestValueOf[width]);
                for (int i = 0; i < width; ++i)
                    workArea[count + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
            }
            count += width;
        }
        if (*scanner.pointer != ',') break;
        ++scanner.pointer;
    }
    if (assemblyPass == 2) putObjectBytes(workArea, static_cast<size_t>(count));
    if (listingFilePtr) listConstantData(workArea, count);
    *dataSize = count;
    return success;
}

// Reads a file name between double quotes, taken literally.
ErrorCode readQuotedName(Scanner& scanner, const LineContext& context, std::string& name) {
    skipWhiteSpace(scanner);
    if (*scanner.pointer != '"') return errBadString;
    char* quote = scanner.pointer;
    ++scanner.pointer;
    name.clear();
    do {
        if (*scanner.pointer == '\0') return noteFault(context, errStringNotTerminated, faultAtPosition, quote);
        name += *scanner.pointer++;
    } while (*scanner.pointer != '"');
    ++scanner.pointer;
    return success;
}

ErrorCode processInclude(Scanner& scanner, const LineContext& context) {
    std::string name;
    ErrorCode code = readQuotedName(scanner, context, name);
    if (code != success) return code;
    if (includeStackFull()) return errIncludesTooDeep;
    std::string path = findIncludedFile(name, includingFile());
    SourceFile* file = openSourceFile(path.c_str());
    if (!file) return errFileNotFound;
    try {
        if (assemblyPass == 1) addDependency(path);
        pushIncludeFile(file, name, path);
    } catch (const std::bad_alloc&) {
        closeSourceFile(file);  // not on the stack: nobody else closes it
        throw;
    }
    return success;
}

// The bytes the image has room for from PC (after an org) to the end of
// bank $FF, the last bank of the address space.
int64_t roomToEndOfImage() {
    const uint32_t bank = static_cast<uint32_t>(PC) >> 16, offset = static_cast<uint32_t>(PC) & 0xFFFF;
    if (bank > 0xFF || offset < 0x8000) return 0;
    return static_cast<int64_t>(0xFF - bank) * 0x8000 + (0x10000 - offset);
}

ErrorCode processIncbin(Scanner& scanner, const LineContext& context, int32_t* dataSize) {
    std::string name;
    ErrorCode code = readQuotedName(scanner, context, name);
    if (code != success) return code;
    std::string path = findIncludedFile(name, includingFile());
    int64_t size = measureInputFile(path);
    if (size < 0) return errFileNotFound;
    if (size > roomToEndOfImage()) return errFileTooLarge;
    *dataSize = static_cast<int32_t>(size);
    if (assemblyPass == 1) {
        addDependency(path);
        return success;
    }
    FILE* file = openInputFile(path);
    if (!file) return errFileNotFound;
    // Exactly `size` bytes are written; what the file no longer delivers is zero.
    int32_t remaining = *dataSize;
    while (remaining > 0) {
        size_t block = remaining > workAreaSize ? static_cast<size_t>(workAreaSize) : static_cast<size_t>(remaining);
        size_t got = std::fread(workArea, 1, block, file);
        if (got < block) std::memset(workArea + got, 0, block - got);
        writeObjectBlock(workArea, block);
        remaining -= static_cast<int32_t>(block);
    }
    std::fclose(file);
    return success;
}

ErrorCode processPad(Scanner& scanner) {
    skipWhiteSpace(scanner);
    if (*scanner.pointer == '\0' || *scanner.pointer == ';') return padTo(-1);
    int32_t target;
    if (!getValue(scanner, &target)) return errIllegalPad;
    return padTo(target);
}

}  // namespace

ErrorCode processPseudoCode(Scanner& scanner, const LineContext& context, int16_t pseudoOpCode, char* label, int16_t labelLength, bool isPublic,
                          int32_t* dataSize) {
    if (listingFilePtr && pseudoOpCode != pseudoInclude) listPseudoOperation(scanner.lineBuffer);

    switch (pseudoOpCode) {
    case pseudoConstantBytes:
    case pseudoConstantLongs:
    case pseudoConstantWords:
    case pseudoIncbin:
    case pseudoPad:
        if (PC < 0) return errCodeBeforeOrg;
        [[fallthrough]];
    case pseudoInclude:
        if (assemblyPass == 1 && labelLength > 0) {
            if (PC < 0) return errLabelBeforeOrg;
            ErrorCode code = addSymbol(label, labelLength, isPublic, PC);
            if (code != success) return code;
            if (explainErrors) explainDefinition(static_cast<int16_t>(numberSymbols - 1));
        }
        break;
    case pseudoOrg:
        if (labelLength > 0) return errLabelledOrg;
        break;
    default:
        break;
    }

    ErrorCode code;
    int32_t size = 0;
    switch (pseudoOpCode) {
    case pseudoConstantBytes: code = processConstantData(scanner, context, 1, &size); break;
    case pseudoConstantWords: code = processConstantData(scanner, context, 2, &size); break;
    case pseudoConstantLongs: code = processConstantData(scanner, context, 3, &size); break;
    case pseudoIncbin: code = processIncbin(scanner, context, &size); break;
    case pseudoInclude: code = processInclude(scanner, context); break;
    case pseudoOrg: code = processOrg(scanner); break;
    case pseudoPad: code = processPad(scanner); break;
    case pseudoEqu: code = processEqu(scanner, context, label, labelLength, isPublic); break;
    default: code = errUnrecognisableLine; break;
    }
    if (code != success) return code;
    *dataSize = pseudoOpCode <= pseudoIncbin ? size : 0;

    skipWhiteSpace(scanner);
    if (*scanner.pointer != '\0' && *scanner.pointer != ';') return errExpectedCommentOrNewline;
    return success;
}
