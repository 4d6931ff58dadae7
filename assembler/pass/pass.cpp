#include "pass/pass.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/lastresort.h"
#include "core/options.h"
#include "core/runstate.h"
#include "encode/encoder.h"
#include "explain/explain.h"
#include "line/evaluateline.h"
#include "line/mnemonics.h"
#include "line/pseudonames.h"
#include "output/debugfile.h"
#include "output/objectbuffer.h"
#include "output/reportfiles.h"
#include "pseudo/conditionals.h"
#include "pseudo/macros.h"
#include "pseudo/pseudoops.h"
#include "source/linesources.h"
#include "source/inputfiles.h"
#include "source/macrotable.h"
#include "source/reportline.h"
#include "source/scanner.h"
#include "symbols/symboltable.h"

namespace {

// With "explain" the context carries the fault note, and the definitions
// are explained as they are made.

// The line's label, in pass 1, at the program counter: before an
// instruction, on a line of its own and before the pseudo-operations whose
// row says so. The test whether there is one is made in the pass's loop;
// the entering is a call of its own, whose saving and restoring of
// registers every line would otherwise pay.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
ErrorCode enterLabel(const LineContext& context, SymbolTable& symbols, LineRecord& r) {
    if (run.PC < 0) return errLabelBeforeOrg;
    if (r.labelKind == labelLocal) {
        // In the scope of the ordinary label above it.
        if (context.scope->current.empty()) return errLocalWithoutScope;
        return symbols.addLocal(context.scope->current, r.label, r.labelLength, run.PC);
    }
    if (r.labelKind != labelOrdinary) return success;  // anonymous: placed once the line is done
    if (macrosDefined() && findMacro(r.label, static_cast<size_t>(r.labelLength))) return errMacroNameIsLabel;
    ErrorCode code = symbols.add(r.label, r.labelLength, r.isPublic, run.PC);
    if (code == success && context.faultNote) explainDefinition(static_cast<int16_t>(symbols.size() - 1));
    return code;
}
inline ErrorCode defineLabel(const LineContext& context, SymbolTable& symbols, LineRecord& r) {
    if (context.assemblyPass != 1 || r.labelLength == 0) return success;
    return enterLabel(context, symbols, r);
}

// The name an equ line gives a value: entered in pass 2, when its line is
// reached (pass 1 reads every name as 0); with "explain", pass 1 keeps its
// place for a reference that comes before it.
ErrorCode defineValueName(const LineContext& context, SymbolTable& symbols, LineRecord& r, const PseudoLine& line) {
    const int32_t value = line.value;
    if (context.assemblyPass == 1) {
        if (macrosDefined() && findMacro(r.label, static_cast<size_t>(r.labelLength))) return errMacroNameIsLabel;
        // Kept aside for the values that must be known where they stand.
        symbols.noteEquWhenRead(r.label, r.labelLength, line.knownWhenRead, line.valueWhenRead);
        if (context.faultNote) explainEquDefinition(r.label, r.labelLength);
        return success;
    }
    ErrorCode code = symbols.addEqu(r.label, r.labelLength, r.isPublic, value);
    if (code == success && context.faultNote) explainDefinition(static_cast<int16_t>(symbols.size() - 1));
    return code;
}

// A pseudo-operation, as its row says: the listing line, the org and the
// label it needs, its handler, then nothing but a comment.
ErrorCode actOnPseudoOperation(Scanner& scanner, const LineContext& context, SymbolTable& symbols, LineRecord& r) {
    const PseudoOperation& op = pseudoOperations[r.pseudoOpCode];
    if (run.listingFilePtr && op.listsItsLine) listPseudoOperation(scanner.lineBuffer);
    if (op.needsOrg && run.PC < 0) return errCodeBeforeOrg;
    if (op.label == labelRefused && r.labelLength > 0) return errLabelledOrg;
    // An equ name is a name: no local or anonymous label.
    if (op.label == labelIsTheName && r.labelLength > 0 && r.labelKind != labelOrdinary) return errIllegalLabel;
    // A directive keeps track of its blocks even with a label in front of it.
    const bool refusedLabel = op.label == labelNotOnDirective && r.labelLength > 0;
    ErrorCode code = op.label == labelAtProgramCounter ? defineLabel(context, symbols, r) : success;
    if (code != success) return code;
    PseudoLine line{r.label, r.labelLength, r.isPublic, 0, 0, false, 0};
    code = op.itemBytes ? processConstantData(scanner, context, op.itemBytes, line) : op.handler(scanner, context, line);
    if (refusedLabel) return errLabelledDirective;
    if (code != success) return code;
    if (op.label == labelIsTheName) {
        code = defineValueName(context, symbols, r, line);
        if (code != success) return code;
    }
    skipWhiteSpace(scanner);
    if (*scanner.pointer != '\0' && *scanner.pointer != ';') return errExpectedCommentOrNewline;
    r.dataSize = op.placesBytes ? line.dataSize : 0;
    advancePC(r.dataSize);
    return success;
}

// What an evaluated line does: places its label, encodes or processes it,
// lists it; returns its error code. Inlined: it runs for every line.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline ErrorCode placeLine(Scanner& scanner, const LineContext& context, SymbolTable& symbols, LineRecord& r) {
    ErrorCode code;
    if (r.pseudoOpCode != pseudoNone) return actOnPseudoOperation(scanner, context, symbols, r);

