/*
 * Explains errors and warnings on standard error, with the place, the source line and a caret.
 * noteFault and noteFaultValue record where and why something failed; explainError later uses that
 * note if it still belongs to the current line, finds the line's parts again and chooses the
 * caret's position and the detail. Meanwhile explainDefinition and explainEquDefinition collect
 * places that later messages quote. The functions read the assembler's shared line state
 * (lineBuffer, pointer, lineNumber, the include stack), so they must run while that line is still
 * current. resetDiagnostics empties everything collected here.
 */
#include "diagnose.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "codetab.h"
#include "global.h"
#include "inputs.h"
#include "insttype.h"
#include "read.h"
#include "readinst.h"
#include "readpseu.h"
#include "readval.h"
#include "reperror.h"
#include "symtable.h"

namespace {

// The last fault note, and the line it belongs to: a note counts only for
// the line that is being reported.
struct FaultNote {
    // Cleared by explainError whether or not the note matched, so that a note serves one report at
    // most.
    bool present = false;
    int16_t code = success;
    int16_t kind = faultAtPosition;
    // A position in the line, or null when the fault concerns the operand as a whole; explainError
    // then finds the position itself.
    const char* where = nullptr;
    // For range faults, the value and its limits. For faultNoSuchForm, value holds the addressing
    // mode and lowest the operation code.
    int32_t value = 0, lowest = 0, highest = 0;
    // Pass, line, depth and file together identify the line; the number alone would also match the
    // same line in the other pass or in another file.
    int16_t pass = 0;
    int32_t line = 0;
    int16_t depth = 0;
    const SourceFile* file = nullptr;
};
FaultNote note;

// Where each symbol was defined, by symbol number.
struct Definition {
    size_t file;  // index into definitionFiles
    // Zero marks a symbol number for which no definition was recorded.
    int32_t line;
};
std::vector<Definition> definitions;
// Consecutive definitions from one file share an entry. A file can appear again after definitions
// from another one, which does no harm since entries are found by index.
std::vector<std::string> definitionFiles;

// The equ names that pass 1 met, with their places: a reference before the
// line of its equ fails in pass 2, and the user is told why.
std::map<std::string, std::string> equPlaces;

// Full spellings, not shortened names, so two long names that share their significant characters
// are each reported once.
std::set<std::string> longNamesWarned;
bool symbolTableWarned = false;

// The forms of the addressing modes, as they are written.
const char* const modeForms[numberModes] = {
    "no operand", "#E", "#E with .w", "E", "E,X", "E,Y with .w", "(E) with .w", "(E),X",
    "E with .l", "E,X with .l", "E with .b", "E,X with .b", "E,Y", "(E)", "(E,X)", "(E),Y",
    "[E]", "[E],Y", "E,S", "(E,S),Y",
};

// A line feed is not in this set, which is why quotedWord tests for it separately.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

const char* skipBlanks(const char* p) {
    while (isWhiteSpace(*p)) ++p;
    return p;
}

// The end of the line's visible text: its line feed or terminating zero.
const char* lineEnd() {
    const char* p = lineBuffer;
    while (*p != '\0' && *p != '\n') ++p;
    return p;
}

// The file holding the current line, by the name it was opened with, and
// the line's number as the report gives it.
void currentPlace(std::string& file, int32_t& line) {
    line = lineNumber;
    if (numIncludeFiles == 0) {
        file = sourceFilename;
    } else if (lineNumber > 0) {
        file = openedPaths[numIncludeFiles - 1];
    } else {
        // The include line that opened the current file is still being handled.
        file = numIncludeFiles > 1 ? openedPaths[numIncludeFiles - 2] : std::string(sourceFilename);
        // openedPaths[i] is the file at depth i + 1, while lineNumbers[i] is the line at which the
        // file at depth i stopped. With two includes open and lineNumber still 0, the place is
        // therefore openedPaths[0] at lineNumbers[1].
        line = lineNumbers[numIncludeFiles - 1];
    }
}

// Column from 1 of a position in lineBuffer; a position outside the line's
// text stands for its end.
long columnOf(const char* at) {
    const char* end = lineEnd();
    // A null position is accepted as well and puts the caret just behind the last character.
    if (at == nullptr || at < lineBuffer || at > end) at = end;
    return static_cast<long>(at - lineBuffer) + 1;
}

// "FILE:LINE:COLUMN: SEVERITY: TEXT", the source line, and a caret under
// the column (tabs kept, so that the caret lines up where the line does).
void printDiagnostic(const char* severity, const char* at, const std::string& text) {
    std::string file;
    int32_t line;
    currentPlace(file, line);
    long column = columnOf(at);
    std::fprintf(stderr, "%s:%" PRId32 ":%ld: %s: %s\n", file.c_str(), line, column, severity, text.c_str());
    const char* end = lineEnd();
    // The visible text need not end in a zero byte, so it is written by length, and the line feed
    // is added separately.
    std::fwrite(lineBuffer, 1, static_cast<size_t>(end - lineBuffer), stderr);
    std::fputc('\n', stderr);
    std::string caret;
    // Column 5 gives four filler characters and then the caret. A tab counts as one column in the
    // number but is copied here, so the terminal widens both lines alike.
    for (const char* p = lineBuffer; p < lineBuffer + column - 1; ++p) caret += *p == '\t' ? '\t' : ' ';
    caret += '^';
    std::fprintf(stderr, "%s\n", caret.c_str());
}

// The parts of the current line, found again the way evaluateLine finds
// them. pointer is left as it was.
struct LineParts {
    const char* label = nullptr;    // first character of the label name
    const char* word = nullptr;     // the mnemonic or pseudo-operation (or what stands there)
    const char* operand = nullptr;  // first non-blank character after the word
    int16_t opCode = opCodeNothing;
    int16_t pseudoOpCode = pseudoNone;
};

// The comparison ignores case and stops at the first difference, so a short line is not read past
// its terminating zero. Six letters and one space make the 7 that callers step over; a tab after
// the word does not count as the prefix.
bool startsPublicPrefix(const char* p) {
    static const char prefix[] = "public";
    for (int i = 0; i < 6; ++i)
        if (toLower(p[i]) != prefix[i]) return false;
    return p[6] == ' ';
}

const char* labelStartAt(const char* p) {
    p = skipBlanks(p);
    return startsPublicPrefix(p) ? p + 7 : p;
}

const char* nameEnd(const char* p) {
    while (isNameCharacter(*p)) ++p;
    return p;
}

// Tries the first word as a mnemonic, then as a pseudo-operation, and only then as a label
// followed by one of these. getOpCode and getPseudoOpCode read through the global pointer, so it
// is set before each attempt and restored at the end, because explainError still needs the place
// where the parser stopped.
LineParts findLineParts() {
    LineParts parts;
    char* saved = pointer;
    const char* first = skipBlanks(lineBuffer);
    pointer = lineBuffer;
    int16_t op = getOpCode();
    if (op < numberMnemonics) {
        parts.word = first;
        parts.opCode = op;
        parts.operand = skipBlanks(pointer);
    } else if (op == opCodeNoMnemonic) {
        // The second attempt has to start from the beginning of the line again, wherever getOpCode
        // left pointer.
        pointer = lineBuffer;
        int16_t pseudo = getPseudoOpCode();
        if (pseudo != pseudoNone) {
            parts.word = first;
            parts.pseudoOpCode = pseudo;
            parts.operand = skipBlanks(pointer);
        } else {
            parts.label = labelStartAt(lineBuffer);
            const char* afterLabel = nameEnd(parts.label);
            // The colon after a label is optional; without stepping over it the word behind would
            // not be recognised.
            if (*afterLabel == ':') ++afterLabel;
            const char* word = skipBlanks(afterLabel);
            pointer = const_cast<char*>(afterLabel);
            op = getOpCode();
            if (op < numberMnemonics) {
                parts.word = word;
                parts.opCode = op;
                parts.operand = skipBlanks(pointer);
            } else if (op == opCodeNoMnemonic) {
                // Set even if the word turns out to be no pseudo-operation either, so that
                // errGarbledLine can quote it. operand stays null in that case.
                parts.word = word;
                pointer = const_cast<char*>(afterLabel);
                parts.pseudoOpCode = getPseudoOpCode();
                if (parts.pseudoOpCode != pseudoNone) parts.operand = skipBlanks(pointer);
            }
        }
    }
    pointer = saved;
    return parts;
}

// An instruction's operand: its size specifier (the "."), the start of its
// form ("#", "(", "[" or the expression) and the start of its expression.
struct OperandParts {
    const char* size = nullptr;
    const char* form = nullptr;
    const char* expression = nullptr;
};

// For ".w (5)" size is at the ".", form at the "(" and expression at the 5. Without an operand all
// three stay null.
OperandParts findOperandParts(const LineParts& parts) {
    OperandParts o;
    const char* p = parts.operand;
    if (p == nullptr) return o;
    if (*p == '.') {
        o.size = p;
        p = skipBlanks(p + 1);
        // Steps over the size letter, but not over the terminating zero when the line ends right
        // after the ".".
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

// Accepts null, so callers can pass a part of the line that was not found; columnOf puts the caret
// at the line's end for it, in agreement with this text.
std::string quotedCharacter(const char* at) {
    if (at == nullptr || *at == '\0' || *at == '\n') return "the end of the line";
    return "'" + std::string(1, *at) + "'";
}

// 300 becomes "300 ($12C)", while -5 becomes just "-5", since its hexadecimal form would be a long
// bit pattern.
std::string numberText(int32_t value) {
    char text[48];
    if (value >= 0)
        std::snprintf(text, sizeof text, "%" PRId32 " ($%" PRIX32 ")", value, static_cast<uint32_t>(value));
    else
        std::snprintf(text, sizeof text, "%" PRId32, value);
    return text;
}

// Six digits are the least, not the most: $8000 is written as "$008000", and a value above 24 bits
// keeps all its digits.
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
            // A swap of neighbours costs one edit on top of the cell two back in both directions:
            // "lopo" and "loop" are 1 apart, where substitutions alone would make it 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                best = std::min(best, d[i - 2][j - 2] + 1);
            d[i][j] = best;
        }
    return d[a.size()][b.size()];
}

// The defined name closest to `name`, or "" when none is close: at most one
// edit in four characters (and one edit at least allowed), never all of it.
std::string closestName(const std::string& name) {
    // Three characters allow 1 edit, four allow 2 and eight allow 3.
    size_t allowed = 1 + name.size() / 4;
    std::string best;
    // Starts one above the limit, so a value still above it at the end means that nothing was
    // close enough.
    size_t bestDistance = allowed + 1;
    for (int16_t i = 0; i < numberSymbols; ++i) {
        std::string candidate = symbolTable[i].name;
        size_t distance = editDistance(name, candidate);
        // As many edits as a name has characters would mean nothing of it is left; this keeps
        // one-letter names from being suggested for each other.
        if (distance >= name.size() || distance >= candidate.size()) continue;
        // Ties go to the name that sorts first, so the suggestion does not depend on the order of
        // the symbol table.
        if (distance < bestDistance || (distance == bestDistance && candidate < best)) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return bestDistance <= allowed ? best : std::string();
}

// The name that starts at `at` (a "public " prefix stepped over), with all
// its characters and with the significant ones.
std::string writtenName(const char* at) {
    if (startsPublicPrefix(at)) at += 7;
    return std::string(at, nameEnd(at));
}
std::string significant(const std::string& name) { return name.substr(0, maxNameLength); }

// Compares whole strings, so a name from the source has to be cut with significant first. Returns
// -1 if it is not in the table, which definitionPlace accepts.
int16_t symbolNumber(const std::string& name) {
    for (int16_t i = 0; i < numberSymbols; ++i)
        if (name == symbolTable[i].name) return i;
    return -1;
}

std::string definitionPlace(int16_t symbol) {
    if (symbol < 0 || static_cast<size_t>(symbol) >= definitions.size()) return "";
    const Definition& d = definitions[static_cast<size_t>(symbol)];
    if (d.line <= 0) return "";
    return definitionFiles[d.file] + ":" + std::to_string(d.line);
}

// What a note of an expression, operand or encoder fault adds to the message.
std::string faultDetail(const FaultNote& n) {
    // An empty result means that the note adds no words of its own; explainError then keeps the
    // detail it already has or makes a general one.
    switch (n.kind) {
    case faultNotAnOperand:
        return "a number or a name is expected, not " + quotedCharacter(n.where);
    case faultBadConstant:
        if (n.where && *n.where == '$') return "'$' without hexadecimal digits";
        if (n.where && *n.where == '%') return "'%' without binary digits";
        return "the constant does not fit in 32 bits";
    case faultUndefinedName: {
        std::string name = writtenName(n.where);
        std::string text = "no such symbol '" + name + "'";
        // A name whose equ was recorded is spelled correctly and merely used too early, so its
        // place is given and no similar name is searched for.
        auto later = equPlaces.find(significant(name));
        if (later != equPlaces.end()) return text + " yet: its equ on " + later->second + " comes later";
        std::string close = closestName(significant(name));
        if (!close.empty()) text += "; did you mean '" + close + "'?";
        return text;
    }
    case faultDivisionByZero:
        return "division by zero";
    case faultOutOfRange:
        return "value " + numberText(n.value) + " is outside " + std::to_string(n.lowest) + " to " +
               std::to_string(n.highest);
    case faultBranchDistance:
        return "distance " + std::to_string(n.value) + ", allowed " + std::to_string(n.lowest) + " to " +
               std::to_string(n.highest);
    case faultNoSuchForm: {
        int16_t opCode = static_cast<int16_t>(n.lowest);
        // Both numbers index tables below, so a note that does not hold a valid operation code and
        // mode gives no detail.
        if (opCode < 0 || opCode >= numberMnemonics || n.value < 0 || n.value >= numberModes) return "";
        std::string name = mnemonics[opCode];
        if (is8BitBranchInstruction(opCode) || is16BitBranchInstruction(opCode))
            return "'" + name + "' takes a target address (E), not " + modeForms[n.value];
        std::string text = "'" + name + "' has no form " + modeForms[n.value];
        std::string forms;
        // Collects the forms whose entry in this operation's row is not noOpcode, so the list
        // follows codeTable when that changes.
        for (int mode = 0; mode < numberModes; ++mode)
            if (codeTable[opCode][mode] != noOpcode) forms += (forms.empty() ? "" : ", ") + std::string(modeForms[mode]);
        return text + "; its forms: " + forms;
    }
    default:
        return "";
    }
}

// The constant after "org" or "pad" and what is wrong with it.
std::string orgOrPadDetail(int16_t code, const char* operand) {
    if (operand == nullptr) return "";
    char* saved = pointer;
    // getValue reads from the global pointer, so the operand is parsed a second time here and
    // pointer is put back at once.
    pointer = const_cast<char*>(operand);
    int32_t value = 0;
    bool read = getValue(&value) != 0;
    pointer = saved;
    if (!read) return "a constant is expected, not " + quotedWord(operand);
    uint32_t address = static_cast<uint32_t>(value);
    if (code == errOrgNegative) return addressText(address) + " is negative";
    if (code == errPadBackwards)
        return "target " + addressText(address) + " is behind the program counter " +
               addressText(static_cast<uint32_t>(PC));
    // Only the offset within the bank counts: $018000 passes this test, $017FFF does not.
    if ((address & 0xFFFF) < 0x8000)
        return addressText(address) + " lies in the lower half of its bank; the image is at offsets $8000 to $FFFF";
    if ((value >> 16) > 0xFF) return "bank $" + std::to_string(value >> 16) + " is above $FF";
    return addressText(address);
}

// The name between the double quotes at `at`.
std::string nameInQuotes(const char* at) {
    if (at == nullptr || *at != '"') return "";
    const char* end = at + 1;
    while (*end != '\0' && *end != '"') ++end;
    return std::string(at + 1, end);
}
std::string quotedName(const char* at) { return "'" + nameInQuotes(at) + "'"; }

// A name that was not found, and the other place it was looked for: beside
// the file that holds the include or incbin line.
std::string notFoundDetail(const char* at) {
    std::string name = nameInQuotes(at);
    std::string file;
    int32_t line;
    currentPlace(file, line);
    // The search starts from the file that holds the line, which inside an include is not the main
    // source.
    std::string beside = findIncludedFile(name, file);
    std::string text = "'" + name + "'";
    // The second path is mentioned only if it differs from the name as given; otherwise the
    // message would show the same path twice.
    if (beside != hostPath(name)) text += " (nor '" + beside + "')";
    return text;
}

bool noteIsForThisLine() {
    return note.present && note.pass == assemblyPass && note.line == lineNumber &&
           note.depth == numIncludeFiles && note.file == sourceFilePtr;
}

}  // namespace

// For faults without numbers. The code comes back unchanged, so a failing function can note the
// fault and return the error in one statement.
int16_t noteFault(int16_t code, int16_t kind, const char* where) {
    return noteFaultValue(code, kind, where, 0, 0, 0);
}

int16_t noteFaultValue(int16_t code, int16_t kind, const char* where, int32_t value, int32_t lowest,
                       int32_t highest) {
    // A newer note replaces the older one. Only the pointer in where is kept, not the text, so the
    // note must be used before the line buffer is filled again.
    note.present = true;
    note.code = code;
    note.kind = kind;
    note.where = where;
    note.value = value;
    note.lowest = lowest;
    note.highest = highest;
    note.pass = assemblyPass;
    note.line = lineNumber;
    note.depth = numIncludeFiles;
    note.file = sourceFilePtr;
    return code;
}

// Symbol numbers start to mean other symbols once a new table is built, so places kept from an
// earlier run would be quoted for the wrong names.
void resetDiagnostics() {
    note = FaultNote();
    definitions.clear();
    definitionFiles.clear();
    equPlaces.clear();
    longNamesWarned.clear();
    symbolTableWarned = false;
}

// Works in two steps: the switch picks a position and a detail from the code and the line's parts,
// then a note for this line, being more precise, may override both. A case that has already used
// the note, or does not want it, sets noted to false to keep its own wording.
void explainError(int16_t code) {
    const char* message = errorMessage(code);
    std::string text = message ? message : "error value (" + std::to_string(code) + ") out of range";
    // Must be asked before present is cleared on the next line. The other fields stay intact, so
    // note can still be read below.
    bool noted = noteIsForThisLine();
    note.present = false;

    LineParts parts = findLineParts();
    OperandParts operand = parts.opCode < numberMnemonics ? findOperandParts(parts) : OperandParts();
    const char* at = pointer;  // where the parser stopped
    std::string detail;

    switch (code) {
    case errBadSizeSpecifier:
        if (operand.size) at = operand.size;
        // Here pointer stands at the character after the ".", the one that was refused as a size.
        if (*pointer == '\0' || *pointer == '\n') detail = "'.' without b, w or l";
        else detail = "'." + std::string(1, *pointer) + "', not .b, .w or .l";
        break;
    case errExpectedCommentOrNewline:
        detail = "unexpected " + quotedWord(pointer);
        break;
    case errGarbledLine:
        at = parts.word;
        if (at) detail = quotedWord(at) + " is neither an instruction nor a pseudo-operation";
        break;
    case errIllegalLabel:
        // A noted position is more exact than the label found by parsing the line again. If
        // neither exists, the null is reported as the end of the line.
        at = noted ? note.where : parts.label;
        if (at && isDigit(*at)) detail = "a name cannot start with a digit";
        else detail = "a name of letters, digits and '_' is expected, not " + quotedCharacter(at);
        noted = false;
        break;
    case errSizeSpecifierNotRequired:
    case errIncorrectSizeSpecifier:
        if (operand.size) {
            at = operand.size;
            const char* letter = skipBlanks(operand.size + 1);
            detail = "'." + std::string(1, *letter) + "' cannot stand with this form";
        }
        break;
    case errOrgNegative:
    case errIllegalOrg:
    case errPadBackwards:
    case errIllegalPad:
        at = parts.operand;
        detail = orgOrPadDetail(code, parts.operand);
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
        // Cut to the significant characters because the symbol table is searched by that form in
        // symbolNumber.
        std::string name = significant(writtenName(at));
        detail = "'" + name + "'";
        if (code == errDuplicateSymbol) {
            std::string place = definitionPlace(symbolNumber(name));
            if (!place.empty()) detail += ", first defined at " + place;
        } else if (code == errTooManySymbols) {
            detail += ": the table is full with " + std::to_string(maxSymbols) + " symbols";
        }
        break;
    }
    case errStringNotTerminated:
        if (noted) at = note.where;
        detail = "no closing '\"' on the line";
        noted = false;
        break;
    case errBadString:
        detail = "a file name between double quotes is expected, not " + quotedCharacter(pointer);
        break;
    case errFileNotFound:
        at = parts.operand;
        detail = notFoundDetail(parts.operand);
        break;
    case errIncludesTooDeep:
        at = parts.operand;
        detail = quotedName(parts.operand) + " would open level " + std::to_string(maxIncludeDepth + 1) +
                 " of at most " + std::to_string(maxIncludeDepth);
        break;
    default:
        break;
    }

