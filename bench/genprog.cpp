// Writes a large, valid quelm program and the same program in 64tass's
// notation, for timing the two side by side.
//
//   genprog DIR LINES [ascending] [forms]
//
// DIR receives prog.asm with its include files defs.inc, body1.inc and
// body2.inc (body2 is included from inside body1), the 64tass twins prog.s,
// defs.s, body1.s and body2.s, the incbin files gfx0.bin ... gfx3.bin, and
// sources.txt, which names the quelm source files (for the fgets floor).
// With "forms" every instruction form is drawn equally often and the code
// is spread over five included files: defs.inc and body1.inc to body4.inc
// (body2 included from inside body1, body3 and body4 one after the other
// from prog.asm).
//
// The mix is that of ordinary hand-written code: about 70% instructions of
// every addressing mode with label, equ and constant operands, expressions
// and branches; 18% data lines (strings, byte and word lists, pointer
// tables); the rest comments, blank lines and label-only lines; a few
// includes and incbins. At most 7,900 labels are defined, with names in no
// particular order, or with "ascending" named l0001, l0002, ... in the order
// of their definition.
//
// Every line's size is known here, so the generator follows the program
// counter exactly as the assemblers will: branch targets are written as a
// label plus or minus a distance, absolute operands name labels of the bank
// being assembled, and a line that would run across the end of a 32 KB bank
// is preceded by "pad". The twin starts a new .logical block at every bank
// boundary, so both give the same bytes. The program is generated twice
// from the same random sequence: the first run only places the labels, the
// second writes the text with every label's address known.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// A small deterministic generator (splitmix64), so runs are repeatable.
struct Random {
    uint64_t state;
    explicit Random(uint64_t seed) : state(seed) {}
    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
    bool chance(int percent) { return below(100) < percent; }
};

std::string hex(long v, bool upper = false) {
    char b[24];
    std::snprintf(b, sizeof b, upper ? "$%lX" : "$%lx", v);
    return b;
}

std::string binary(long v) {
    std::string s;
    for (int bit = 7; bit >= 0; --bit) s += (v >> bit & 1) ? '1' : '0';
    return "%" + s;
}

// The same constant written as quelm may take it: hex, decimal or binary.
std::string constantText(Random& r, long v, bool allowBinary) {
    int k = r.below(10);
    if (k < 6) return hex(v, k < 2);
    if (k < 9 || !allowBinary || v > 255) return std::to_string(v);
    return binary(v);
}

struct Equ {
    std::string name;
    long value;
};

// Names of the constants of defs.inc: direct page variables (8-bit values),
// hardware registers and work RAM words (16-bit), long addresses (24-bit).
const char* const directNames[] = {"tmp0", "tmp1", "tmp2", "tmp3", "ptr0", "ptr1", "ptrBank",
                                   "joyLo", "joyHi", "frameCount", "scrollX", "scrollY",
                                   "playerX", "playerY", "lives", "score0", "score1", "level",
                                   "state", "timer", "seed", "dmaLen", "bgMode", "flags"};
const char* const wordNames[] = {"INIDISP", "OBSEL", "OAMADDL", "BGMODE", "MOSAIC", "BG1SC",
                                 "BG2SC", "BG12NBA", "BG1HOFS", "BG1VOFS", "VMAIN", "VMADDL",
                                 "VMDATAL", "CGADD", "CGDATA", "TM", "TS", "NMITIMEN", "WRMPYA",
                                 "WRDIVL", "MDMAEN", "HDMAEN", "RDNMI", "JOY1L", "DMAP0",
                                 "BBAD0", "A1T0L", "DAS0L", "oamBuffer", "palBuffer", "mapBuffer",
                                 "stackTop", "nmiVector", "irqVector"};
const char* const longNames[] = {"wram", "wramHigh", "decompBuf", "saveRam", "bankTable"};
const char* const constNames[] = {"count", "rows", "columns", "spriteCount", "tileSize", "speed"};

const char* const words[] = {"PRESS", "START", "GAME", "OVER", "LEVEL", "SCORE", "TIME",
                             "Hi", "Player", "ready", "go", "world", "bonus", "stage", "OK",
                             "menu", "save", "load", "Yes", "No", "lives", "pause", "credits"};

const char* const syllables[] = {"draw", "init", "load", "read", "copy", "wait", "fill", "clear",
                                 "set", "get", "move", "update", "check", "spr", "bg", "pal",
                                 "dma", "nmi", "joy", "oam", "map", "text", "snd", "menu",
                                 "tile", "anim", "hit", "box", "col", "row", "tbl", "ptr"};

