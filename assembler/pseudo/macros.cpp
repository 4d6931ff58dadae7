/*
 * Collects the lines of macro and repeat bodies, then defines the macro or enters the repeat as a
 * source of lines. processMacro or processRept starts a recording, recordBodyLine takes the lines
 * that follow, and the matching end directive hands the body over through endRecording. One shared
 * state holds the recording, so a single body is recorded at a time. startMacros has to run before
 * each pass: macros are defined afresh in both, while repeat counts are worked out in pass 1 and
 * taken in the same order in pass 2.
 */
#include "pseudo/macros.h"

#include <cstring>
#include <memory>
#include <string>

#include "line/expression.h"
#include "line/faultnote.h"
#include "line/linecontext.h"
#include "source/linesources.h"
#include "source/macrotable.h"
#include "source/scanner.h"
#include "symbols/symboltable.h"

namespace {

// The body being recorded and the line that opened it.
struct Recording {
    bool isMacro = false;
    bool keep = false;      // the definition was sound: the body is used at its end
    int16_t depth = 0;      // the source that opened it
    int32_t nested = 0;     // repeats opened inside a repeat's body and not yet ended
    int32_t count = 0;      // a repeat's
    UnclosedBlock opened;
    // Used as a stack: an .endif in the body removes the last entry, and what is left at the end
    // of the macro was never closed.
    std::vector<UnclosedBlock> conditionals;  // .if blocks open in a macro's body
    std::shared_ptr<BodyLines> body;
};

struct MacroState {
    Recording recording;
    // Blocks that macro bodies left open, kept until takeMisplacedBlocks collects them.
    std::vector<MisplacedBlock> misplaced;
    std::vector<int32_t> counts;  // pass 1's repeat counts, in order
    size_t nextCount = 0;
    int16_t assemblyPass = 1;
    ReservedWordTest isReservedWord = nullptr;
    bool recordingBody = false;  // recordingBody()
};
MacroState state;

// Copies the place into strings of its own, so it can be reported long after the line buffer has
// moved on. The column counts from 1: a directive behind two blanks is at column 3.
UnclosedBlock placeOfLine(const Scanner& scanner) {
    UnclosedBlock b;
    LinePlace place = currentLinePlace();
    b.inMainSource = place.writtenName == nullptr;
    if (place.writtenName) b.writtenName = *place.writtenName;
    b.path = place.path;
    b.line = place.line;
    b.text.assign(scanner.lineBuffer, std::strcspn(scanner.lineBuffer, "\n"));
    b.column = static_cast<long>(skipWhiteSpaceAt(scanner.lineBuffer) - scanner.lineBuffer) + 1;
    return b;
}

// The fresh Recording has keep false, and it becomes true only when the opening line proves sound.
// Until then the body is still collected, but endRecording will drop it.
void startRecording(const Scanner& scanner, bool isMacro) {
    Recording& r = state.recording;
    r = Recording();
    r.isMacro = isMacro;
    r.depth = sourceDepth();
    r.opened = placeOfLine(scanner);
    r.body = std::make_shared<BodyLines>();
    LinePlace place = currentLinePlace();
    r.body->inMainSource = place.writtenName == nullptr;
    if (place.writtenName) r.body->writtenName = *place.writtenName;
    r.body->path = place.path;
    state.recordingBody = true;
}

// The end of the body: a sound macro is defined, a sound repeat entered.
ErrorCode endRecording() {
    Recording& r = state.recording;
    state.recordingBody = false;
    // Nothing is reported here: either the fault was returned when it was found, or pass 2 took a
    // count of 0.
    if (!r.keep) return success;
    if (r.isMacro) {
        if (!r.conditionals.empty()) {
            // The body would leave its .if blocks open in every expansion:
            // the macro is defined without lines, so that its calls add no
            // errors of their own.
            for (UnclosedBlock& b : r.conditionals) state.misplaced.push_back({std::move(b), errUnterminatedConditional});
            r.body->lines.clear();
            r.body->lineNumbers.clear();
        }
        defineMacro(std::move(r.body));
        return success;
    }
    // A count of 0 is valid and enters nothing. An empty body is left out too, as there are no
    // lines to repeat.
    if (r.count > 0 && !r.body->lines.empty()) pushRepetition(std::move(r.body), r.count, r.opened.line, r.opened.column);
    return success;
}

bool isNameAt(const char* p) { return inClass(*p, classNameStart); }
const char* nameEndAt(const char* p) {
    while (isNameCharacter(*p)) ++p;
    return p;
}

}  // namespace

