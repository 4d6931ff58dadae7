#include "explain/explain.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "core/errors.h"
#include "core/runstate.h"
#include "encode/branchclass.h"
#include "encode/encoder.h"
#include "encode/opcodetable.h"
#include "line/constant.h"
#include "line/evaluateline.h"
#include "line/expression.h"
#include "line/linecontext.h"
#include "line/mnemonics.h"
#include "line/names.h"
#include "line/operand.h"
#include "pseudo/padding.h"
#include "pseudo/conditionals.h"
#include "pseudo/pseudoops.h"
#include "pseudo/quotedtext.h"
#include "source/linesources.h"
#include "source/inputfiles.h"
#include "source/scanner.h"
#include "line/linecontext.h"
#include "symbols/symboltable.h"

// Instructions as 64tass or ca65 name them (bge and blt 64tass only, hlt
// 64tass's name for stp), and the data words db, dw and dl (24 bits, as
// dc.l is).
const ForeignName foreignNames[numberForeignNames] = {
    {"bge", "bcs", false}, {"blt", "bcc", false}, {"cpa", "cmp", false}, {"db", "dc.b", true},
    {"dea", "dec", false}, {"dl", "dc.l", true},  {"dw", "dc.w", true},  {"hlt", "stp", false},
    {"ina", "inc", false}, {"swa", "xba", false}, {"tad", "tcd", false}, {"tas", "tcs", false},
    {"tda", "tdc", false}, {"tsa", "tsc", false},
};

namespace {

// Where each symbol was defined, by symbol number.
struct Definition {
    size_t file;  // index into definitionFiles
    int32_t line;
};
// The line read before the current one in pass 1, kept until the next line
// shows where its bytes went.
struct KeptLine {
    bool present = false;
    bool placesBytes = false;  // an instruction, or dc.b, dc.w, dc.l or incbin
    std::string file;
    int32_t line = 0;
    std::string source;
    long column = 1;           // of its mnemonic or pseudo-operation
    int32_t pc = -1;           // PC before it
};

// Everything the explanation keeps of a run, from one line to the next.
struct Explanation {
    std::vector<Definition> definitions;
    std::vector<std::string> definitionFiles;
    // The equ names that pass 1 met, with their places: a reference before the
    // line of its equ fails in pass 2, and the user is told why.
    std::map<std::string, std::string> equPlaces;
    std::set<std::string> longNamesWarned;
    KeptLine kept;
    // The widths the code runs with, as rep, sep, .a8, .a16, .i8 and .i16
    // above the line say (0: not known), and what said it, followed line by
    // line in pass 2.
    struct RegisterWidth {
        int bits = 0;
        std::string setBy;  // "rep #$20"
        std::string file;   // where
        int32_t line = 0;
    };
    RegisterWidth accumulator, index;
    bool symbolTableWarned = false;
    bool pastAddressSpaceWarned = false;
    // The line the pass is handling, as explainLine was given it: where its
    // scan stands and what its evaluation found.
    const Scanner* current = nullptr;
    const LineRecord* currentRecord = nullptr;
    const LineContext* currentContext = nullptr;  // the pass's, as explainLine was given it
    // The note explainError was given: a reader that fails again notes there,
    // as it did when the pass read the line.
    FaultNote* rereadNote = nullptr;
};
Explanation state;

// The forms of the addressing modes, as they are written.
const char* const modeForms[numberModes] = {
    "no operand", "#E", "#E with .w", "E", "E,X", "E,Y with .w", "(E) with .w", "(E),X",
    "E with .l", "E,X with .l", "E with .b", "E,X with .b", "E,Y", "(E)", "(E,X)", "(E),Y",
    "[E]", "[E],Y", "E,S", "(E,S),Y",
};

char* lineBuffer() { return state.current->lineBuffer; }
char* scanPosition() { return state.current->pointer; }

// The context to read the line again in: the pass's own.
LineContext rereadContext() {
    LineContext context = *state.currentContext;
    context.faultNote = state.rereadNote;
    return context;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

const char* skipBlanks(const char* p) {
    while (isWhiteSpace(*p)) ++p;
    return p;
}

// The end of the line's visible text: its line feed or terminating zero.
const char* lineEnd() {
    const char* p = lineBuffer();
    while (*p != '\0' && *p != '\n') ++p;
    return p;
}

// The file holding the current line, by the name it was opened with, and
// the line's number as the report gives it.
void currentPlace(std::string& file, int32_t& line) {
    LinePlace place = currentLinePlace();
    file = std::move(place.path);
    line = place.line;
}

// Column from 1 of a position in the current line; a position outside the line's
// text stands for its end.
long columnOf(const char* at) {
    const char* end = lineEnd();
    if (at == nullptr || at < lineBuffer() || at > end) at = end;
    return static_cast<long>(at - lineBuffer()) + 1;
}

// The one printer of the diagnostics of a line: "FILE:LINE:COLUMN:
// SEVERITY: TEXT", the severity from the code's row, then the source line and
// a caret under the column (tabs kept, so that the caret lines up where the
// line does).
void printDiagnosticOf(const std::string& file, int32_t line, const std::string& source, long column,
                       int16_t code, const std::string& text) {
    std::fprintf(stderr, "%s:%" PRId32 ":%ld: %s: %s\n", file.c_str(), line, column, severityName(code),
                 text.c_str());
    std::fprintf(stderr, "%s\n", source.c_str());
    std::string caret;
    for (long i = 0; i + 1 < column && static_cast<size_t>(i) < source.size(); ++i) caret += source[i] == '\t' ? '\t' : ' ';
    caret += '^';
    std::fprintf(stderr, "%s\n", caret.c_str());
    // A line of an expansion: the calls it stands in, the innermost first.
    if (macroDepth() + repetitionDepth() == 0) return;
    for (const ExpansionNote& n : expansionNotes()) {
        std::fprintf(stderr, "%s:%" PRId32 ":%ld: note: ", n.path.c_str(), n.line, n.column);
        if (n.isMacro)
            std::fprintf(stderr, "in the expansion of macro '%s'", n.name.c_str());
        else
            std::fprintf(stderr, "in repetition %" PRId32 " of %" PRId32, n.repetition, n.repetitions);
        if (n.times > 1) std::fprintf(stderr, " (%" PRId32 " times)", n.times);
        std::fputc('\n', stderr);
    }
}

// The same for the current line, the caret under `at` in it.
void printDiagnostic(int16_t code, const char* at, const std::string& text) {
    std::string file;
    int32_t line;
    currentPlace(file, line);
    std::string source(static_cast<const char*>(lineBuffer()), lineEnd());
    printDiagnosticOf(file, line, source, columnOf(at), code, text);
}

// The parts of the current line, where its evaluation found them.
struct LineParts {
    const char* label = nullptr;    // first character of the label name
    const char* word = nullptr;     // the mnemonic or pseudo-operation (or what stands there)
    const char* operand = nullptr;  // first non-blank character after the word
    int16_t opCode = opCodeNothing;
    int16_t pseudoOpCode = pseudoNone;
};

const char* nameEnd(const char* p) {
    while (isNameCharacter(*p)) ++p;
    return p;
}

LineParts lineParts() {
    LineParts parts;
    const LineRecord& r = *state.currentRecord;
    char* line = lineBuffer();
    if (r.labelAt != noPlace) parts.label = line + r.labelAt;
    if (r.wordAt != noPlace) parts.word = line + r.wordAt;
    if (r.operandAt != noPlace) parts.operand = line + r.operandAt;
    if (r.opCode < numberMnemonics) parts.opCode = r.opCode;
    parts.pseudoOpCode = r.pseudoOpCode;
    return parts;
}

// An instruction's operand: its size specifier (the "."), the start of its
// form ("#", "(", "[" or the expression) and the start of its expression.
struct OperandParts {
    const char* size = nullptr;
    const char* form = nullptr;
    const char* expression = nullptr;
};

OperandParts findOperandParts(const LineParts& parts) {
    OperandParts o;
    const char* p = parts.operand;
    if (p == nullptr) return o;
    if (*p == '.') {
        o.size = p;
        p = skipBlanks(p + 1);
        if (*p != '\0') ++p;
        p = skipBlanks(p);
    }
    o.form = p;
    o.expression = (*p == '#' || *p == '(' || *p == '[') ? skipBlanks(p + 1) : p;
    return o;
}

// The text from `at` up to the next blank, ";" or line end, quoted.
std::string quotedWord(const char* at) {
    const char* end = at;
    while (*end != '\0' && *end != '\n' && *end != ';' && !isBlank(*end)) ++end;
    return "'" + std::string(at, end) + "'";
}

std::string quotedCharacter(const char* at) {
    if (at == nullptr || *at == '\0' || *at == '\n') return "the end of the line";
    return "'" + std::string(1, *at) + "'";
}

std::string numberText(int32_t value) {
    char text[48];
    if (value >= 0)
        std::snprintf(text, sizeof text, "%" PRId32 " ($%" PRIX32 ")", value, static_cast<uint32_t>(value));
    else
        std::snprintf(text, sizeof text, "%" PRId32, value);
    return text;
}

std::string addressText(uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "$%06" PRIX32, address);
    return text;
}

// Edit distance with adjacent transpositions counted as one edit.
size_t editDistance(const std::string& a, const std::string& b) {
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t best = std::min(d[i - 1][j] + 1, d[i][j - 1] + 1);
            best = std::min(best, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1));
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                best = std::min(best, d[i - 2][j - 2] + 1);
            d[i][j] = best;
        }
    return d[a.size()][b.size()];
}

