#include "readpseu.h"

#include "global.h"
#include "read.h"

const char pseudoOpNames[pseudoNone][8] = {
    "dc.b", "dc.l", "dc.w", "incbin", "include", "org", "pad", "equ",
};

int16_t getPseudoOpCode() {
    skipWhiteSpace();
    char word[8];
    int length = 0;
    while ((isLetter(*pointer) || *pointer == '.') && length < 7) word[length++] = toLower(*pointer++);
    word[length] = '\0';

    char next = *pointer;
    if (!(next == '\0' || next == '\t' || next == '\n' || next == ' ' || next == ';')) return pseudoNone;
    if (length == 0) return pseudoNone;
    for (int16_t code = 0; code < pseudoNone; ++code) {
        const char* name = pseudoOpNames[code];
        int i = 0;
        while (name[i] != '\0' && name[i] == word[i]) ++i;
        if (name[i] == '\0' && word[i] == '\0') return code;
    }
    return pseudoNone;
}