bool recordingBody() { return state.recordingBody; }

// Clearing the macros lets pass 2 define them again; otherwise processMacro would find each one as
// a duplicate. The counts survive into pass 2, where reading restarts from the first.
void startMacros(int16_t assemblyPass, ReservedWordTest isReservedWord) {
    state.isReservedWord = isReservedWord;
    state.recording = Recording();
    state.misplaced.clear();
    state.assemblyPass = assemblyPass;
    if (assemblyPass == 1) state.counts.clear();
    state.nextCount = 0;
    state.recordingBody = false;
    clearMacros();
}

// Takes one line of the body and returns the fault it causes, if there is one. In a macro, the
// first endm ends the recording, since macros do not nest. In a repeat, only rept and endr matter;
// other directives are stored like plain lines and take effect when the body is read. The line
// that ends the body is not stored.
ErrorCode recordBodyLine(const Scanner& scanner, BodyDirective directive) {
    Recording& r = state.recording;
    ErrorCode code = success;
    if (r.isMacro) {
        switch (directive) {
        case BodyDirective::endm: return endRecording();
        case BodyDirective::macro: code = errMacroInsideMacro; break;
        case BodyDirective::opensConditional: r.conditionals.push_back(placeOfLine(scanner)); break;
        case BodyDirective::endif:
            if (r.conditionals.empty()) code = errEndifWithoutIf;
            else r.conditionals.pop_back();
            break;
        case BodyDirective::elseBranch:
            if (r.conditionals.empty()) code = errElseWithoutIf;
            break;
        case BodyDirective::elseifBranch:
            if (r.conditionals.empty()) code = errElseifWithoutIf;
            break;
        default: break;
        }
        // The faulty line is still stored and the recording goes on to its endm, but the macro
        // will not be defined.
        if (code != success) r.keep = false;
    } else if (directive == BodyDirective::endr) {
        // For rept, rept, endr, endr, the inner rept raises nested to 1, the first endr lowers it
        // to 0 and is stored, and the second ends the recording.
        if (r.nested == 0) return endRecording();
        --r.nested;
    } else if (directive == BodyDirective::rept) {
        // The body is read again for every level it opens: a limit keeps
        // that from growing without end.
        if (r.nested + 1 + repetitionDepth() >= maxRepeatDepth) {
            r.keep = false;
            state.recordingBody = false;
            return errRepeatsTooDeep;
        }
        ++r.nested;
    }
    // Both lists grow together, so that entry i of lineNumbers belongs to entry i of lines.
    r.body->lines.emplace_back(scanner.lineBuffer);
    r.body->lineNumbers.push_back(currentLineNumber());
    return code;
}

std::vector<MisplacedBlock> takeMisplacedBlocks() {
    std::vector<MisplacedBlock> blocks = std::move(state.misplaced);
    // A vector that was moved from has no guaranteed contents, so it is emptied explicitly.
    state.misplaced.clear();
    return blocks;
}

// Gives up a body whose source ended before its end directive. The depth must match, so the end of
// another source leaves the recording alone. The result holds one block at most.
std::vector<MisplacedBlock> endRecordingOfSource(int16_t depth) {
    std::vector<MisplacedBlock> blocks;
    if (!state.recordingBody || state.recording.depth != depth) return blocks;
    state.recordingBody = false;
    blocks.push_back({std::move(state.recording.opened),
                      state.recording.isMacro ? errUnterminatedMacro : errUnterminatedRept});
    return blocks;
}