// The defined name closest to `name`, or "" when none is close: at most one
// edit in four characters (and one edit at least allowed), never all of it.
std::string closestName(const std::string& name) {
    size_t allowed = 1 + name.size() / 4;
    std::string best;
    size_t bestDistance = allowed + 1;
    const SymbolTable& symbols = *state.currentContext->symbols;
    for (int16_t i = 0; i < symbols.size(); ++i) {
        std::string candidate = symbols[i].name;
        size_t distance = editDistance(name, candidate);
        if (distance >= name.size() || distance >= candidate.size()) continue;
        if (distance < bestDistance || (distance == bestDistance && candidate < best)) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return bestDistance <= allowed ? best : std::string();
}

bool isBranch(int16_t opCode) { return branchClassOf(opCode) != notABranch; }

int16_t mnemonicNumber(const std::string& name) {
    for (int16_t i = 0; i < numberMnemonics; ++i)
        if (name == mnemonics[i].name) return i;
    return -1;
}

// An instruction that is written without an operand: a form of no operand
// (a branch keeps its opcode in that column, but needs its target).
bool standsAlone(int16_t opCode) { return !isBranch(opCode) && codeTable[opCode][modeImplied] != noOpcode; }

// What a word that is no mnemonic was most likely meant to be, as "the
// instruction 'xce'" or "the pseudo-operation 'dc.b'": quelm's spelling of
// another assembler's name, else the first mnemonic one edit away (a letter
// changed, added or dropped, or two neighbours swapped). With `alone`, only
// instructions that are written without an operand count. "" when none.
// The dotted words of other assemblers for what quelm writes without a dot.
struct DottedName {
    const char* name;
    const char* ours;
};
const DottedName dottedNames[] = {
    {".ascii", "dc.b"}, {".byte", "dc.b"},      {".db", "dc.b"},           {".dl", "dc.l"},
    {".dw", "dc.w"},    {".faraddr", "dc.l"},   {".incbin", "incbin"},     {".include", "include"},
    {".long", "dc.l"},  {".org", "org"},        {".text", "dc.b"},         {".word", "dc.w"},
};

// "'.byte' is written 'dc.b' here" for another assembler's dotted word at
// `at`; "" for any other word.
std::string dottedWordDetail(const char* at) {
    if (at == nullptr || *at != '.') return "";
    std::string word = ".";
    for (const char* p = at + 1; isLetter(*p); ++p) word += toLower(*p);
    for (const DottedName& d : dottedNames)
        if (word == d.name) return "'" + std::string(at, at + word.size()) + "' is written '" + d.ours + "' here";
    return "";
}

std::string meantWord(const std::string& written, bool alone) {
    std::string word;
    for (char c : written) word += toLower(c);
    const ForeignName* end = foreignNames + numberForeignNames;
    const ForeignName* foreign = std::lower_bound(
        foreignNames, end, word, [](const ForeignName& f, const std::string& w) { return w.compare(f.name) > 0; });
    if (foreign != end && word == foreign->name) {
        if (foreign->isPseudoOperation) return alone ? "" : "the pseudo-operation '" + std::string(foreign->ours) + "'";
        if (!alone || standsAlone(mnemonicNumber(foreign->ours))) return "the instruction '" + std::string(foreign->ours) + "'";
        return "";
    }
    if (word.size() < 2 || word.size() > 4) return "";
    // Of several one edit away, the likeliest slip: two letters swapped,
    // then one that keeps the first letter, then the first in the table.
    int16_t best = -1;
    int bestRank = 4;
    for (int16_t i = 0; i < numberMnemonics; ++i) {
        std::string mnemonic = mnemonics[i].name;
        if (editDistance(word, mnemonic) != 1 || (alone && !standsAlone(i))) continue;
        std::string sortedWord = word, sortedMnemonic = mnemonic;
        std::sort(sortedWord.begin(), sortedWord.end());
        std::sort(sortedMnemonic.begin(), sortedMnemonic.end());
        int rank = (sortedWord == sortedMnemonic ? 0 : 2) + (word[0] == mnemonic[0] ? 0 : 1);
        if (rank < bestRank) {
            best = i;
            bestRank = rank;
        }
    }
    return best < 0 ? "" : "the instruction '" + std::string(mnemonics[best].name) + "'";
}

// The name that starts at `at` (a "public " prefix stepped over), with all
// its characters and with the significant ones.
std::string writtenName(const char* at) {
    if (startsPublicPrefix(at)) at += publicPrefixLength;
    return std::string(at, nameEnd(at));
}
std::string significant(const std::string& name) { return name.substr(0, maxNameLength); }

int16_t symbolNumber(const std::string& name) {
    const SymbolTable& symbols = *state.currentContext->symbols;
    for (int16_t i = 0; i < symbols.size(); ++i)
        if (name == symbols[i].name) return i;
    return -1;
}

std::string definitionPlace(int16_t symbol) {
    if (symbol < 0 || static_cast<size_t>(symbol) >= state.definitions.size()) return "";
    const Definition& d = state.definitions[static_cast<size_t>(symbol)];
    if (d.line <= 0) return "";
    return state.definitionFiles[d.file] + ":" + std::to_string(d.line);
}

// The start of the constant or name that ends at `end` (a name's ":"
// included): back over name characters, then over a "$" or "%".
const char* operandStart(const char* end) {
    const char* p = end;
    if (p > lineBuffer() && p[-1] == ':') --p;
    while (p > lineBuffer() && isNameCharacter(p[-1])) --p;
    if (p > lineBuffer() && (p[-1] == '$' || p[-1] == '%')) --p;
    return p;
}

// The start of the constant data item of the list at `list` that was read
// up to `end`: items are strings or expressions, separated by ",".
const char* dataItemStart(const char* list, const char* end) {
    const char* p = list;
    for (;;) {
        const char* item = skipBlanks(p);
        p = item;
        if (*p == '"') p = skipQuoted(p, quotedString).at;
        while (*p != '\0' && *p != ',') ++p;
        if (end <= p || *p == '\0') return item;
        ++p;
    }
}

std::string rangeText(int32_t lowest, int32_t highest) {
    return std::to_string(lowest) + " to " + std::to_string(highest);
}

// Whether the operand is nothing but `name` (at `at`), as the other
// assemblers write the accumulator, on an instruction that has an
// accumulator form: one without an operand beside forms with one.
bool isAccumulatorOperand(const LineParts& parts, const char* at, const std::string& name) {
    if (name != "a" && name != "A") return false;
    if (parts.opCode < 0 || parts.opCode >= numberMnemonics || !standsAlone(parts.opCode)) return false;
    bool hasOperandForm = false;
    for (int m = modeImplied + 1; m < numberModes; ++m) hasOperandForm |= codeTable[parts.opCode][m] != noOpcode;
    OperandParts operand = findOperandParts(parts);
    if (!hasOperandForm || operand.size != nullptr || operand.form != at) return false;
    const char* rest = skipBlanks(nameEnd(at));
    return *rest == '\0' || *rest == '\n' || *rest == ';';
}

// What a note of an expression or operand fault adds to the message, and
// where the caret goes.
std::string faultDetail(const FaultNote& n, const LineParts& parts, const char*& at) {
    at = n.where;
    switch (n.kind) {
    case faultNotAnOperand:
        return "a number or a name is expected, not " + quotedCharacter(n.where);
    case faultBadConstant:
        at = operandStart(n.where);
        if (*at == '$' && !isHexDigit(at[1])) return "'$' without hexadecimal digits";
        if (*at == '%' && at[1] != '0' && at[1] != '1') return "'%' without binary digits";
        return "the constant does not fit in 32 bits";
    case faultUndefinedName: {
        at = operandStart(n.where);
        std::string name = writtenName(at);
        std::string text = "no such symbol '" + name + "'";
        auto later = state.equPlaces.find(significant(name));
        if (later != state.equPlaces.end()) return text + " yet: its equ on " + later->second + " comes later";
        if (isAccumulatorOperand(parts, at, name))
            return text + "; the accumulator form is written without an operand: '" + mnemonics[parts.opCode].name + "'";
        std::string close = closestName(significant(name));
        if (!close.empty()) text += "; did you mean '" + close + "'?";
        return text;
    }
    case faultDivisionByZero:
        at = operandStart(n.where);
        return "division by zero";
    case faultGroupNotClosed:
        return "')' expected to close the group, not " + quotedCharacter(n.where);
    case faultUndefinedLocal: {
        const char* name = n.where + 1;
        const char* end = nameEnd(name);
        const LabelScope* scope = state.currentContext->scope;
        std::string scopeName = scope ? scope->current : "";
        if (scopeName.empty()) return "no local label '@" + std::string(name, end) + "': no label above it opens a scope";
        return "no local label '@" + std::string(name, end) + "' in the scope of '" + scopeName + "'";
    }
    case faultNoAnonymousLabel: {
        const char* end = n.where;
        while (*end == *n.where) ++end;
        std::string run(n.where, end);
        return std::string("no anonymous label '") + run[0] + "' " + (run[0] == '-' ? "above" : "below") +
               " answers '" + run + "'";
    }
    case faultBadCharacterConstant:
        return "a character constant is one character between single quotes, as 'A'";
    case faultGroupTooDeep:
        return "groups in parentheses nest at most " + std::to_string(maxGroupDepth) + " deep";
    case faultDataOutOfRange:
        if (parts.operand) at = dataItemStart(parts.operand, n.where);
        return "value " + numberText(n.value) + " is outside " + rangeText(n.lowest, n.highest);
    default:
        return "";
    }
}

// A name longer than its significant characters, from `start` to `end` in
// the current line: warned once per spelling.
void warnLongName(const char* start, const char* end) {
    std::string name(start, end);
    if (!state.longNamesWarned.insert(name).second) return;
    printDiagnostic(warnNameLongerThanSignificant, start,
                    diagnosticText(warnNameLongerThanSignificant, {name, std::to_string(maxNameLength), significant(name)}));
}

// "'jmp' has no form (E); its forms: ...", every form of the mnemonic's row.
std::string noFormText(int16_t opCode, int16_t mode) {
    std::string forms;
    for (int m = 0; m < numberModes; ++m)
        if (codeTable[opCode][m] != noOpcode) forms += (forms.empty() ? "" : ", ") + std::string(modeForms[m]);
    return "'" + std::string(mnemonics[opCode].name) + "' has no form " + modeForms[mode] + "; its forms: " + forms;
}

// Whether the encoder has an opcode for the form: E,Y without a direct page
// form is absolute indexed by Y.
bool hasForm(int16_t opCode, int16_t mode) {
    if (codeTable[opCode][mode] != noOpcode) return true;
    return mode == modeDirectY && codeTable[opCode][modeAbsoluteY] != noOpcode;
}

// A size specifier the operand's form does not take, on a form the
// instruction does not have at all: the form is read again without the size
// and, when the instruction lacks it, named with the forms it has. "" when
// the form exists (the size alone is wrong) or cannot be read.
std::string sizedFormDetail(const LineParts& parts, const OperandParts& operand) {
    int16_t opCode = parts.opCode;
    if (opCode < 0 || opCode >= numberMnemonics || isBranch(opCode) || operand.form == nullptr) return "";
    Scanner scan{lineBuffer(), const_cast<char*>(operand.form)};
    int16_t mode = modeImplied;
    int32_t value = 0;
    int16_t read = getOperand(scan, rereadContext(), &mode, &value);
    if (read != success || mode < 0 || mode >= numberModes || hasForm(opCode, mode)) return "";
    return noFormText(opCode, mode);
}

// The encoder's faults, from what the line's evaluation read (mode and
// value) and the encoder's own facts (operand bytes, ranges, reach).
// The operand as written, up to a comment or the line's end, without the
// white space behind it.
std::string operandText(const LineParts& parts) {
    const char* from = parts.operand;
    const char* to = from;
    while (*to != '\0' && *to != '\n' && *to != ';') ++to;
    while (to > from && isWhiteSpace(to[-1])) --to;
    return std::string(from, to);
}

std::string hexByte(uint32_t value) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(value & 0xFF));
    return text;
}