    code = defineLabel(context, symbols, r);
    if (code != success) return code;

    if (r.opCode < numberMnemonics) {
        if (run.PC < 0) return errCodeBeforeOrg;
        code = generateCode(context.assemblyPass, r.opCode, r.addressingMode, r.operandValue, r.codeBytes, &r.codeLength);
        if (run.listingFilePtr) listInstruction(scanner.lineBuffer, r.codeBytes, r.codeLength, code == success);
        if (code == success) {
            if (context.assemblyPass == 2) putInstructionBytes(r.codeBytes, r.codeLength);
            advancePC(r.codeLength);
        }
        return code;
    }

    // Nothing but a label, a comment or white space.
    if (run.listingFilePtr) listPlainLine(scanner.lineBuffer, r.labelLength > 0);
    return success;
}

// The same, and for the debug file what the line placed and defined: the
// line's place is taken before it acts, since an include line enters its
// file as it does. A call of its own, with a copy of placeLine of its own:
// the debug file is rare, and the pass's loop keeps one copy of placeLine
// and its registers for the lines without it.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
ErrorCode actOnNotedLine(Scanner& scanner, const LineContext& context, SymbolTable& symbols, LineRecord& r) {
    const DebugPlace place = currentDebugPlace();
    const int32_t before = run.PC;
    ErrorCode code = placeLine(scanner, context, symbols, r);
    if (code == success) {
        // What the line defines: an ordinary name, a local label by its name
        // in the table ("scope@name"), or nothing (an anonymous label).
        const int16_t length = r.labelKind == labelOrdinary || r.labelKind == labelLocal ? r.labelLength : 0;
        const std::string* scope = r.labelKind == labelLocal && context.scope ? &context.scope->current : nullptr;
        noteDebugLine(context.assemblyPass, place, before, run.PC, r.pseudoOpCode, r.label, length, scope);
    }
    return code;
}
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline ErrorCode actOnLine(Scanner& scanner, const LineContext& context, SymbolTable& symbols, LineRecord& r) {
    if (!debugLinesNoted()) return placeLine(scanner, context, symbols, r);
    return actOnNotedLine(scanner, context, symbols, r);
}

// After a line with an ordinary or an anonymous label, whether it
// assembled or not (pass 2 must count what pass 1 counted): the ordinary
// label opens the scope of the local labels below it; the anonymous one
// is placed (pass 1, at the line's first byte) and passed.
void finishLineLabel(const LineContext& context, SymbolTable& symbols, int32_t lineStart) {
    LabelScope& scope = *context.scope;
    if (scope.lineLabel) scope.current.assign(scope.lineLabel, static_cast<size_t>(scope.lineLabelLength));
    if (scope.lineAnonymous) {
        if (context.assemblyPass == 1) symbols.addAnonymous(scope.lineAnonymous, lineStart);
        ++(scope.lineAnonymous == '-' ? scope.backwardPassed : scope.forwardPassed);
    }
    scope.lineLabel = nullptr;
    scope.lineAnonymous = 0;
}