    if (noted) {
        std::string more = faultDetail(note);
        // A note with a position beats whatever the switch chose, including where the parser
        // stopped.
        if (note.where) {
            at = note.where;
        } else if (parts.opCode < numberMnemonics) {
            // An encoder fault is about the operand as a whole.
            bool noOperand = operand.form == nullptr || *operand.form == '\0' || *operand.form == '\n' ||
                             *operand.form == ';';
            // With nothing to point at behind the mnemonic, the caret goes under the mnemonic
            // itself.
            if (noOperand) at = parts.word;
            else at = note.kind == faultNoSuchForm ? operand.form : operand.expression;
        }
        if (!more.empty()) detail = more;
        else if (code == errBadIndex) detail = quotedCharacter(at) + " is not an index this form takes";
        else if (detail.empty()) detail = "unexpected " + quotedCharacter(at);
    } else if (detail.empty() && (code == errBadOperand || code == errBadIndex || code == errBadConstantData ||
                                  code == errBadExpression)) {
        detail = "unexpected " + quotedCharacter(at);
    }
    if (!detail.empty()) text += ": " + detail;
    printDiagnostic("error", at, text);
}

void explainUnknownOption(const char* word) {
    std::fprintf(stderr, "quelm: warning: unrecognised option '%s'\n", word);
}