const char* const implied[] = {"clc", "sec", "cli", "sei", "cld", "clv", "inx", "iny", "dex",
                               "dey", "tax", "tay", "txa", "tya", "txs", "tsx", "txy", "tyx",
                               "pha", "pla", "phx", "plx", "phy", "ply", "php", "plp", "phb",
                               "plb", "phd", "pld", "phk", "rts", "rtl", "rti", "xba", "xce",
                               "tcd", "tdc", "tcs", "tsc", "nop", "wai"};
const char* const accumulator[] = {"asl", "lsr", "rol", "ror", "inc", "dec"};
const char* const branches[] = {"bne", "beq", "bcc", "bcs", "bpl", "bmi", "bra", "bvc", "bvs"};
// Mnemonics with the full set of accumulator addressing modes.
const char* const alu[] = {"lda", "sta", "adc", "sbc", "cmp", "and", "ora", "eor"};
const char* const aluImmediate[] = {"lda", "adc", "sbc", "cmp", "and", "ora", "eor", "bit"};
const char* const direct[] = {"lda", "sta", "adc", "sbc", "cmp", "and", "ora", "eor", "ldx",
                              "ldy", "stx", "sty", "stz", "inc", "dec", "asl", "lsr", "rol",
                              "ror", "bit", "cpx", "cpy", "tsb", "trb"};
const char* const directX[] = {"lda", "sta", "adc", "sbc", "cmp", "and", "ora", "eor", "ldy",
                               "sty", "stz", "inc", "dec", "asl", "lsr", "rol", "ror", "bit"};
const char* const absolute[] = {"lda", "sta", "adc", "sbc", "cmp", "and", "ora", "eor", "ldx",
                                "ldy", "stx", "sty", "stz", "inc", "dec", "asl", "lsr", "bit",
                                "cpx", "cpy", "tsb", "trb"};
const char* const absoluteX[] = {"lda", "sta", "adc", "sbc", "cmp", "and", "ora", "eor", "ldy",
                                 "stz", "inc", "dec", "asl", "lsr", "rol", "ror", "bit"};

template <size_t N>
const char* pick(Random& r, const char* const (&list)[N]) {
    return list[r.below(static_cast<int>(N))];
}

// Instruction forms: the form and its size are drawn in both runs, the
// operands only when the text is written.
enum Form {
    fImplied, fAccumulator, fImmediate8, fImmediate16, fRepSep, fBrkCop, fDirect, fDirectX,
    fDirectY, fDirectIndirect, fDirectIndexedIndirect, fDirectIndirectY, fDirectIndirectLong,
    fDirectIndirectLongY, fStack, fStackIndirectY, fAbsolute, fAbsoluteX, fAbsoluteY,
    fAbsoluteYPlain, fJsr, fJmp, fJmpIndirect, fJmpIndexedIndirect, fJmlIndirect, fLong, fLongX,
    fJsl, fJmpLong, fBranch, fBranchLong, fPer, fBlockMove, fPea, fPei, numberForms
};

struct FormInfo {
    int weight;
    int size;
};

const FormInfo forms[numberForms] = {
    {300, 1}, {40, 1}, {110, 2}, {40, 3}, {15, 2}, {2, 2}, {170, 2}, {50, 2},
    {12, 2}, {12, 2}, {6, 2}, {25, 2}, {12, 2},
    {15, 2}, {10, 2}, {5, 2}, {60, 3}, {25, 3}, {10, 3},
    {5, 3}, {25, 3}, {8, 3}, {3, 3}, {3, 3}, {2, 3}, {15, 4}, {10, 4},
    {10, 4}, {4, 4}, {110, 2}, {3, 3}, {2, 3}, {3, 3}, {4, 3}, {3, 2},
};

enum DataForm { dString, dBytes, dWords, dPointerWords, dPointerLongs, numberDataForms };
const int dataWeights[numberDataForms] = {25, 30, 15, 20, 10};

struct Label {
    long address;
    std::string name;
};

struct Output {
    FILE* quelm;
    FILE* peer;
};

class Generator {
public:
    Generator(const std::string& dir, long lines, bool ascending, bool everyForm)
        : dir(dir), totalLines(lines), ascending(ascending), everyForm(everyForm) {}

    bool run();

private:
    // One complete walk over the program; writes text only when `emit`.
    void walk(bool emit);
    void line(const std::string& q, const std::string& p) {
        ++linesWritten;
        if (!emit) return;
        std::fputs(q.c_str(), out.quelm);
        std::fputc('\n', out.quelm);
        std::fputs(p.c_str(), out.peer);
        std::fputc('\n', out.peer);
    }
    void advance(long size);
    void bankSwitchIfAtEnd();
    void padFor(long size);
    void body(long untilLine);
    void instruction(int form, const std::string& labelQ, const std::string& labelP);
    void data(int form, int count, const std::string& labelQ, const std::string& labelP);
    void incbin(int index);