// Each early return leaves keep false, so the body is read up to its endm and dropped.
ErrorCode processMacro(Scanner& scanner, const LineContext& context) {
    // The body is recorded whatever the definition holds: its lines are
    // never assembled where they stand.
    startRecording(scanner, true);
    Recording& r = state.recording;
    char* p = skipWhiteSpaceAt(scanner.pointer);
    if (!isNameAt(p)) return noteFault(context, errBadMacroDefinition, faultAtPosition, p);
    const char* nameEnd = nameEndAt(p);
    const size_t length = static_cast<size_t>(nameEnd - p);
    if (state.isReservedWord && state.isReservedWord(p, length)) return noteFault(context, errBadMacroDefinition, faultAtPosition, p);
    r.body->name.assign(p, length);
    char* name = p;
    p = skipWhiteSpaceAt(const_cast<char*>(nameEnd));
    // The parameters: names, with commas between them.
    if (*p != '\0' && *p != ';') {
        // "a, b" gives two parameters. "a," is refused because a name must follow each comma, and
        // "a b" leaves the loop at b, which the check behind the loop refuses.
        for (;;) {
            if (!isNameAt(p)) return noteFault(context, errBadMacroDefinition, faultAtPosition, p);
            const char* end = nameEndAt(p);
            std::string parameter(p, static_cast<size_t>(end - p));
            for (const std::string& other : r.body->parameters)
                if (other == parameter) return noteFault(context, errBadMacroDefinition, faultAtPosition, p);
            r.body->parameters.push_back(std::move(parameter));
            p = skipWhiteSpaceAt(const_cast<char*>(end));
            if (*p != ',') break;
            p = skipWhiteSpaceAt(p + 1);
        }
    }
    scanner.pointer = p;
    if (*p != '\0' && *p != ';') return noteFault(context, errBadMacroDefinition, faultAtPosition, p);
    if (findMacro(name, length)) return noteFault(context, errDuplicateMacro, faultAtPosition, name);
    // A label's name counts to its 32nd character: so does the clash.
    const int16_t significant = static_cast<int16_t>(length < maxNameLength ? length : maxNameLength);
    // A macro name of 40 characters is compared by its first 32, because a label that shares those
    // would be the same name.
    if (context.assemblyPass == 1 && context.symbols->isDefinedWhenRead(name, significant))
        return noteFault(context, errMacroNameIsLabel, faultAtPosition, name);
    r.keep = true;
    return success;
}

// The endm that closes a body is taken by recordBodyLine, so one that arrives here has no macro to
// end; processEndr works the same way for repeats.
ErrorCode processEndm(Scanner&, const LineContext&) { return errEndmWithoutMacro; }

ErrorCode processEndr(Scanner&, const LineContext&) { return errEndrWithoutRept; }

ErrorCode processRept(Scanner& scanner, const LineContext& context) {
    // Refused before anything is recorded or counted, so that such a line takes no place in
    // counts.
    if (repetitionDepth() >= maxRepeatDepth) return errRepeatsTooDeep;
    startRecording(scanner, false);
    Recording& r = state.recording;
    if (context.assemblyPass != 1) {
        // Pass 1 found the count, or the error that left the body out.
        r.count = state.nextCount < state.counts.size() ? state.counts[state.nextCount++] : 0;
        scanner.pointer += std::strlen(scanner.pointer);
        r.keep = r.count > 0;
        return success;
    }
    // The place is reserved before the operand is read, so that a faulty repeat keeps its 0 and
    // later ones keep their index: counts of 3, a fault and 2 are stored as 3, 0, 2.
    state.counts.push_back(0);
    char* start = scanner.pointer;
    int32_t value;
    if (!getExpression(scanner, context, &value)) return errBadExpression;
    char* end = scanner.pointer;
    scanner.pointer = start;
    // The first reading checked the form; this one, from the same start, succeeds only if the
    // value is known at this line. The scan position is then set behind the expression either way.
    if (!getExpressionWhenRead(scanner, context, &value)) {
        scanner.pointer = end;
        return errRepeatCountWithoutValue;
    }
    scanner.pointer = end;
    // Both limits are allowed. A count outside them leaves 0 in counts and keep false, so the body
    // is skipped.
    if (value < 0 || value > maxRepeatCount)
        return noteFaultValue(context, errRepeatCountOutOfRange, faultDataOutOfRange, end, value, 0, maxRepeatCount);
    r.count = value;
    r.keep = true;
    state.counts.back() = value;
    return success;
}