// One line of the source, from its start; returns its error code. With
// "explain" (`explained` not null) the evaluation is kept there for the
// explanation, which follows the line from then on. One call of
// evaluateLine serves both: it is inlined here, and this into the pass's
// loop, whose registers it then shares (as a call of its own it saved and
// restored them on every line).
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline ErrorCode handleLine(Scanner& scanner, const LineContext& context, SymbolTable& symbols, LineRecord* explained) {
    const int32_t lineStart = run.PC;
    LineRecord r = evaluateLine(scanner, context);
    if (explained) {
        *explained = r;
        explainLine(scanner, *explained, context);
    }
    ErrorCode code = r.code == success ? actOnLine(scanner, context, symbols, r) : r.code;
    // Only a line that read a label (or that the explanation read again)
    // can have noted one: the record, in registers, says so first.
    if ((r.labelLength > 0 || explained) && (context.scope->lineLabel || context.scope->lineAnonymous))
        finishLineLabel(context, symbols, lineStart);
    return code;
}

// A line that names a macro as its first word, or as its second behind a
// label: the macro, and where its name stands.
struct MacroCall {
    const std::shared_ptr<const BodyLines>* macro = nullptr;
    char* name = nullptr;  // the macro's name in the line
    char* nameEnd = nullptr;
    bool labelled = false;
};

bool endsWord(char c) { return isWhiteSpace(c) || c == '\0' || c == ';'; }

// Whether what follows a line's first word gives that word a value ("=",
// "equ"): the word is then a name being defined, not a call.
bool definesTheName(const char* afterWord) {
    const char* p = skipWhiteSpaceAt(const_cast<char*>(afterWord));
    if (*p == '=') return true;
    return toLower(p[0]) == 'e' && toLower(p[1]) == 'q' && toLower(p[2]) == 'u' && endsWord(p[3]);
}

// The call on the line at `line`, if there is one (the macro is null when
// there is none). Only asked once a macro is defined.
MacroCall findMacroCall(char* line) {
    MacroCall call;
    char* p = skipWhiteSpaceAt(line);
    char* word = p;
    if (inClass(*p, classNameStart)) {
        if (startsPublicPrefix(p)) {
            p += publicPrefixLength;
            if (!inClass(*p, classNameStart)) return call;
            p = skipNameCharacters(p);
        } else {
            char* end = skipNameCharacters(p);
            if (endsWord(*end) && !definesTheName(end) &&
                (call.macro = findMacro(word, static_cast<size_t>(end - word)))) {
                call.name = word;
                call.nameEnd = end;
                return call;
            }
            p = end;  // the name is a label's: scanned once
        }
        if (*p == ':') ++p;
    } else if (*p == '@' && inClass(p[1], classNameStart)) {
        p = skipNameCharacters(p + 1);
        if (*p == ':') ++p;
    } else if ((*p == '-' || *p == '+') && isWhiteSpace(p[1])) {
        ++p;
    } else {
        return call;
    }
    if (!isWhiteSpace(*p)) return call;
    p = skipWhiteSpaceAt(p);
    if (!inClass(*p, classNameStart)) return call;
    char* end = skipNameCharacters(p);
    if (!endsWord(*end) || !(call.macro = findMacro(p, static_cast<size_t>(end - p)))) return call;
    call.name = p;
    call.nameEnd = end;
    call.labelled = true;
    return call;
}

// What the pass keeps from line to line besides the run's state.
struct PassState {
    // The expansions of this pass so far: each has a scope of its own for
    // its local labels, named after the macro and its number. The number
    // is kept as the scope's ".N", counted up in place (a call writes no
    // number anew): it stands in expansionNumber from expansionStart to
    // the end.
    char expansionNumber[16];
    uint8_t expansionStart;
    void startExpansions() {
        expansionStart = sizeof expansionNumber - 2;
        expansionNumber[expansionStart] = '.';
        expansionNumber[expansionStart + 1] = '0';
    }
    void countExpansion() {
        char* d = expansionNumber + sizeof expansionNumber - 1;
        while (*d == '9') *d-- = '0';
        if (*d != '.') {
            ++*d;
            return;
        }
        *d = '1';
        d[-1] = '.';
        --expansionStart;
    }
    // The label in front of a macro call, as a line of its own: it stays in
    // place while the explanation may look at it.
    char labelLine[lineBufferSize + scanSlack] = {};
    Scanner labelScanner;
    // A call's arguments, kept from call to call: their strings keep their
    // room.
    std::vector<std::string> arguments;
};
PassState state;