// Another assembler's block move, "mvn $7e,$7f" or "mvn #$7e,#$7f" (source
// bank, destination bank): quelm's one 16-bit operand for it; "" for any
// other line.
std::string blockMoveDetail(const LineParts& parts) {
    if (parts.opCode < 0 || parts.opCode >= numberMnemonics || parts.operand == nullptr) return "";
    const std::string name = mnemonics[parts.opCode].name;
    if (name != "mvn" && name != "mvp") return "";
    std::string written = operandText(parts);
    size_t comma = written.find(',');
    if (comma == std::string::npos) return "";
    auto bank = [](std::string side) {
        while (!side.empty() && isWhiteSpace(side.front())) side.erase(side.begin());
        while (!side.empty() && isWhiteSpace(side.back())) side.pop_back();
        if (!side.empty() && side[0] == '#') side.erase(0, 1);
        return side;
    };
    std::string source = bank(written.substr(0, comma)), destination = bank(written.substr(comma + 1));
    if (source.empty() || destination.empty()) return "";
    int32_t s = 0, d = 0;
    auto constant = [](const std::string& text, int32_t* value) {
        std::vector<char> line(text.begin(), text.end());
        line.resize(line.size() + scanSlack, '\0');
        char* p = line.data();
        return readValueAt(p, value) && *p == '\0' && *value >= 0 && *value <= 0xFF;
    };
    std::string operand = constant(source, &s) && constant(destination, &d)
                              ? "#$" + hexByte(static_cast<uint32_t>(s)) + hexByte(static_cast<uint32_t>(d))
                              : "#(" + source + ")*256+(" + destination + ")";
    return "a block move is written '" + name + ".w " + operand +
           "': one 16-bit operand, the source bank in its high byte";
}

