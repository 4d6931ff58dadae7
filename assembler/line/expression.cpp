#include "line/expression.h"

#include "core/errors.h"
#include "line/faultnote.h"
#include "line/linecontext.h"
#include "line/constant.h"
#include "line/names.h"
#include "source/scanner.h"
#include "symbols/symboltable.h"

namespace {

// One operand at p: an optionally negated constant or name. The scan
// position stays in a local variable through the whole expression, so that
// it is not written back and read again at every step.
bool readOperand(const LineContext& context, char*& p, int32_t* value) {
    bool negate = false;
    if (*p == '-') {
        ++p;
        p = skipWhiteSpaceAt(p);
        negate = true;
    }
    int32_t v;
    char c = *p;
    if (inClass(c, classConstantStart)) {
        if (!readValueAt(p, &v)) {
            noteExpressionFault(context, faultBadConstant, p);
            return false;
        }
    } else if (inClass(c, classNameStart)) {
        char* name;
        int16_t length;
        bool isPublic;
        if (readNameAt(context, p, &name, &length, &isPublic) != success) return false;
        if (lookUpName(context, name, length, &v) != success) {
            noteExpressionFault(context, faultUndefinedName, p);
            return false;
        }
    } else {
        noteExpressionFault(context, faultNotAnOperand, p);
        return false;
    }
    *value = negate ? static_cast<int32_t>(0u - static_cast<uint32_t>(v)) : v;
    return true;
}

bool combine(int16_t assemblyPass, char op, int32_t left, int32_t right, int32_t* result) {
    uint32_t l = static_cast<uint32_t>(left), r = static_cast<uint32_t>(right);
    switch (op) {
    case '+': *result = static_cast<int32_t>(l + r); return true;
    case '-': *result = static_cast<int32_t>(l - r); return true;
    case '*': *result = static_cast<int32_t>(l * r); return true;
    case '&': *result = static_cast<int32_t>(l & r); return true;
    case '|': *result = static_cast<int32_t>(l | r); return true;
    default:  // '/'
        if (right == 0) {
            if (assemblyPass != 1) return false;
            *result = 0;
            return true;
        }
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

INLINE_CALLEES bool getExpressionHere(Scanner& scanner, const LineContext& context, int32_t* result) {
    char* p = scanner.pointer;
    bool found = false;
    int32_t running;
    if (readOperand(context, p, &running)) {
        for (;;) {
            p = skipWhiteSpaceAt(p);
            char op = *p;
            if (!isOperator(op)) {
                *result = running;
                found = true;
                break;
            }
            ++p;
            p = skipWhiteSpaceAt(p);
            int32_t right;
            if (!readOperand(context, p, &right)) break;
            if (!combine(context.assemblyPass, op, running, right, &running)) {
                noteExpressionFault(context, faultDivisionByZero, p);
                break;
            }
        }
    }
    scanner.pointer = p;
    return found;
}

bool getExpression(Scanner& scanner, const LineContext& context, int32_t* result) {
    skipWhiteSpace(scanner);
    return getExpressionHere(scanner, context, result);
}