    // Operand choices (only used while emitting).
    const Label* labelInBank(long bank);
    const Label& anyLabel() { return labels[static_cast<size_t>(ops.below(static_cast<int>(labels.size())))]; }
    void directOperand(std::string& q, std::string& p);
    void immediate8(std::string& q, std::string& p);
    void wordOperand(std::string& q, std::string& p, bool labelsOnly = false, bool programBank = false);
    void longOperand(std::string& q, std::string& p);
    std::string mnemonic(const char* m) {
        std::string s = m;
        if (ops.chance(8))
            for (char& c : s) c = static_cast<char>(c - 32);
        return s;
    }

    std::string dir;
    long totalLines;
    bool ascending;
    bool everyForm;  // all instruction forms equally often, five included files
    bool emit = false;
    Random forms_{1}, ops{2};
    long pc = 0;
    long linesWritten = 0;
    long sizedLines = 0;
    long sinceLabel = 0;
    long labelStride = 1;
    long lastLabelBank = -1;
    size_t labelsDefined = 0;
    Output out{nullptr, nullptr};
    std::vector<Label> labels;                      // in definition order
    std::vector<std::vector<size_t>> labelsOfBank;  // label indexes per bank
    std::vector<std::string> names;
    std::vector<Equ> directs, wordsEqu, longs, consts;
    long incbinSizes[4] = {2048, 4096, 1000, 8192};
    bool tooLarge = false;
};

constexpr size_t maxLabels = 7900;

// The source files: the main program, the constants, the code.
constexpr int numberFiles = 6;
const char* const fileBases[numberFiles] = {"prog", "defs", "body1", "body2", "body3", "body4"};

void Generator::advance(long size) {
    pc += size;
    if ((pc & 0xFFFF) < 0x8000) pc += 0x8000;
}

// The twin starts a new .logical block where quelm's program counter moves
// on to the next bank.
void Generator::bankSwitchIfAtEnd() {
    if ((pc & 0x7FFF) != 0 || (pc & 0xFFFF) != 0x8000) return;
    if (pc > 0xFF8000) {
        tooLarge = true;
        return;
    }
    if (emit) std::fprintf(out.peer, "            .endlogical\n            .logical %s\n", hex(pc).c_str());
}

// A line of `size` bytes that would run past the end of the bank is preceded
// by a pad to the next bank.
void Generator::padFor(long size) {
    long offset = pc & 0xFFFF;
    if (offset + size <= 0x10000) return;
    long fill = 0x10000 - offset;
    line("\tpad", "            .fill " + std::to_string(fill) + ", 0");
    pc = (pc & ~0xFFFFL) + 0x18000;
    bankSwitchIfAtEnd();
}

const Label* Generator::labelInBank(long bank) {
    if (bank < 0 || static_cast<size_t>(bank) >= labelsOfBank.size()) return nullptr;
    const std::vector<size_t>& list = labelsOfBank[static_cast<size_t>(bank)];
    if (list.empty()) return nullptr;
    return &labels[list[static_cast<size_t>(ops.below(static_cast<int>(list.size())))]];
}

void Generator::directOperand(std::string& q, std::string& p) {
    int k = ops.below(10);
    if (k < 6) {
        const Equ& e = directs[static_cast<size_t>(ops.below(static_cast<int>(directs.size())))];
        q = p = e.name;
        if (k == 5) {
            q += "+1";
            p += "+1";
        }
    } else {
        long v = ops.below(256);
        q = constantText(ops, v, true);
        p = hex(v);
    }
}

void Generator::immediate8(std::string& q, std::string& p) {
    int k = ops.below(10);
    if (k < 5) {
        long v = ops.below(256);
        q = constantText(ops, v, true);
        p = hex(v);
    } else if (k < 7) {
        const Equ& e = consts[static_cast<size_t>(ops.below(static_cast<int>(consts.size())))];
        q = p = e.name;
    } else if (k < 8) {
        // Left to right in quelm, fully parenthesised for the peer.
        const Equ& e = consts[static_cast<size_t>(ops.below(static_cast<int>(consts.size())))];
        q = e.name + "*2+1";
        p = "((" + e.name + "*2)+1)";
    } else if (k < 9) {
        const Equ& e = wordsEqu[static_cast<size_t>(ops.below(static_cast<int>(wordsEqu.size())))];
        q = e.name + "/256";
        p = "(" + e.name + "/256)";
    } else {
        const Equ& e = directs[static_cast<size_t>(ops.below(static_cast<int>(directs.size())))];
        q = e.name + "&$0f|$10";
        p = "((" + e.name + "&$0f)|$10)";
    }
}