std::string encoderDetail(ErrorCode code, const LineParts& parts) {
    int16_t opCode = parts.opCode;
    if (opCode < 0 || opCode >= numberMnemonics || parts.operand == nullptr) return "";
    int16_t mode = state.currentRecord->addressingMode;
    int32_t value = state.currentRecord->operandValue;
    if (mode < 0 || mode >= numberModes) return "";
    std::string name = mnemonics[opCode].name;
    bool branch = isBranch(opCode);

    if (code == errIncorrectAddressingMode) {
        if (branch) return "'" + name + "' takes a target address (E), not " + modeForms[mode];
        std::string text = noFormText(opCode, mode);
        // Other assemblers' long jump: quelm's is jmp with .l.
        if (name == "jml" && (mode == modeAbsolute || mode == modeLong))
            text += "; a long jump to an address is 'jmp.l " + operandText(parts) + "'";
        return text;
    }
    int16_t bytes = operandBytes(opCode, mode);
    if (code == errOutOfRangeRelativeOffset && branch) {
        int32_t reach = branchReach(bytes);
        int32_t offset = branchOffset(value, run.PC, 1 + bytes);
        return "distance " + std::to_string(offset) + ", allowed " + rangeText(-reach, reach - 1);
    }
    if (code == errOperandOverflow && !branch) {
        std::string outside = "value " + numberText(value) + " is outside " +
                              rangeText(lowestValueOf[bytes], highestValueOf[bytes]);
        if (bytes == 1 && mode == modeImmediate8 && findOperandParts(parts).size == nullptr &&
            codeTable[opCode][modeImmediate16] != noOpcode && value >= lowestValueOf[2] && value <= highestValueOf[2])
            return outside + "; the form with a 16-bit immediate is '" + name + ".w'";
        // An address of another bank where the form takes 16 bits: the long
        // form, where the instruction has one.
        const int16_t longMode = mode == modeAbsolute ? modeLong : mode == modeAbsoluteX ? modeLongX : -1;
        if (bytes == 2 && longMode >= 0 && value > 0xFFFF && value <= 0xFFFFFF && findOperandParts(parts).size == nullptr &&
            codeTable[opCode][longMode] != noOpcode)
            return outside + "; " + addressText(static_cast<uint32_t>(value)) + " lies in bank $" +
                   hexByte(static_cast<uint32_t>(value) >> 16) + ", not in the bank of this line: the long form is '" +
                   name + ".l'";
        return outside;
    }
    return "";
}