// A line for the explanation that has no parts of its own (a line of a body
// being recorded, a call, a line that an expansion could not make).
void explainWholeLine(const Scanner& scanner, const LineContext& context, LineRecord* explained, int16_t wordAt) {
    LineRecord& r = *explained;
    r.labelLength = 0;
    r.isPublic = false;
    r.opCode = opCodeNoMnemonic;
    r.pseudoOpCode = pseudoNone;
    r.labelAt = r.operandAt = noPlace;
    r.wordAt = wordAt;
    r.code = success;
    explainLine(scanner, r, context);
}

// The label in front of a macro call, as a line that holds nothing else:
// defined the same way, by the pass's one call of handleLine (a second call
// would keep the line's evaluation from being inlined into the pass's
// loop), and listed with the call. It stays in place while the explanation
// may look at it. Null for a call without a label.
Scanner* labelLineOfCall(const Scanner& scanner, const MacroCall& call) {
    if (!call.labelled) return nullptr;
    char* const labelLine = state.labelLine;
    const size_t n = static_cast<size_t>(call.name - scanner.lineBuffer);
    std::memset(labelLine, 0, sizeof state.labelLine);
    std::memcpy(labelLine, scanner.lineBuffer, n);
    labelLine[n] = '\n';
    Scanner& labelScanner = state.labelScanner;
    labelScanner = Scanner{labelLine, labelLine};
    return &labelScanner;
}

// A macro call, once its label is defined: the call line in the listing,
// then its arguments checked and the expansion entered, in a scope of its
// own for local labels. Returns the line's error code.
ErrorCode handleMacroCall(Scanner& scanner, const LineContext& context, LineRecord* explained, const MacroCall& call) {
    if (explained) explainWholeLine(scanner, context, explained, static_cast<int16_t>(call.name - scanner.lineBuffer));
    scanner.pointer = call.name;  // where the explanation of an error of the call points
    if (run.listingFilePtr) listPlainLine(scanner.lineBuffer, run.PC >= 0);
    if (macroDepth() >= maxMacroDepth) return errMacrosTooDeep;
    const BodyLines& macro = **call.macro;
    std::vector<std::string>& arguments = state.arguments;
    if (!splitArguments(call.nameEnd, arguments)) return errBadArguments;
    for (size_t i = 0; i < macro.parameters.size(); ++i) {
        if (i < arguments.size() && !arguments[i].empty()) continue;
        setErrorDetail("missing argument '" + macro.parameters[i] + "' of macro '" + macro.name + "'");
        return errMissingArgument;
    }
    if (arguments.size() > macro.parameters.size()) {
        const size_t n = macro.parameters.size();
        setErrorDetail("macro '" + macro.name + "' takes " + std::to_string(n) + (n == 1 ? " argument, " : " arguments, ") +
                       "not " + std::to_string(arguments.size()));
        return errExtraArgument;
    }
    if (macro.lines.empty()) return success;
    // The expansion's scope, "name.N", in the string that held the
    // routine's scope, which the expansion keeps until its end.
    LabelScope& scope = *context.scope;
    state.countExpansion();
    if (debugLinesNoted()) {
        const DebugPlace place = currentDebugPlace();
        pushMacroExpansion(*call.macro, arguments, static_cast<long>(call.name - scanner.lineBuffer) + 1, scope.current);
        noteDebugCall(context.assemblyPass, place, call.labelled);
    } else {
        pushMacroExpansion(*call.macro, arguments, static_cast<long>(call.name - scanner.lineBuffer) + 1, scope.current);
    }
    scope.current.assign(macro.name)
        .append(state.expansionNumber + state.expansionStart, sizeof state.expansionNumber - state.expansionStart);
    return success;
}

// A line inside a block whose condition chose other lines: listed as
// skipped, not read.
ErrorCode skipLine(const Scanner& scanner) {
    if (run.listingFilePtr) listSkippedLine(scanner.lineBuffer);
    return success;
}

// Whether a skipped line is one of the conditional directives, which count
// even there.
bool isConditionalLine(const Scanner& scanner) {
    Scanner s = scanner;
    const PseudoOperation* op = pseudoOperationOf(getPseudoOpCode(s));
    return op && op->opensOrClosesBlock;
}