// A 16-bit operand: a label of the bank being assembled (bank reduced by
// quelm, "<>" for the peer), a register or work RAM name, or a constant.
// Jump targets in the program bank are given to the peer whole.
void Generator::wordOperand(std::string& q, std::string& p, bool labelsOnly, bool programBank) {
    int k = labelsOnly ? 0 : ops.below(10);
    if (k < 5) {
        const Label* l = labelInBank(pc >> 16);
        if (l) {
            long d = ops.chance(20) ? ops.below(8) : 0;
            if (d > 0 && ((l->address + d) >> 16) == (pc >> 16)) {
                q = l->name + "+" + std::to_string(d);
                p = programBank ? q : "<>(" + q + ")";
            } else {
                q = l->name;
                p = programBank ? q : "<>" + q;
            }
            return;
        }
    }
    if (k < 8) {
        const Equ& e = wordsEqu[static_cast<size_t>(ops.below(static_cast<int>(wordsEqu.size())))];
        q = p = e.name;
        return;
    }
    long v = ops.below(0x10000);
    q = constantText(ops, v, false);
    p = hex(v);
}

void Generator::longOperand(std::string& q, std::string& p) {
    int k = ops.below(10);
    if (k < 6) {
        const Label& l = anyLabel();
        q = p = l.name;
    } else if (k < 9) {
        const Equ& e = longs[static_cast<size_t>(ops.below(static_cast<int>(longs.size())))];
        long d = ops.below(64);
        q = e.name + "+" + std::to_string(d);
        p = e.name + "+" + std::to_string(d);
    } else {
        long v = 0x7E0000 + ops.below(0x20000);
        q = p = hex(v);
    }
}