// The constant after "org" or "pad" and what is wrong with it.
std::string orgOrPadDetail(ErrorCode code, const char* operand) {
    if (operand == nullptr) return "";
    Scanner scan{lineBuffer(), const_cast<char*>(operand)};
    int32_t value = 0;
    LineContext context = *state.currentContext;
    context.faultNote = nullptr;
    if (!getExpressionWhenRead(scan, context, &value)) {
        scan.pointer = const_cast<char*>(operand);
        if (inClass(*operand, classNameStart) && getExpression(scan, context, &value))
            return "'" + writtenName(operand) + "' has no value here: the address names only constants, labels "
                   "above it and equ names above it whose values are known there";
        return "an address is expected, not " + quotedWord(operand);
    }
    uint32_t address = static_cast<uint32_t>(value);
    if (code == errOrgNegative) return addressText(address) + " is negative";
    if (code == errPadBackwards)
        return "target " + addressText(address) + " is behind the program counter " +
               addressText(static_cast<uint32_t>(run.PC));
    if ((address & 0xFFFF) < 0x8000)
        return addressText(address) + " lies in the lower half of its bank; the image is at offsets $8000 to $FFFF";
    if ((value >> 16) > 0xFF) return "bank $" + std::to_string(value >> 16) + " is above $FF";
    return addressText(address);
}

// The file name between the double quotes at `at`, as its handler read it.
std::string nameInQuotes(const char* at) {
    if (at == nullptr || *at != '"') return "";
    std::string name;
    readQuoted(at, quotedFileName, [&](char c) { name += c; });
    return name;
}
std::string quotedName(const char* at) { return "'" + nameInQuotes(at) + "'"; }

// A name that was not found, and the other place it was looked for: beside
// the file that holds the include or incbin line.
std::string notFoundDetail(const char* at) {
    std::string name = nameInQuotes(at);
    std::string file;
    int32_t line;
    currentPlace(file, line);
    std::string beside = findIncludedFile(name, file);
    std::string text = "'" + name + "'";
    if (beside != hostPath(name)) text += " (nor '" + beside + "')";
    // A file that is there but could not be had: the system says why.
    int error = inputRefusalError();
    if (error != 0 && error != ENOENT && error != ENOTDIR) text += ": " + std::string(std::strerror(error));
    return text;
}

}  // namespace

void resetDiagnostics() { state = Explanation(); }