void explainFileProblem(bool isError, const char* what, const std::string& name) {
    std::fprintf(stderr, "quelm: %s: %s '%s'\n", isError ? "error" : "warning", what, name.c_str());
}

void explainBankEnd(int32_t firstAddress, int32_t count) {
    // Limited to pass 1 so that the same bytes are not warned about twice.
    if (assemblyPass != 1 || count <= 0 || firstAddress < 0) return;
    uint32_t first = static_cast<uint32_t>(firstAddress);
    // Bytes left in the bank, the first one included: from $01FFF0 there are 16, so a count of 16
    // is silent and 17 gives the warning.
    uint32_t room = 0x10000u - (first & 0xFFFF);
    if (static_cast<uint32_t>(count) <= room) return;
    LineParts parts = findLineParts();
    char text[160];
    std::snprintf(text, sizeof text, "the %s bytes from %s run across the end of bank $%02" PRIX32 " at $%02" PRIX32 "FFFF",
                  std::to_string(count).c_str(), addressText(first).c_str(), first >> 16, first >> 16);
    printDiagnostic("warning", parts.word ? parts.word : lineBuffer, text);
}

void explainLongName(const char* start, const char* end) {
    if (assemblyPass != 1) return;
    std::string name(start, end);
    // insert reports false for a spelling already in the set, so a name used on many lines is
    // warned about at its first use only.
    if (!longNamesWarned.insert(name).second) return;
    printDiagnostic("warning", start,
                    "name '" + name + "' is longer than its " + std::to_string(maxNameLength) +
                        " significant characters; it is known as '" + significant(name) + "'");
}