void Generator::instruction(int form, const std::string& labelQ, const std::string& labelP) {
    std::string q, p, m, e, f;
    const char* name;
    switch (form) {
    case fImplied:
        name = pick(forms_, implied);
        if (emit) q = mnemonic(name), p = name;
        break;
    case fAccumulator:
        name = pick(forms_, accumulator);
        if (emit) q = mnemonic(name), p = std::string(name) + " a";
        break;
    case fImmediate8:
        name = pick(forms_, aluImmediate);
        if (emit) {
            immediate8(e, f);
            q = mnemonic(name) + (ops.chance(10) ? ".b" : "") + " #" + e;
            p = std::string(name) + " #" + f;
        }
        break;
    case fImmediate16: {
        static const char* const list[] = {"lda", "ldx", "ldy", "cmp", "cpx", "adc", "and"};
        name = pick(forms_, list);
        if (emit) {
            wordOperand(e, f);
            q = mnemonic(name) + ".w #" + e;
            p = std::string(name) + " @w #" + f;
        }
        break;
    }
    case fRepSep: {
        static const char* const list[] = {"rep", "sep"};
        name = pick(forms_, list);
        if (emit) {
            long v = ops.chance(50) ? 0x30 : 0x20;
            q = mnemonic(name) + " #" + hex(v);
            p = std::string(name) + " #" + hex(v);
        }
        break;
    }
    case fBrkCop: {
        static const char* const list[] = {"brk", "cop"};
        name = pick(forms_, list);
        if (emit) {
            long v = ops.below(256);
            q = mnemonic(name) + " #" + std::to_string(v);
            p = std::string(name) + " #" + hex(v);
        }
        break;
    }
    case fDirect:
    case fDirectX:
    case fDirectY: {
        name = form == fDirect ? pick(forms_, direct) : form == fDirectX ? pick(forms_, directX)
                                                                        : (forms_.chance(50) ? "ldx" : "stx");
        if (emit) {
            directOperand(e, f);
            const char* index = form == fDirect ? "" : form == fDirectX ? ",x" : ",y";
            // ldx/stx take E,Y as direct page without a size; the others need ".b".
            bool bare = form == fDirectY && ops.chance(50);
            q = mnemonic(name) + (bare ? "" : ops.chance(15) ? " . b" : ".b") + " " + e + index;
            p = std::string(name) + " @b " + f + index;
        }
        break;
    }
    case fDirectIndirect:
    case fDirectIndexedIndirect:
    case fDirectIndirectY:
    case fDirectIndirectLong:
    case fDirectIndirectLongY:
        name = pick(forms_, alu);
        if (emit) {
            const Equ& d = directs[static_cast<size_t>(ops.below(static_cast<int>(directs.size())))];
            e = d.name;
            switch (form) {
            case fDirectIndirect: q = mnemonic(name) + (ops.chance(30) ? ".b" : "") + " (" + e + ")"; p = std::string(name) + " @b (" + e + ")"; break;
            case fDirectIndexedIndirect: q = mnemonic(name) + " (" + e + ",x)"; p = std::string(name) + " @b (" + e + ",x)"; break;
            case fDirectIndirectY: q = mnemonic(name) + " (" + e + "),y"; p = std::string(name) + " @b (" + e + "),y"; break;
            case fDirectIndirectLong: q = mnemonic(name) + " [" + e + "]"; p = std::string(name) + " @b [" + e + "]"; break;
            default: q = mnemonic(name) + " [" + e + "],Y"; p = std::string(name) + " @b [" + e + "],y"; break;
            }
        }
        break;
    case fStack:
    case fStackIndirectY:
        name = pick(forms_, alu);
        if (emit) {
            long v = 1 + ops.below(15);
            if (form == fStack) {
                q = mnemonic(name) + " " + std::to_string(v) + ",s";
                p = std::string(name) + " @b " + hex(v) + ",s";
            } else {
                q = mnemonic(name) + " (" + std::to_string(v) + ",s),y";
                p = std::string(name) + " @b (" + hex(v) + ",s),y";
            }
        }
        break;
    case fAbsolute:
    case fAbsoluteX:
    case fAbsoluteY:
        name = form == fAbsolute ? pick(forms_, absolute) : form == fAbsoluteX ? pick(forms_, absoluteX) : pick(forms_, alu);
        if (form == fAbsoluteY && std::strcmp(name, "sta") != 0 && forms_.chance(20)) name = "ldx";
        if (emit) {
            wordOperand(e, f);
            const char* index = form == fAbsolute ? "" : form == fAbsoluteX ? ",x" : ",y";
            bool sized = form == fAbsoluteY || ops.chance(20);
            q = mnemonic(name) + (sized ? ".w " : " ") + e + index;
            p = std::string(name) + " @w " + f + index;
        }
        break;
    case fAbsoluteYPlain:
        // E,Y without a size is direct page indexed by Y, which these lack:
        // quelm encodes it as absolute indexed by Y.
        name = pick(forms_, alu);
        if (emit) {
            directOperand(e, f);
            q = mnemonic(name) + " " + e + ",y";
            p = std::string(name) + " @w " + f + ",y";
        }
        break;
    case fJsr:
    case fJmp:
        name = form == fJsr ? "jsr" : "jmp";
        if (emit) {
            wordOperand(e, f, true, true);
            q = mnemonic(name) + " " + e;
            p = std::string(name) + " " + f;
        }
        break;
    case fJmpIndirect:
    case fJmpIndexedIndirect:
    case fJmlIndirect:
        name = form == fJmlIndirect ? "jml" : form == fJmpIndexedIndirect && forms_.chance(50) ? "jsr" : "jmp";
        if (emit) {
            wordOperand(e, f, form == fJmpIndexedIndirect, form == fJmpIndexedIndirect);
            if (form == fJmpIndirect) {
                q = mnemonic(name) + ".w (" + e + ")";
                p = std::string(name) + " (" + f + ")";
            } else if (form == fJmpIndexedIndirect) {
                q = mnemonic(name) + " (" + e + "),x";
                p = std::string(name) + " (" + f + ",x)";
            } else {
                q = mnemonic(name) + ".w (" + e + ")";
                p = "jml [" + f + "]";
            }
        }
        break;
    case fLong:
    case fLongX:
        name = pick(forms_, alu);
        if (emit) {
            longOperand(e, f);
            const char* index = form == fLong ? "" : ",x";
            q = mnemonic(name) + ".l " + e + index;
            p = std::string(name) + " @l " + f + index;
        }
        break;
    case fJsl:
    case fJmpLong:
        if (emit) {
            const Label& l = anyLabel();
            q = form == fJsl ? mnemonic("jsl") + ".l " + l.name : mnemonic("jmp") + ".l " + l.name;
            p = (form == fJsl ? "jsl " : "jml ") + l.name;
        }
        break;
    case fBranch:
    case fBranchLong:
    case fPer: {
        name = form == fBranch ? pick(forms_, branches) : form == fBranchLong ? "brl" : "per";
        if (emit) {
            long bankStart = (pc & ~0xFFFFL) | 0x8000, bankEnd = pc | 0xFFFF;
            long target;
            if (form == fBranch) target = pc + 2 + ops.below(200) - 100;
            else target = bankStart + ops.below(0x8000);
            if (target < bankStart) target = bankStart;
            if (target > bankEnd) target = bankEnd;
            // The label of this bank nearest to the target names it.
            const Label* best = nullptr;
            for (size_t i : labelsOfBank[static_cast<size_t>(pc >> 16)])
                if (!best || std::labs(labels[i].address - target) < std::labs(best->address - target)) best = &labels[i];
            long d = target - best->address;
            std::string t = best->name;
            if (d > 0) t += "+" + std::to_string(d);
            if (d < 0) t += "-" + std::to_string(-d);
            static const char* const sizes[] = {"", "", "", ".b", ".w", ".l"};
            q = mnemonic(name) + sizes[ops.below(6)] + " " + t;
            p = std::string(name) + " " + t;
        }
        break;
    }
    case fBlockMove:
        name = forms_.chance(50) ? "mvn" : "mvp";
        if (emit) {
            long dst = 0x7E + ops.below(2), src = ops.below(0x100);
            q = mnemonic(name) + ".w #" + hex((dst << 8) | src);
            p = std::string(name) + " " + hex(dst) + "," + hex(src);
        }
        break;
    case fPea:
        if (emit) {
            wordOperand(e, f);
            q = mnemonic("pea") + " " + e;
            p = "pea " + f;
        }
        break;
    case fPei:
        if (emit) {
            const Equ& d = directs[static_cast<size_t>(ops.below(static_cast<int>(directs.size())))];
            q = mnemonic("pei") + " (" + d.name + ")";
            p = "pei @b (" + d.name + ")";
        }
        break;
    }
    if (emit) {
        std::string comment = ops.chance(10) ? "\t\t; " + std::string(pick(ops, syllables)) + " " + pick(ops, words) : "";
        line(labelQ + "\t" + q + comment, labelP + "\t" + p + comment);
    } else {
        line("", "");
    }
}