void explainError(ErrorCode code, FaultNote& note) {
    const char* message = errorMessage(code);
    std::string text = message ? message : "error value (" + std::to_string(code) + ") out of range";
    bool noted = note.present;
    note.present = false;
    state.rereadNote = &note;

    LineParts parts = lineParts();
    OperandParts operand = parts.opCode < numberMnemonics ? findOperandParts(parts) : OperandParts();
    const char* at = scanPosition();  // where the parser stopped
    std::string detail;

    switch (code) {
    case errBadSizeSpecifier:
        if (operand.size) at = operand.size;
        if (*scanPosition() == '\0' || *scanPosition() == '\n') detail = "'.' without b, w or l";
        else detail = "'." + std::string(1, *scanPosition()) + "', not .b, .w or .l";
        break;
    case errExpectedCommentOrNewline:
        detail = "unexpected " + quotedWord(scanPosition());
        break;
    case errGarbledLine: {
        at = parts.word;
        // A first word that is no mnemonic is read as a label, and what
        // follows it stands where the mnemonic should: when that word (no
        // colon, no "public ") is close to one, it is the one named.
        const char* named = nullptr;
        std::string meant;
        if (parts.label && *nameEnd(parts.label) != ':' && !state.currentRecord->isPublic) {
            named = parts.label;
            meant = meantWord(std::string(named, nameEnd(named)), false);
        }
        if (meant.empty() && at && isNameCharacter(*at) && !isDigit(*at)) {
            named = at;
            meant = meantWord(std::string(named, nameEnd(named)), false);
        }
        if (!meant.empty()) {
            at = named;
            detail = "'" + std::string(named, nameEnd(named)) +
                     "' is neither an instruction nor a pseudo-operation; did you mean " + meant + "?";
        } else if (!dottedWordDetail(at).empty()) {
            detail = dottedWordDetail(at);
        } else if (at) {
            detail = quotedWord(at) + " is neither an instruction nor a pseudo-operation";
        }
        break;
    }
    case errIllegalLabel:
        at = noted ? note.where : parts.label;
        if (!noted && state.currentRecord->labelLength > 0 && state.currentRecord->labelKind != labelOrdinary) {
            at = parts.label;
            detail = "an equ name is a name: a local or anonymous label stands at an address";
        } else if (at && *at == '@' && state.currentRecord->isPublic) detail = "a local label cannot be public";
        else if (!dottedWordDetail(at).empty()) detail = dottedWordDetail(at);
        else if (at && isDigit(*at)) detail = "a name cannot start with a digit";
        else detail = "a name of letters, digits and '_' is expected, not " + quotedCharacter(at);
        noted = false;
        break;
    case errSizeSpecifierNotRequired:
    case errIncorrectSizeSpecifier:
        if (operand.size) {
            at = operand.size;
            const char* letter = skipBlanks(operand.size + 1);
            detail = "'." + std::string(1, *letter) + "' cannot stand with this form";
            std::string noForm = sizedFormDetail(parts, operand);
            if (!noForm.empty()) {
                detail = noForm;
                bool noOperand = *operand.form == '\0' || *operand.form == '\n' || *operand.form == ';';
                at = noOperand ? parts.word : operand.form;
            }
        }
        break;
    case errOrgNegative:
    case errIllegalOrg:
    case errPadBackwards:
    case errIllegalPad:
        at = parts.operand;
        detail = orgOrPadDetail(code, parts.operand);
        noted = false;  // the detail says what the note would
        break;
    case errOrgAlreadyDefined:
    case errCodeBeforeOrg:
    case errNoLabelForEqu:
        at = parts.word;
        break;
    case errLabelBeforeOrg:
    case errLabelledOrg:
    case errTooManySymbols:
    case errDuplicateSymbol: {
        at = parts.label;
        if (!at) break;
        std::string name = significant(writtenName(at));
        detail = "'" + name + "'";
        if (state.currentRecord->labelKind == labelLocal) {
            detail = "'@" + name + "' in the scope of '" + state.currentContext->scope->current + "'";
        } else if (code == errDuplicateSymbol) {
            std::string place = definitionPlace(symbolNumber(name));
            if (!place.empty()) detail += ", first defined at " + place;
        } else if (code == errTooManySymbols) {
            detail += ": the table is full with " + std::to_string(maxSymbols) + " symbols";
        }
        break;
    }
    case errStringNotTerminated: {
        if (noted) at = note.where;
        // A '"' right behind the opening one is the text's first character.
        const PseudoOperation* pseudo = pseudoOperationOf(parts.pseudoOpCode);
        const char* what = pseudo && pseudo->readsFileName ? "a file name" : "a string";
        if (noted && at && at[0] == '"' && at[1] == '"')
            detail = std::string(what) + " cannot be empty: the '\"' behind the opening one is its first character, "
                     "and no closing '\"' follows on the line";
        else
            detail = "no closing '\"' on the line";
        noted = false;
        break;
    }
    case errBadString: {
        const PseudoOperation* pseudo = pseudoOperationOf(parts.pseudoOpCode);
        detail = std::string(pseudo && !pseudo->readsFileName ? "a text" : "a file name") +
                 " between double quotes is expected, not " + quotedCharacter(scanPosition());
        break;
    }
    case errElseWithoutIf:
    case errElseifWithoutIf:
    case errEndifWithoutIf:
        at = parts.word;
        detail = "no block of this file is open here";
        break;
    case errElseAfterElse:
    case errConditionalsTooDeep:
    case errUserError:
    case errAssertionFailed:
        at = parts.word;
        if (code == errConditionalsTooDeep)
            detail = "blocks nest at most " + std::to_string(maxConditionalDepth) + " deep";
        break;
    case errLocalWithoutScope:
        at = parts.label;
        if (at) detail = "'@" + writtenName(at) + "' belongs to the ordinary label above it, and none stands above it";
        break;
    case errLabelledDirective:
        at = parts.label;
        if (at) detail = "'" + significant(writtenName(at)) + "': a label stands on a line of its own or before an "
                         "instruction or data";
        break;
    case errConditionWithoutValue:
        if (noted && note.kind == faultUndefinedName) {
            at = operandStart(note.where);
            detail = "'" + writtenName(at) + "' has no value here: a condition names only constants, labels "
                     "above it and equ names above it whose values are known there";
            noted = false;
        } else if (noted && note.kind == faultDivisionByZero) {
            at = operandStart(note.where);
            detail = "division by zero";
            noted = false;
        }
        break;
    case errFileNotFound:
        at = parts.operand;
        detail = notFoundDetail(parts.operand);
        break;
    case errFileTooLarge:
        at = parts.operand;
        detail = quotedName(parts.operand) + " does not fit between " + addressText(static_cast<uint32_t>(run.PC)) +
                 " and the end of bank $FF";
        break;
    case errIncludesTooDeep:
        at = parts.operand;
        detail = quotedName(parts.operand) + " would open level " + std::to_string(maxIncludeDepth + 1) +
                 " of at most " + std::to_string(maxIncludeDepth);
        break;
    default:
        break;
    }

    if (code == errOperandOverflow || code == errIncorrectAddressingMode || code == errOutOfRangeRelativeOffset) {
        detail = encoderDetail(code, parts);
        // About the operand as a whole: its form for a missing mode, else its value.
        bool noOperand = operand.form == nullptr || *operand.form == '\0' || *operand.form == '\n' ||
                         *operand.form == ';';
        if (noOperand) at = parts.word;
        else at = code == errIncorrectAddressingMode ? operand.form : operand.expression;
    } else if (noted) {
        const char* where = at;
        std::string more = faultDetail(note, parts, where);
        if (where) at = where;
        if (!more.empty()) detail = more;
        else if (code == errBadIndex) detail = quotedCharacter(at) + " is not an index this form takes";
        else if (detail.empty()) detail = "unexpected " + quotedCharacter(at);
    } else if (detail.empty() && (code == errBadOperand || code == errBadIndex || code == errBadConstantData ||
                                  code == errBadExpression)) {
        detail = "unexpected " + quotedCharacter(at);
    }
    const std::string blockMove = blockMoveDetail(parts);
    if (!blockMove.empty()) detail += (detail.empty() ? "" : "; ") + blockMove;
    if (!detail.empty()) text += ": " + detail;
    printDiagnostic(code, at, text);
}

