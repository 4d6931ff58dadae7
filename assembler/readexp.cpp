/*
 * Evaluates an arithmetic expression at pointer into a 32-bit number, strictly from left to right,
 * with no operator binding tighter than another. getExpression reads one operand, then folds each
 * following operator and operand into a running value through combine. Both helpers serve one
 * shared pointer that moves as text is consumed, and a failure returns 0 without storing a result.
 */
#include "readexp.h"

#include "diagnose.h"
#include "global.h"
#include "read.h"
#include "readlab.h"
#include "readval.h"
#include "reperror.h"
#include "symtable.h"

namespace {

// One operand: an optionally negated constant or name.
bool readOperand(int32_t* value) {
    bool negate = false;
    // The sign belongs to this operand alone: 5--2 gives 7, while the second minus of --2 is not
    // an operand.
    if (*pointer == '-') {
        ++pointer;
        skipWhiteSpace();
        negate = true;
    }
    int32_t v;
    char c = *pointer;
    if (isDigit(c) || c == '$' || c == '%') {
        if (!getValue(&v)) {
            noteFault(0, faultBadConstant, pointer);
            return false;
        }
    } else if (isLetter(c) || c == '_') {
        char name[maxNameLength + 1];
        int16_t length;
        uint8_t isPublic;
        if (getLabel(name, &length, &isPublic) != success) return false;
        if (getSymbolValue(name, length, &v) != success) {
            noteFault(0, faultUndefinedName, pointer);
            return false;
        }
    } else {
        noteFault(0, faultNotAnOperand, pointer);
        return false;
    }
    *value = negate ? static_cast<int32_t>(0u - static_cast<uint32_t>(v)) : v;
    return true;
}

bool combine(char op, int32_t left, int32_t right, int32_t* result) {
    // Unsigned arithmetic wraps round where signed overflow would be undefined: 2147483647 + 1
    // gives -2147483648.
    uint32_t l = static_cast<uint32_t>(left), r = static_cast<uint32_t>(right);
    switch (op) {
    case '+': *result = static_cast<int32_t>(l + r); return true;
    case '-': *result = static_cast<int32_t>(l - r); return true;
    case '*': *result = static_cast<int32_t>(l * r); return true;
    case '&': *result = static_cast<int32_t>(l & r); return true;
    case '|': *result = static_cast<int32_t>(l | r); return true;
    default:  // '/'
        // Pass 1 takes a division by zero as 0 and goes on; in other passes getExpression notes
        // the fault.
        if (right == 0) {
            if (assemblyPass != 1) return false;
            *result = 0;
            return true;
        }
        // The smallest number divided by -1 does not fit in 32 bits; negating it unsigned gives it
        // back unchanged.
        if (right == -1) {
            *result = static_cast<int32_t>(0u - l);
            return true;
        }
        *result = left / right;
        return true;
    }
}

bool isOperator(char c) {
    return c == '+' || c == '-' || c == '*' || c == '/' || c == '&' || c == '|';
}

}  // namespace

int16_t getExpression(int32_t* result) {
    skipWhiteSpace();
    int32_t running;
    if (!readOperand(&running)) return 0;
    // 2+3*4 gives 20, as running is already 5 at the multiplication. The first character that is
    // no operator ends the expression and stays unread.
    for (;;) {
        skipWhiteSpace();
        char op = *pointer;
        if (!isOperator(op)) break;
        ++pointer;
        skipWhiteSpace();
        int32_t right;
        if (!readOperand(&right)) return 0;
        if (!combine(op, running, right, &running)) {
            noteFault(0, faultDivisionByZero, pointer);
            return 0;
        }
    }
    *result = running;
    return 1;
}