void Generator::data(int form, int count, const std::string& labelQ, const std::string& labelP) {
    std::string q, p;
    if (emit) {
        switch (form) {
        case dString: {
            // The first character of a string is always taken as it is, so
            // escapes and quotes only appear after it.
            std::string qs, ps;
            for (int i = 0; i < count - 1; ++i) {
                char c = pick(ops, words)[0];
                if (i > 0 && ops.chance(15)) c = ' ';
                if (i > 0 && ops.chance(2)) c = '"';
                if (i > 0 && ops.chance(1)) c = '\\';
                if (c == '"') qs += "\\\"", ps += "\"\"";
                else if (c == '\\') qs += "\\\\", ps += "\\";
                else if (ops.chance(10) && c != ' ') qs += std::string("\\") + c, ps += c;
                else qs += c, ps += c;
            }
            q = "dc.b \"" + qs + "\",0";
            p = ".text \"" + ps + "\", 0";
            break;
        }
        case dBytes:
            q = "dc.b ";
            p = ".byte ";
            for (int i = 0; i < count; ++i) {
                std::string a, b;
                if (ops.chance(30)) {
                    const Equ& e = directs[static_cast<size_t>(ops.below(static_cast<int>(directs.size())))];
                    a = b = e.name;
                } else {
                    long v = ops.below(256);
                    a = constantText(ops, v, true);
                    b = hex(v);
                }
                q += (i ? "," : "") + a;
                p += (i ? ", " : "") + b;
            }
            break;
        case dWords:
            q = "dc.w ";
            p = ".word ";
            for (int i = 0; i < count / 2; ++i) {
                std::string a, b;
                if (ops.chance(40)) {
                    const Equ& e = wordsEqu[static_cast<size_t>(ops.below(static_cast<int>(wordsEqu.size())))];
                    a = b = e.name;
                } else {
                    long v = ops.below(0x10000);
                    a = constantText(ops, v, false);
                    b = hex(v);
                }
                q += (i ? ", " : "") + a;
                p += (i ? ", " : "") + b;
            }
            break;
        case dPointerWords:
            q = "dc.w ";
            p = ".word ";
            for (int i = 0; i < count / 2; ++i) {
                const Label& l = anyLabel();
                q += (i ? "," : "") + l.name + "&$ffff";
                p += (i ? ", " : "") + ("(" + l.name + " & $ffff)");
            }
            break;
        default:
            q = "dc.l ";
            p = ".long ";
            for (int i = 0; i < count / 3; ++i) {
                const Label& l = anyLabel();
                q += (i ? "," : "") + l.name;
                p += (i ? ", " : "") + l.name;
            }
            break;
        }
    }
    line(labelQ + "\t" + q, labelP + "\t" + p);
}

void Generator::incbin(int index) {
    long size = incbinSizes[index];
    padFor(size);
    std::string name = "gfx" + std::to_string(index) + ".bin";
    line("\tincbin \"" + name + "\"", "            .binary \"" + name + "\"");
    advance(size);
    bankSwitchIfAtEnd();
}