void explainEquDefinition(const char* name, int16_t length) {
    std::string file;
    int32_t line;
    currentPlace(file, line);
    // emplace keeps an existing entry, so if a name is given twice the first place stands.
    equPlaces.emplace(std::string(name, static_cast<size_t>(length)), file + ":" + std::to_string(line));
}

void explainDefinition(int16_t index) {
    if (index < 0) return;
    std::string file;
    int32_t line;
    currentPlace(file, line);
    // Only the last entry is compared, which is enough to avoid one entry per symbol.
    if (definitionFiles.empty() || definitionFiles.back() != file) definitionFiles.push_back(file);
    if (definitions.size() <= static_cast<size_t>(index)) definitions.resize(static_cast<size_t>(index) + 1, {0, 0});
    definitions[static_cast<size_t>(index)] = {definitionFiles.size() - 1, line};

    // The flag makes this a single warning, given at the first definition that finds the table at
    // or above the level.
    if (numberSymbols >= symbolWarningLevel && !symbolTableWarned) {
        symbolTableWarned = true;
        LineParts parts = findLineParts();
        printDiagnostic("warning", parts.label ? parts.label : lineBuffer,
                        "the symbol table holds " + std::to_string(numberSymbols) + " of its " +
                            std::to_string(maxSymbols) + " symbols");
    }
}