void explainUnknownOption(const char* word) {
    std::fprintf(stderr, "quelm: %s: %s\n", severityName(warnUnrecognisedOption),
                 diagnosticText(warnUnrecognisedOption, {word}).c_str());
}

void explainFileWarning(int16_t code, const std::string& name) {
    explainFileProblem(severityOf(code) != severityWarning, errorMessage(code), name);
}

void explainFileProblem(bool isError, const char* what, const std::string& name, int systemError) {
    std::fprintf(stderr, "quelm: %s: %s '%s'%s%s\n", isError ? "error" : "warning", what, name.c_str(),
                 systemError ? ": " : "", systemError ? std::strerror(systemError) : "");
}

namespace {


// Warns when the bytes of the kept line ran across the end of a bank: PC
// now stands more bytes after its start than were left in its bank.
void checkKeptLine() {
    if (!state.kept.present || !state.kept.placesBytes || state.kept.pc < 0 || run.PC < 0) return;
    uint32_t first = static_cast<uint32_t>(state.kept.pc);
    uint32_t count = static_cast<uint32_t>(imageBytesBetween(state.kept.pc, run.PC));
    uint32_t room = 0x10000u - (first & 0xFFFF);
    if (count > room) {
        char bank[8];
        std::snprintf(bank, sizeof bank, "%02" PRIX32, first >> 16);
        printDiagnosticOf(state.kept.file, state.kept.line, state.kept.source, state.kept.column,
                          warnBytesAcrossBankEnd,
                          diagnosticText(warnBytesAcrossBankEnd, {std::to_string(count), addressText(first), bank, bank}));
    }
    // Once a run: every line behind it lies past the end too.
    if (count > roomToEndOfAddressSpace(state.kept.pc) && !state.pastAddressSpaceWarned) {
        state.pastAddressSpaceWarned = true;
        printDiagnosticOf(state.kept.file, state.kept.line, state.kept.source, state.kept.column,
                          warnBytesPastAddressSpace,
                          diagnosticText(warnBytesPastAddressSpace, {std::to_string(count), addressText(first)}));
    }
}

// Warns once per spelling about each name on the current line of more
// characters than are significant. A name is a run of letters, digits and
// "_" that starts with no digit and stands after no "$" or "%", outside
// strings and the comment.
void warnLongNames() {
    const PseudoOperation* pseudo = pseudoOperationOf(state.currentRecord->pseudoOpCode);
    QuotedForm form = pseudo && pseudo->readsFileName ? quotedFileName : quotedString;
    const char* p = lineBuffer();
    while (*p != '\0' && *p != '\n' && *p != ';') {
        if (*p == '"') {
            // A string or a file name: its characters are no names.
            p = skipQuoted(p, form).at;
        } else if (isNameCharacter(*p)) {
            const char* start = p;
            while (isNameCharacter(*p)) ++p;
            bool isConstant = isDigit(*start) || (start > lineBuffer() && (start[-1] == '$' || start[-1] == '%'));
            if (!isConstant && p - start > maxNameLength) warnLongName(start, p);
        } else {
            ++p;
        }
    }
}

// A line of nothing but a label, written where instructions stand
// (indented, no colon, no "public "), whose name is another assembler's
// name of an instruction or one edit away from a mnemonic that is written
// without an operand: it places no byte, and the user is told.
void warnInstructionTakenAsLabel(const LineParts& parts) {
    if (parts.label == nullptr || parts.word != nullptr || parts.label == lineBuffer()) return;
    if (state.currentRecord->isPublic) return;
    const char* end = nameEnd(parts.label);
    if (end == parts.label || *end == ':' || isDigit(*parts.label)) return;
    std::string name(parts.label, end);
    std::string meant = meantWord(name, true);
    if (meant.empty()) return;
    printDiagnostic(warnWordTakenAsLabel, parts.label,
                    diagnosticText(warnWordTakenAsLabel, {name, meant}));
}

}  // namespace

