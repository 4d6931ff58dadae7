#include "pass/pass.h"

#include <cstdio>
#include <new>

#include "core/errors.h"
#include "core/runstate.h"
#include "encode/encoder.h"
#include "explain/explain.h"
#include "line/evaluateline.h"
#include "line/mnemonics.h"
#include "line/pseudonames.h"
#include "output/debugfile.h"
#include "output/objectbuffer.h"
#include "output/reportfiles.h"
#include "pass/readahead.h"
#include "pseudo/pseudoops.h"
#include "source/includestack.h"
#include "source/scanner.h"
#include "symbols/symboltable.h"

namespace {

// What an evaluated line does: places its label, encodes or processes it,
// lists it; returns its error code. Inlined in both its callers: it runs
// for every line.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline ErrorCode placeLine(Scanner& scanner, const LineContext& context, LineRecord& r) {
    ErrorCode code;
    if (r.pseudoOpCode != pseudoNone) {
        code = processPseudoCode(scanner, context, r.pseudoOpCode, r.label, r.labelLength, r.isPublic, &r.dataSize);
        if (code == success) advancePC(r.dataSize);
        return code;
    }

    if (assemblyPass == 1 && r.labelLength != 0) {
        if (PC < 0) return errLabelBeforeOrg;
        code = addSymbol(r.label, r.labelLength, r.isPublic, PC);
        if (code != success) return code;
    }

    if (r.opCode < numberMnemonics) {
        if (PC < 0) return errCodeBeforeOrg;
        code = generateCode(r.opCode, r.addressingMode, r.operandValue, r.codeBytes, &r.codeLength);
        if (listingFilePtr) listInstruction(scanner.lineBuffer, r.codeBytes, r.codeLength, code == success);
        if (code == success) {
            if (assemblyPass == 2) putInstructionBytes(r.codeBytes, r.codeLength);
            advancePC(r.codeLength);
        }
        return code;
    }

    // Nothing but a label, a comment or white space.
    if (listingFilePtr) listPlainLine(scanner.lineBuffer, r.labelLength > 0);
    return success;
}

// The same, and for the debug file what the line placed and defined: the
// line's place is taken before it acts, since an include line enters its
// file as it does.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline ErrorCode actOnLine(Scanner& scanner, const LineContext& context, LineRecord& r) {
    if (!debugLinesNoted) return placeLine(scanner, context, r);
    const DebugPlace place = currentDebugPlace();
    const int32_t before = PC;
    ErrorCode code = placeLine(scanner, context, r);
    if (code == success) noteDebugLine(place, before, PC, r.pseudoOpCode, r.label, r.labelLength);
    return code;
}

// One line of the source, from its start; returns its error code. With
// "explain" (`explained` not null) the evaluation is kept there for the
// explanation, which follows the line from then on. One call of
// evaluateLine serves both: it is inlined here.
ErrorCode handleLine(Scanner& scanner, const LineContext& context, LineRecord* explained) {
    LineRecord r = evaluateLine(scanner, context);
    if (explained) {
        *explained = r;
        explainLine(scanner, *explained);
    }
    if (r.code != success) return r.code;
    return actOnLine(scanner, context, r);
}

// A line a read-ahead thread evaluated: its evaluation is taken as it is
// unless it found a fault; such a line is evaluated here again, in its place
// among the others. Only a pseudo-operation goes on reading the line.
ErrorCode handleEvaluatedLine(Scanner& scanner, const LineContext& context, EvaluatedLine& e) {
    if (e.record.code == success) {
        if (e.record.pseudoOpCode != pseudoNone) scanner.pointer = scanner.lineBuffer + e.scanned;
        return actOnLine(scanner, context, e.record);
    }
    scanner.pointer = scanner.lineBuffer;
    return handleLine(scanner, context, nullptr);
}

// The scanner's line before the first one is read: empty.
char noLine[scanSlack] = {};

}  // namespace

void advancePC(int32_t n) {
    uint32_t count = static_cast<uint32_t>(n);
    uint32_t banks = (count >> 15) & 0xFFFF;
    uint32_t rest = count & 0x7FFF;
    uint32_t pc = static_cast<uint32_t>(PC) + banks * 0x10000u + rest;
    if ((pc & 0xFFFF) < 0x8000) pc += 0x8000;
    PC = static_cast<int32_t>(pc);
}

bool pass(int16_t n) {
    PC = -1;
    assemblyPass = n;
    lineNumber = 1;
    resetIncludeStack();
    int16_t errorCount = 0;
    bool abort = false;
    std::printf("Pass %d\n", n);

    // What every line of this pass is read against; the read-ahead threads
    // get a copy of it, and their own scanners.
    const LineContext context{n, explainErrors, SymbolLookup{n}};
    Scanner scanner{noLine, noLine};
    LineRecord explainedRecord;  // the line's evaluation, for the explanation
    LineRecord* explained = explainErrors ? &explainedRecord : nullptr;
    bool readingAhead = startReadAhead(context);
    try {
        while (!abort) {
            EvaluatedLine* evaluated = nullptr;
            bool gotLine;
            if (readingAhead) {
                evaluated = nextEvaluatedLine();
                gotLine = evaluated != nullptr;
                if (gotLine) scanner.lineBuffer = evaluated->text;
            } else {
                gotLine = getNextLine(sourceFilePtr, scanner);
            }
            if (gotLine) {
                ErrorCode code = evaluated ? handleEvaluatedLine(scanner, context, *evaluated)
                                         : handleLine(scanner, context, explained);
                if (code != success) {
                    reportError(code);
                    if (explainErrors) explainError(code);
                    ++errorCount;
                    if (isSeriousError(code)) {
                        std::printf("Assembly aborted\n");
                        abort = true;
                    } else if (errorCount > 20) {
                        std::printf("Too many errors, assembly aborted\n");
                        abort = true;
                    }
                }
                if (evaluated && evaluated->waits && !abort) continueReadAhead();
            } else if (includeDepth() > 0) {
                popIncludeFile();
                if (readingAhead) continueReadAhead();
            } else {
                break;
            }
            ++lineNumber;
        }
    } catch (const std::bad_alloc&) {
        // The pass stops here as after an error that stops it: what it has
        // written so far stays, and the driver goes on as after any failed
        // pass. The message follows what was printed before it.
        std::fflush(stdout);
        const LinePlace place = currentLinePlace();
        const char* file = place.writtenName ? place.writtenName->c_str() : sourceFilename;
        std::fprintf(stderr, "quelm: out of memory in pass %d, at line %ld of %s\n", n,
                     static_cast<long>(place.line), file);
        ++errorCount;
    }

    if (readingAhead) stopReadAhead();
    if (explainErrors) explainPassEnd();
    unwindIncludeFiles();
    if (assemblyPass == 2) flushObjectBytes();
    return errorCount == 0;
}
