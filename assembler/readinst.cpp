#include "readinst.h"

#include "global.h"
#include "read.h"

const char mnemonics[numberMnemonics][4] = {
    "adc", "and", "asl", "bcc", "bcs", "beq", "bit", "bmi", "bne", "bpl", "bra", "brk", "brl",
    "bvc", "bvs", "clc", "cld", "cli", "clv", "cmp", "cop", "cpx", "cpy", "dec", "dex", "dey",
    "eor", "inc", "inx", "iny", "jml", "jmp", "jsl", "jsr", "lda", "ldx", "ldy", "lsr", "mvn",
    "mvp", "nop", "ora", "pea", "pei", "per", "pha", "phb", "phd", "phk", "php", "phx", "phy",
    "pla", "plb", "pld", "plp", "plx", "ply", "rep", "rol", "ror", "rti", "rtl", "rts", "sbc",
    "sec", "sed", "sei", "sep", "sta", "stp", "stx", "sty", "stz", "tax", "tay", "tcd", "tcs",
    "tdc", "trb", "tsb", "tsc", "tsx", "txa", "txs", "txy", "tya", "tyx", "wai", "xba", "xce",
};

int16_t getOpCode() {
    skipWhiteSpace();
    if (*pointer == '\0' || *pointer == ';') return opCodeNothing;

    char word[3];
    for (char& c : word) {
        if (!isLetter(*pointer)) return opCodeNoMnemonic;
        c = toLower(*pointer++);
    }
    char next = *pointer;
    if (!(next == ' ' || next == '\t' || next == '\n' || next == '\0' || next == '.' || next == ';'))
        return opCodeNoMnemonic;

    int low = 0, high = numberMnemonics - 1;
    while (low <= high) {
        int middle = (low + high) / 2;
        const char* m = mnemonics[middle];
        int order = word[0] != m[0] ? word[0] - m[0] : word[1] != m[1] ? word[1] - m[1] : word[2] - m[2];
        if (order == 0) return static_cast<int16_t>(middle);
        if (order < 0) high = middle - 1;
        else low = middle + 1;
    }
    return opCodeNoMnemonic;
}