namespace {

// What set a width and where, as the warning names it: "rep #$20 at line
// 12" in the file of the current line, else "... at FILE:12".
std::string widthSetBy(const Explanation::RegisterWidth& width) {
    std::string file;
    int32_t line;
    currentPlace(file, line);
    return width.setBy + " at " + (width.file == file ? "line " : width.file + ":") + std::to_string(width.line);
}

// Pass 2, a line that assembles: rep and sep with a constant, and .a8,
// .a16, .i8, .i16, set the widths; an immediate of the accumulator or of
// the index registers whose size disagrees with the width is warned about
// (quelm takes the size from the specifier alone, and the processor reads
// as many bytes as the width says).
void followRegisterWidths(const LineParts& parts) {
    const LineRecord& r = *state.currentRecord;
    auto set = [](Explanation::RegisterWidth& width, int bits, const std::string& by) {
        width.bits = bits;
        width.setBy = by;
        currentPlace(width.file, width.line);
    };
    switch (parts.pseudoOpCode) {
    case pseudoAccumulator8: set(state.accumulator, 8, ".a8"); return;
    case pseudoAccumulator16: set(state.accumulator, 16, ".a16"); return;
    case pseudoIndex8: set(state.index, 8, ".i8"); return;
    case pseudoIndex16: set(state.index, 16, ".i16"); return;
    default: break;
    }
    if (parts.opCode < 0 || parts.opCode >= numberMnemonics) return;
    const std::string name = mnemonics[parts.opCode].name;
    // The code behind a jump or a return is reached from elsewhere, and a
    // subroutine may change the widths: from there on they are not known.
    static const char* const breaks[] = {"bra", "brl", "jml", "jmp", "jsl", "jsr", "rti", "rtl", "rts"};
    for (const char* b : breaks)
        if (name == b) {
            state.accumulator = state.index = Explanation::RegisterWidth();
            return;
        }
    if (r.addressingMode != modeImmediate8 && r.addressingMode != modeImmediate16) return;
    const OperandParts operand = findOperandParts(parts);
    std::string form = operand.form ? std::string(operand.form) : "";
    while (!form.empty() && (form.back() == '\n' || isWhiteSpace(form.back()))) form.pop_back();
    if (form.find(';') != std::string::npos) form = form.substr(0, form.find(';'));
    while (!form.empty() && isWhiteSpace(form.back())) form.pop_back();
    if (name == "rep" || name == "sep") {
        const int bits = name == "rep" ? 16 : 8;
        const std::string by = name + " " + form;
        if (r.operandValue & 0x20) set(state.accumulator, bits, by);
        if (r.operandValue & 0x10) set(state.index, bits, by);
        return;
    }
    static const char* const accumulatorOnes[] = {"adc", "and", "bit", "cmp", "eor", "lda", "ora", "sbc"};
    static const char* const indexOnes[] = {"cpx", "cpy", "ldx", "ldy"};
    Explanation::RegisterWidth* width = nullptr;
    const char* what = nullptr;
    for (const char* m : accumulatorOnes)
        if (name == m) width = &state.accumulator, what = "the accumulator";
    for (const char* m : indexOnes)
        if (name == m) width = &state.index, what = "the index register";
    if (!width || width->bits == 0) return;
    const int immediate = r.addressingMode == modeImmediate16 ? 16 : 8;
    if (immediate == width->bits) return;
    const char* word = parts.word;
    std::string written(word, operand.form ? operand.form : word + 3);
    while (!written.empty() && isWhiteSpace(written.back())) written.pop_back();
    printDiagnostic(warnImmediateWidth, parts.word,
                    diagnosticText(warnImmediateWidth,
                                   {what, std::to_string(width->bits), widthSetBy(*width), written + " " + form,
                                    immediate == 16 ? "a 16-bit" : "an 8-bit",
                                    name + (width->bits == 16 ? ".w " : ".b ") + form}));
}

}  // namespace

void explainLine(const Scanner& line, const LineRecord& record, const LineContext& context) {
    state.current = &line;
    state.currentRecord = &record;
    state.currentContext = &context;
    if (context.assemblyPass != 1) {
        if (record.code == success) followRegisterWidths(lineParts());
        return;
    }
    checkKeptLine();
    warnLongNames();
    LineParts parts = lineParts();
    warnInstructionTakenAsLabel(parts);
    state.kept.present = true;
    const PseudoOperation* pseudo = pseudoOperationOf(parts.pseudoOpCode);
    state.kept.placesBytes = parts.opCode < numberMnemonics || (pseudo && pseudo->placesBytes);
    currentPlace(state.kept.file, state.kept.line);
    state.kept.source.assign(static_cast<const char*>(lineBuffer()), lineEnd());
    state.kept.column = columnOf(parts.word ? parts.word : lineBuffer());
    state.kept.pc = run.PC;
}

void explainUnclosedBlock(const std::string& path, int32_t line, const std::string& source, long column,
                          ErrorCode code) {
    printDiagnosticOf(path, line, source, column, code,
                      std::string(errorMessage(code)) + ": the block opened here is still open at the end of its file");
}

void explainPassEnd(int16_t assemblyPass) {
    if (assemblyPass == 1) checkKeptLine();
    state.kept = KeptLine();
    state.accumulator = state.index = Explanation::RegisterWidth();
}

void explainEquDefinition(const char* name, int16_t length) {
    std::string file;
    int32_t line;
    currentPlace(file, line);
    state.equPlaces.emplace(std::string(name, static_cast<size_t>(length)), file + ":" + std::to_string(line));
}

void explainDefinition(int16_t index) {
    if (index < 0) return;
    std::string file;
    int32_t line;
    currentPlace(file, line);
    if (state.definitionFiles.empty() || state.definitionFiles.back() != file) state.definitionFiles.push_back(file);
    if (state.definitions.size() <= static_cast<size_t>(index))
        state.definitions.resize(static_cast<size_t>(index) + 1, {0, 0});
    state.definitions[static_cast<size_t>(index)] = {state.definitionFiles.size() - 1, line};

    int16_t numberSymbols = state.currentContext->symbols->size();
    if (numberSymbols >= symbolWarningLevel && !state.symbolTableWarned) {
        state.symbolTableWarned = true;
        LineParts parts = lineParts();
        printDiagnostic(warnSymbolTableNearlyFull, parts.label ? parts.label : lineBuffer(),
                        diagnosticText(warnSymbolTableNearlyFull,
                                       {std::to_string(numberSymbols), std::to_string(maxSymbols)}));
    }
}

void explainUnnamedDebugLine(const std::string& path) {
    printDiagnostic(warnUnnamedDebugLines, lineBuffer(), diagnosticText(warnUnnamedDebugLines, {path}));
}