// Lines of code, data and comments until the line count reaches `untilLine`.
void Generator::body(long untilLine) {
    auto weight = [&](int form) { return everyForm ? 1 : forms[form].weight; };
    int formTotal = 0;
    for (int f = 0; f < numberForms; ++f) formTotal += weight(f);
    int dataTotal = 0;
    for (int w : dataWeights) dataTotal += w;

    while (linesWritten < untilLine && !tooLarge) {
        int kind = forms_.below(100);
        if (kind >= 88) {
            if (kind < 94) {
                if (emit) {
                    std::string c = std::string("; ") + pick(ops, syllables) + " " + pick(ops, words) + " " + pick(ops, syllables);
                    line(ops.chance(50) ? c : "\t" + c, c);
                } else {
                    line("", "");
                }
            } else {
                line("", "");
            }
            continue;
        }

        // Draw the line's form and size first, so a pad can precede its label.
        bool isData = kind >= 70;
        int form = 0, count = 0;
        long size;
        if (isData) {
            int w = forms_.below(dataTotal);
            while (w >= dataWeights[form]) w -= dataWeights[form++];
            switch (form) {
            case dString: count = 3 + forms_.below(4); break;
            case dBytes: count = 1 + forms_.below(4); break;
            case dWords: count = 2 * (1 + forms_.below(2)); break;
            case dPointerWords: count = 2 * (1 + forms_.below(2)); break;
            default: count = 3 * (1 + forms_.below(2)); break;
            }
            size = count;
        } else {
            int w = forms_.below(formTotal);
            while (w >= weight(form)) w -= weight(form++);
            size = forms[form].size;
        }
        padFor(size);

        // Labels: one every labelStride sized lines, and one at the start of
        // every bank, so each bank has a label to name its addresses.
        std::string labelQ, labelP;
        ++sizedLines;
        ++sinceLabel;
        long bank = pc >> 16;
        if (labelsDefined < maxLabels && (sinceLabel >= labelStride || bank != lastLabelBank)) {
            sinceLabel = 0;
            lastLabelBank = bank;
            if (!emit) {
                labels.push_back({pc, names[labelsDefined]});
                if (labelsOfBank.size() <= static_cast<size_t>(bank)) labelsOfBank.resize(static_cast<size_t>(bank) + 1);
                labelsOfBank[static_cast<size_t>(bank)].push_back(labelsDefined);
            }
            const std::string& name = names[labelsDefined];
            ++labelsDefined;
            int style = forms_.below(20);
            if (style == 0) {
                line(name + ":", name);  // a label on a line of its own
            } else {
                labelQ = style == 1 ? "public " + name : style < 12 ? name + ":" : name;
                labelP = name;
            }
        }
        if (isData) data(form, count, labelQ, labelP);
        else instruction(form, labelQ, labelP);
        advance(size);
        bankSwitchIfAtEnd();
    }
}

void Generator::walk(bool emitting) {
    emit = emitting;
    forms_ = Random(0x5EED0001);
    ops = Random(0x5EED0002);
    pc = 0;
    linesWritten = sizedLines = sinceLabel = 0;
    lastLabelBank = -1;
    labelsDefined = 0;

    FILE* files[numberFiles][2] = {};
    const int fileCount = everyForm ? 6 : 4;
    if (emit) {
        for (int i = 0; i < fileCount; ++i) {
            std::string q = dir + "/" + fileBases[i] + (i == 0 ? ".asm" : ".inc");
            std::string p = dir + "/" + fileBases[i] + ".s";
            files[i][0] = std::fopen(q.c_str(), "w");
            files[i][1] = std::fopen(p.c_str(), "w");
            if (!files[i][0] || !files[i][1]) {
                std::fprintf(stderr, "genprog: cannot write in %s\n", dir.c_str());
                std::exit(1);
            }
            static char buffers[2 * numberFiles][1 << 16];
            std::setvbuf(files[i][0], buffers[2 * i], _IOFBF, sizeof buffers[0]);
            std::setvbuf(files[i][1], buffers[2 * i + 1], _IOFBF, sizeof buffers[0]);
        }
    }
    auto use = [&](int i) { out = {files[i][0], files[i][1]}; };

    // The constants.
    use(1);
    line("; constants: direct page variables, registers, work RAM", "; constants");
    for (const std::vector<Equ>* list : {&directs, &wordsEqu, &longs, &consts})
        for (const Equ& e : *list)
            line((e.name == "speed" ? "public " : "") + e.name + "\tequ " + hex(e.value, true), e.name + " = " + hex(e.value));

    use(0);
    line("; generated test program", "; generated test program: the 64tass twin of prog.asm");
    line("", "            .cpu \"65816\"\n            .as\n            .xs");
    line("\tinclude \"defs.inc\"", "            .include \"defs.s\"");
    line("\torg $008000", "            * = 0\n            .logical $008000");
    pc = 0x008000;

    // A .logical block of the twin may not reach across the end of a file:
    // each file closes its block before an include and at its end, and opens
    // one where reading goes on.
    auto resume = [&] {
        if (emit) std::fprintf(out.peer, "            .logical %s\n", hex(pc).c_str());
    };
    auto leave = [&] {
        if (emit) std::fputs("            .endlogical\n", out.peer);
    };
    auto include = [&](const char* name, int file) {
        leave();
        line(std::string("\tinclude \"") + name + ".inc\"", std::string("            .include \"") + name + ".s\"");
        use(file);
        resume();
    };

    // The end of an included file: reading goes on in `file`.
    auto back = [&](int file) {
        leave();
        use(file);
        resume();
    };

    long n = totalLines;
    if (!everyForm) {
        body(n * 15 / 100);
        incbin(0);
        body(n * 40 / 100);
        include("body1", 2);
        body(n * 45 / 100);
        incbin(1);
        body(n * 50 / 100);
        include("body2", 3);
        body(n * 60 / 100);
        incbin(2);
        body(n * 70 / 100);
        back(2);
        body(n * 80 / 100);
        back(0);
        body(n * 90 / 100);
        incbin(3);
    } else {
        body(n * 10 / 100);
        incbin(0);
        body(n * 20 / 100);
        include("body1", 2);
        body(n * 30 / 100);
        include("body2", 3);
        body(n * 40 / 100);
        incbin(1);
        body(n * 45 / 100);
        back(2);
        body(n * 50 / 100);
        back(0);
        body(n * 55 / 100);
        include("body3", 4);
        body(n * 70 / 100);
        incbin(2);
        back(0);
        body(n * 72 / 100);
        include("body4", 5);
        body(n * 90 / 100);
        incbin(3);
        back(0);
    }
    body(n - 1);
    line("; end", "            .endlogical");

    if (emit)
        for (int i = 0; i < fileCount; ++i) {
            std::fclose(files[i][0]);
            std::fclose(files[i][1]);
        }
}

