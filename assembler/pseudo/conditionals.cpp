#include "pseudo/conditionals.h"

#include <cstring>

#include "core/runstate.h"
#include "line/expression.h"
#include "line/faultnote.h"
#include "line/linecontext.h"
#include "line/names.h"
#include "pseudo/quotedtext.h"
#include "source/linesources.h"
#include "source/scanner.h"
#include "symbols/symboltable.h"

namespace {

struct Block {
    bool parentActive;  // the lines around the block are assembled
    bool active;        // the lines of the branch being read are assembled
    bool anyTaken;      // a branch of the block was chosen (no later one is)
    bool seenElse;
    int16_t depth;      // include depth of the file that opened it
    UnclosedBlock opened;
};

// The blocks open at the current line, the innermost last; the choices of
// pass 1 and, in pass 2, the next one to take.
struct Conditionals {
    std::vector<Block> blocks;
    std::vector<bool> choices;
    size_t nextChoice = 0;
    int16_t assemblyPass = 1;
    bool skipping = false;  // the innermost block's branch is not assembled (skippingLines)
};
Conditionals state;

void updateSkipping() { state.skipping = !state.blocks.empty() && !state.blocks.back().active; }

bool linesAssembled() { return state.blocks.empty() || state.blocks.back().active; }

// The directive is done with its line: the rest is not read (it has been in
// pass 1, or it stands in lines that are skipped).
void skipRestOfLine(Scanner& scanner) { scanner.pointer += std::strlen(scanner.pointer); }

// The innermost block, when the current file opened it.
Block* blockOfThisFile() {
    if (state.blocks.empty() || state.blocks.back().depth != sourceDepth()) return nullptr;
    return &state.blocks.back();
}

ErrorCode openBlock(Scanner& scanner, bool active, bool parentActive) {
    if (state.blocks.size() >= static_cast<size_t>(maxConditionalDepth)) return errConditionalsTooDeep;
    Block b;
    b.parentActive = parentActive;
    b.active = active;
    b.anyTaken = active || !parentActive;
    b.seenElse = false;
    b.depth = sourceDepth();
    LinePlace place = currentLinePlace();
    b.opened.inMainSource = place.writtenName == nullptr;
    if (place.writtenName) b.opened.writtenName = *place.writtenName;
    b.opened.path = place.path;
    b.opened.line = place.line;
    b.opened.text.assign(scanner.lineBuffer, std::strcspn(scanner.lineBuffer, "\n"));
    b.opened.column = static_cast<long>(skipWhiteSpaceAt(scanner.lineBuffer) - scanner.lineBuffer) + 1;
    state.blocks.push_back(std::move(b));
    updateSkipping();
    return success;
}

// A choice pass 1 made, taken again in pass 2 (pass 2 runs only after a
// pass 1 without errors, over the same lines).
bool replayedChoice() {
    if (state.nextChoice < state.choices.size()) return state.choices[state.nextChoice++];
    return false;
}

// The condition of .if or .elseif: pass 1 reads it and works it out from
// the values known where it stands; pass 2 takes pass 1's choice.
ErrorCode chooseByCondition(Scanner& scanner, const LineContext& context, bool* choice) {
    if (context.assemblyPass != 1) {
        *choice = replayedChoice();
        skipRestOfLine(scanner);
        return success;
    }
    char* start = scanner.pointer;
    int32_t value;
    // First as any expression (every name reads 0), so that a fault of its
    // form is told apart from a name without a value here.
    if (!getExpression(scanner, context, &value)) return errBadExpression;
    char* end = scanner.pointer;
    scanner.pointer = start;
    if (!getExpressionWhenRead(scanner, context, &value)) return errConditionWithoutValue;
    scanner.pointer = end;
    *choice = value != 0;
    state.choices.push_back(*choice);
    return success;
}

// The condition of .ifdef and .ifndef: whether a label or an equ name of
// that name stands above the line.
ErrorCode chooseByName(Scanner& scanner, const LineContext& context, bool wanted, bool* choice) {
    if (context.assemblyPass != 1) {
        *choice = replayedChoice();
        skipRestOfLine(scanner);
        return success;
    }
    skipWhiteSpace(scanner);
    char* p = scanner.pointer;
    char* name;
    int16_t length;
    bool isPublic;
    if (!inClass(*p, classNameStart)) return noteFault(context, errBadExpression, faultNotAnOperand, p);
    if (readNameAt(context, p, &name, &length, &isPublic) != success || isPublic) return errBadExpression;
    scanner.pointer = p;
    *choice = context.symbols->isDefinedWhenRead(name, length) == wanted;
    state.choices.push_back(*choice);
    return success;
}

enum class ConditionKind { expression, defined, notDefined };

ErrorCode openConditional(Scanner& scanner, const LineContext& context, ConditionKind kind) {
    if (!linesAssembled()) {
        // Inside skipped lines: the block only has to be closed.
        skipRestOfLine(scanner);
        return openBlock(scanner, false, false);
    }
    bool choice = false;
    ErrorCode code = kind == ConditionKind::expression
                         ? chooseByCondition(scanner, context, &choice)
                         : chooseByName(scanner, context, kind == ConditionKind::defined, &choice);
    if (code != success) {
        // A condition that cannot be read chooses none of the block's
        // branches, so that their lines add no errors of their own.
        ErrorCode opened = openBlock(scanner, false, true);
        state.blocks.back().anyTaken = true;
        updateSkipping();
        return opened != success ? opened : code;
    }
    return openBlock(scanner, choice, true);
}

}  // namespace

