/*
 * Recognises a line by trial and backtracking: the readers advance the shared pointer, so the scan
 * position is saved and put back before another reader tries the same text. A recognised
 * instruction has its operand read at once, while a pseudo-operation is handed back with its
 * arguments still unread.
 */
#include "evalline.h"

#include "global.h"
#include "read.h"
#include "readinst.h"
#include "readlab.h"
#include "readoprn.h"
#include "readpseu.h"
#include "reperror.h"

namespace {

int16_t readInstruction(int16_t* addressingMode, int32_t* operandValue) {
    int16_t code = getOperand(addressingMode, operandValue);
    if (code != success) return code;
    // Most operands end where the expression reader already stepped over the
    // white space behind them: test first, step only when that fails.
    if (*pointer == '\0' || *pointer == ';') return success;
    skipWhiteSpace();
    if (*pointer == '\0' || *pointer == ';') return success;
    return errExpectedCommentOrNewline;
}

}  // namespace

int16_t evaluateLine(char* label, int16_t* labelLength, uint8_t* isPublic, int16_t* opCode,
                     int16_t* addressingMode, int32_t* operandValue, int16_t* pseudoOpCode) {
    char* lineStart = pointer;
    *labelLength = 0;
    *opCode = opCodeNoMnemonic;
    *pseudoOpCode = pseudoNone;

    *opCode = getOpCode();
    if (*opCode == opCodeNothing) return success;
    // Real mnemonics are numbered 0 to 90, below both special codes, so one comparison separates
    // them from "nothing" (91) and "no mnemonic" (92).
    if (*opCode < numberMnemonics) return readInstruction(addressingMode, operandValue);

    pointer = lineStart;
    *pseudoOpCode = getPseudoOpCode();
    if (*pseudoOpCode != pseudoNone) return success;

    pointer = lineStart;
    int16_t code = getLabel(label, labelLength, isPublic);
    if (code != success) return code;

    // Marks where the text behind the label starts, since the failed mnemonic attempt may move
    // pointer before the pseudo-operation is tried.
    char* afterLabel = pointer;
    *opCode = getOpCode();
    // A label may stand alone: its name and length are already filled in, and there is no operand
    // to read.
    if (*opCode == opCodeNothing) return success;
    if (*opCode < numberMnemonics) return readInstruction(addressingMode, operandValue);

    pointer = afterLabel;
    *pseudoOpCode = getPseudoOpCode();
    if (*pseudoOpCode != pseudoNone) return success;
    return errGarbledLine;
}