bool Generator::run() {
    Random r(0x4E414D45);
    auto equs = [&](const char* const* list, size_t n, long low, long span, std::vector<Equ>& into) {
        for (size_t i = 0; i < n; ++i) into.push_back({list[i], low + r.below(static_cast<int>(span))});
    };
    equs(directNames, sizeof directNames / sizeof *directNames, 0, 250, directs);
    for (size_t i = 0; i < sizeof wordNames / sizeof *wordNames; ++i)
        wordsEqu.push_back({wordNames[i], i < 28 ? 0x2100 + static_cast<long>(i) * 3 : 0x0200 + r.below(0x1C00)});
    equs(longNames, sizeof longNames / sizeof *longNames, 0x7E0000, 0x20000, longs);
    equs(constNames, sizeof constNames / sizeof *constNames, 1, 100, consts);

    // Label names: in definition order l0001, l0002, ..., or made of two
    // syllables and a number, in no order.
    std::set<std::string> seen;
    for (size_t i = 0; i < maxLabels; ++i) {
        char b[48];
        if (ascending) {
            std::snprintf(b, sizeof b, "l%04zu", i + 1);
        } else {
            do {
                std::snprintf(b, sizeof b, "%s%c%s_%d", pick(r, syllables), 'A' + r.below(26), pick(r, syllables), r.below(1000));
            } while (seen.count(b));
        }
        seen.insert(b);
        names.push_back(b);
    }

    labelStride = (totalLines * 9 / 10 + static_cast<long>(maxLabels) - 401) / static_cast<long>(maxLabels - 400);
    if (labelStride < 1) labelStride = 1;
    walk(false);
    if (tooLarge) {
        std::fprintf(stderr, "genprog: the program does not fit into banks $00 to $ff\n");
        return false;
    }
    walk(true);

    for (int i = 0; i < 4; ++i) {
        std::string name = dir + "/gfx" + std::to_string(i) + ".bin";
        FILE* f = std::fopen(name.c_str(), "wb");
        if (!f) return false;
        for (long k = 0; k < incbinSizes[i]; ++k) std::fputc(static_cast<int>(r.next() & 0xFF), f);
        std::fclose(f);
    }
    FILE* list = std::fopen((dir + "/sources.txt").c_str(), "w");
    if (!list) return false;
    std::fputs("prog.asm\n", list);
    for (int i = 1; i < (everyForm ? 6 : 4); ++i) std::fprintf(list, "%s.inc\n", fileBases[i]);
    std::fclose(list);
    std::printf("%ld lines, %zu labels, %ld bytes\n", linesWritten, labelsDefined,
                ((pc >> 16) * 0x8000) + (pc & 0x7FFF));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: genprog DIR LINES [ascending] [forms]\n");
        return 2;
    }
    long lines = std::atol(argv[2]);
    bool ascending = false, everyForm = false;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "ascending") == 0) ascending = true;
        else if (std::strcmp(argv[i], "forms") == 0) everyForm = true;
        else {
            std::fprintf(stderr, "genprog: unknown word %s\n", argv[i]);
            return 2;
        }
    }
    Generator g(argv[1], lines, ascending, everyForm);
    return g.run() ? 0 : 1;
}
