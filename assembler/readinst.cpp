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

namespace {

constexpr int letters = 26;

// Every word of three letters, case folded, numbered in base 26.
struct MnemonicIndex {
    int8_t mnemonicOf[letters * letters * letters];
    MnemonicIndex() {
        for (int8_t& m : mnemonicOf) m = -1;
        for (int i = 0; i < numberMnemonics; ++i) {
            const char* m = mnemonics[i];
            mnemonicOf[((m[0] - 'a') * letters + (m[1] - 'a')) * letters + (m[2] - 'a')] = static_cast<int8_t>(i);
        }
    }
};

// Built from the sorted table once: every line of both passes asks for a
// mnemonic at least once, and one look-up costs less than seven rounds of
// binary search with their unpredictable branches. It finds exactly what the
// binary search over the table finds.
const MnemonicIndex mnemonicIndex;

}  // namespace

int16_t getOpCode() {
    skipWhiteSpace();
    char* p = pointer;
    if (*p == '\0' || *p == ';') return opCodeNothing;

    int word = 0;
    for (int i = 0; i < 3; ++i, ++p) {
        if (!isLetter(*p)) {
            pointer = p;
            return opCodeNoMnemonic;
        }
        word = word * letters + (toLower(*p) - 'a');
    }
    pointer = p;
    char next = *p;
    if (!(next == ' ' || next == '\t' || next == '\n' || next == '\0' || next == '.' || next == ';'))
        return opCodeNoMnemonic;
    int8_t mnemonic = mnemonicIndex.mnemonicOf[word];
    return mnemonic < 0 ? opCodeNoMnemonic : mnemonic;
}