// The end of the file at include depth `depth`: every conditional block it
// opened and left open is an error, reported at the line that opened it and
// counted in `errorCount`, up to the error that stops the pass. Returns
// whether the pass stops.
bool reportBlocks(const std::vector<MisplacedBlock>& blocks, bool explain, int16_t& errorCount) {
    for (const MisplacedBlock& m : blocks) {
        const UnclosedBlock& b = m.block;
        reportErrorAt(b.inMainSource ? nullptr : &b.writtenName, b.line, m.code);
        if (explain) explainUnclosedBlock(b.path, b.line, b.text, b.column, m.code);
        if (++errorCount > 20) {
            std::printf("Too many errors, assembly aborted\n");
            return true;
        }
    }
    return false;
}
bool reportUnclosedBlocks(int16_t depth, bool explain, int16_t& errorCount) {
    std::vector<MisplacedBlock> blocks;
    for (UnclosedBlock& b : closeBlocksOfFile(depth)) blocks.push_back({std::move(b), errUnterminatedConditional});
    return reportBlocks(blocks, explain, errorCount);
}

// The directive of a line of a body being recorded, at the line's start or
// behind a label.
BodyDirective bodyDirectiveOf(const Scanner& scanner) {
    Scanner s{scanner.lineBuffer, scanner.lineBuffer};
    int16_t code = getPseudoOpCode(s);
    if (code == pseudoNone) {
        char* p = skipWhiteSpaceAt(scanner.lineBuffer);
        if (*p == '.' || *p == ';' || *p == '\0') return BodyDirective::none;
        while (*p != '\0' && !isWhiteSpace(*p) && *p != ';') ++p;
        s.pointer = p;
        code = getPseudoOpCode(s);
    }
    switch (code) {
    case pseudoMacro: return BodyDirective::macro;
    case pseudoEndm: return BodyDirective::endm;
    case pseudoRept: return BodyDirective::rept;
    case pseudoEndr: return BodyDirective::endr;
    case pseudoIf:
    case pseudoIfdef:
    case pseudoIfndef: return BodyDirective::opensConditional;
    case pseudoElse: return BodyDirective::elseBranch;
    case pseudoElseif: return BodyDirective::elseifBranch;
    case pseudoEndif: return BodyDirective::endif;
    default: return BodyDirective::none;
    }
}

// A line of a body being recorded: listed as a pseudo-operation's is, kept.
ErrorCode recordLine(Scanner& scanner) {
    if (run.listingFilePtr) listPseudoOperation(scanner.lineBuffer);
    return recordBodyLine(scanner, bodyDirectiveOf(scanner));
}

// A word that cannot name a macro, since a line that starts with it is
// read as what it is: a mnemonic, a pseudo-operation's word or "public"
// (any case).
bool isReservedWord(const char* name, size_t length) {
    if (length > 7) return false;
    char line[16 + scanSlack] = {};
    std::memcpy(line, name, length);
    line[length] = ' ';
    Scanner s{line, line};
    if (getOpCode(s) < numberMnemonics) return true;
    s.pointer = line;
    if (getPseudoOpCode(s) != pseudoNone) return true;
    return startsPublicPrefix(line);
}

// The error of a line that an expansion could not make (taken: the next
// line has none).
ErrorCode takeLineFault() {
    ErrorCode code = lineSourceFault();
    if (code == errNoSuchParameter) setErrorDetail("no such macro parameter '" + lineSourceFaultDetail() + "'");
    clearLineSourceFault();
    return code;
}


}  // namespace

void advancePC(int32_t n) {
    uint32_t count = static_cast<uint32_t>(n);
    uint32_t banks = (count >> 15) & 0xFFFF;
    uint32_t rest = count & 0x7FFF;
    uint32_t pc = static_cast<uint32_t>(run.PC) + banks * 0x10000u + rest;
    if ((pc & 0xFFFF) < 0x8000) pc += 0x8000;
    run.PC = static_cast<int32_t>(pc);
}