void startConditionals(int16_t assemblyPass) {
    state.blocks.clear();
    state.assemblyPass = assemblyPass;
    if (assemblyPass == 1) state.choices.clear();
    state.nextChoice = 0;
    updateSkipping();
}

bool skippingLines() { return state.skipping; }

std::vector<UnclosedBlock> closeBlocksOfFile(int16_t depth) {
    std::vector<UnclosedBlock> unclosed;
    size_t first = state.blocks.size();
    while (first > 0 && state.blocks[first - 1].depth == depth) --first;
    for (size_t i = first; i < state.blocks.size(); ++i) unclosed.push_back(std::move(state.blocks[i].opened));
    state.blocks.resize(first);
    updateSkipping();
    return unclosed;
}

ErrorCode processIf(Scanner& scanner, const LineContext& context) {
    return openConditional(scanner, context, ConditionKind::expression);
}

ErrorCode processIfdef(Scanner& scanner, const LineContext& context) {
    return openConditional(scanner, context, ConditionKind::defined);
}

ErrorCode processIfndef(Scanner& scanner, const LineContext& context) {
    return openConditional(scanner, context, ConditionKind::notDefined);
}

ErrorCode processElseif(Scanner& scanner, const LineContext& context) {
    Block* b = blockOfThisFile();
    if (!b) return errElseifWithoutIf;
    if (b->seenElse) return errElseAfterElse;
    if (!b->parentActive || b->anyTaken) {
        b->active = false;
        updateSkipping();
        skipRestOfLine(scanner);
        return success;
    }
    bool choice = false;
    ErrorCode code = chooseByCondition(scanner, context, &choice);
    b->active = code == success && choice;
    b->anyTaken = code != success || choice;
    updateSkipping();
    return code;
}

ErrorCode processElse(Scanner&, const LineContext&) {
    Block* b = blockOfThisFile();
    if (!b) return errElseWithoutIf;
    if (b->seenElse) return errElseAfterElse;
    b->seenElse = true;
    b->active = b->parentActive && !b->anyTaken;
    b->anyTaken = true;
    updateSkipping();
    return success;
}

ErrorCode processEndif(Scanner&, const LineContext&) {
    if (!blockOfThisFile()) return errEndifWithoutIf;
    state.blocks.pop_back();
    updateSkipping();
    return success;
}

namespace {

// A text between double quotes at the scan position, escapes as in dc.b.
ErrorCode readText(Scanner& scanner, const LineContext& context, std::string& text) {
    skipWhiteSpace(scanner);
    if (*scanner.pointer != '"') return noteFault(context, errBadString, faultAtPosition, scanner.pointer);
    char* quote = scanner.pointer;
    text.clear();
    QuotedEnd end = readQuoted(quote, quotedString, [&](char c) { text += c; });
    scanner.pointer = quote + (end.at - quote);
    if (!end.closed) return noteFault(context, errStringNotTerminated, faultAtPosition, quote);
    return success;
}

}  // namespace

ErrorCode processError(Scanner& scanner, const LineContext& context) {
    std::string text;
    ErrorCode code = readText(scanner, context, text);
    if (code != success) return code;
    setSourceErrorText(text);
    return errUserError;
}

ErrorCode processAssert(Scanner& scanner, const LineContext& context) {
    int32_t value;
    if (!getExpression(scanner, context, &value)) return errBadExpression;
    std::string text;
    if (*scanner.pointer == ',') {
        ++scanner.pointer;
        ErrorCode code = readText(scanner, context, text);
        if (code != success) return code;
    }
    // Pass 1 reads the line; pass 2, with every label known, tests it.
    if (context.assemblyPass == 1 || value != 0) return success;
    setSourceErrorText(text);
    return errAssertionFailed;
}