bool pass(int16_t n, SymbolTable& symbols, const Options& options) {
    run.PC = -1;
    run.orgAddress = -1;
    startLineSources(run.mainSourceFile, options.sourceFilename);
    startConditionals(n);
    startMacros(n, isReservedWord);
    state.startExpansions();
    int16_t errorCount = 0;
    bool abort = false;
    std::printf("Pass %d\n", n);

    // What every line of this pass is read against.
    FaultNote faultNote;  // with "explain": what the readers found wrong on the line
    LabelScope labelScope;  // the local and anonymous labels' place, from the pass's first line
    const LineContext context{n, options.explainErrors ? &faultNote : nullptr, &symbols, false, &labelScope};
    char noLine[scanSlack] = {};  // the scanner's line before the first one is read: empty
    Scanner scanner{noLine, noLine};
    LineRecord explainedRecord;  // the line's evaluation, for the explanation
    LineRecord* explained = options.explainErrors ? &explainedRecord : nullptr;
    MacroCall call;  // the line's macro call, once a macro is defined
    FILE* listing = nullptr;  // the listing, while the label of a call is defined without it
    try {
        while (!abort) {
            if (readNextLine(scanner)) {
                faultNote.present = false;
                labelScope.lineLabel = nullptr;  // an explanation may have read the line before again
                labelScope.lineAnonymous = 0;
                if (run.listingFilePtr) run.listingMark = inExpansion() ? '+' : ' ';
                ErrorCode code;
                bool whole = false;  // the line was not evaluated
                if (lineSourceFault() != success) {
                    code = takeLineFault();
                    whole = true;
                } else if (recordingBody()) {
                    code = recordLine(scanner);
                    whole = true;
                    if (reportBlocks(takeMisplacedBlocks(), options.explainErrors, errorCount)) break;
                } else if (skippingLines() && !isConditionalLine(scanner)) {
                    code = skipLine(scanner);
                } else {
                    Scanner* line = &scanner;  // what handleLine reads: the line, or the label of a call
                    bool calling = false;
                    if (macrosDefined()) {
                        call = findMacroCall(scanner.lineBuffer);
                        if (call.macro) {
                            calling = true;
                            line = labelLineOfCall(scanner, call);
                            listing = run.listingFilePtr;
                            run.listingFilePtr = nullptr;  // the label is listed with the call
                        }
                    }
                    code = line ? handleLine(*line, context, symbols, explained) : success;
                    if (calling) {
                        run.listingFilePtr = listing;
                        if (code == success) code = handleMacroCall(scanner, context, explained, call);
                    }
                }
                if (code != success) {
                    reportError(code);
                    if (whole && explained) explainWholeLine(scanner, context, explained, noPlace);
                    if (options.explainErrors) explainError(code, faultNote);
                    ++errorCount;
                    if (isSeriousError(code)) {
                        std::printf("Assembly aborted\n");
                        abort = true;
                    } else if (errorCount > 20) {
                        std::printf("Too many errors, assembly aborted\n");
                        abort = true;
                    }
                }
            } else {
                // The end of a source: what it left open is an error of its own.
                if (reportBlocks(endRecordingOfSource(sourceDepth()), options.explainErrors, errorCount)) break;
                if (reportUnclosedBlocks(sourceDepth(), options.explainErrors, errorCount)) break;
                if (sourceDepth() == 0) break;
                if (!nextRepetition()) {
                    if (popLineSource(&labelScope.current) && debugLinesNoted()) endDebugCall(n);
                    // The line read last was the source's: nothing may look at it now.
                    scanner = Scanner{noLine, noLine};
                    if (lineSourceFault() != success) {
                        // The repeats left cannot fit: reported at the line that ended the body.
                        const ErrorCode fault = takeLineFault();
                        reportError(fault);
                        if (options.explainErrors) {
                            explainWholeLine(scanner, context, explained, noPlace);
                            explainError(fault, faultNote);
                        }
                        ++errorCount;
                        std::printf("Assembly aborted\n");
                        break;
                    }
                }
            }
            advanceLine();
        }
    } catch (const std::bad_alloc&) {
        // The pass stops here as after an error that stops it: what it has
        // written so far stays, and the driver goes on as after any failed
        // pass. The message follows what was printed before it.
        std::fflush(stdout);
        const LinePlace place = currentLinePlace();
        const char* file = place.writtenName ? place.writtenName->c_str() : options.sourceFilename;
        std::fprintf(stderr, "quelm: out of memory in pass %d, at line %ld of %s\n", n,
                     static_cast<long>(place.line), file);
        ++errorCount;
        renewMemoryReserve();
    } catch (const InputChanged&) {
        // A file read before has changed: the pass stops here, and the
        // driver names the file.
        ++errorCount;
    }

    if (options.explainErrors) explainPassEnd(n);
    unwindLineSources();
    if (n == 2) flushObjectBytes();
    return errorCount == 0;
}
