/*
 * Builds families of assembler source programs in a repeatable way, runs an assembler executable
 * on one of them in a temporary directory, and boils inputs and results down to one line of
 * digests. programs() hands out one share of a family, run() turns a program into an outcome, and
 * digestLine() prints the pair in the form that readRecord() loads again, keyed by program name. A
 * generated program depends on its index alone, because its choices come from seeded random
 * streams. The order and number of draws are therefore part of the corpus: one draw added, dropped
 * or moved changes the text that follows it, and with it the digests.
 */
#include "recorded_corpus.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <set>
#include <sstream>
#include <stdexcept>

#include "testutil.h"

namespace recorded {

namespace {

namespace fs = std::filesystem;

// xorshift64: the same choices on every machine.
struct Random {
    uint64_t state;
    // The multiplier is odd, so different seeds give different states. The added constant keeps
    // seed 0 away from state 0, a state that xorshift can never leave.
    explicit Random(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull) {}
    uint64_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    // Gives 0 to n-1. n must not be 0, since the remainder would then divide by zero; callers that
    // index a list see to it that the list has an element.
    unsigned below(unsigned n) { return static_cast<unsigned>(next() % n); }
    // Takes one draw whatever the answer. chance(30) is true for the remainders 0 to 29.
    bool chance(unsigned percent) { return below(100) < percent; }
    template <size_t N>
    const char* pick(const char* const (&list)[N]) { return list[below(N)]; }
};

// Written as a store per digit: g++ 12 with -O2 and the sanitizers made the
// lower-case digits of an appending loop over a chosen table all the same.
std::string hexText(uint64_t v, int digits, bool upper) {
    const char* const set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string s(static_cast<size_t>(digits), '0');
    // Fills from the right: for 0x1a in 4 digits, i=0 puts "a" at position 3 and i=1 puts "1" at
    // position 2, giving "001a". Digits that do not fit are dropped, and more than 16 digits would
    // shift by 64 bits or beyond, which C++ leaves undefined.
    for (int i = 0; i < digits; ++i) s[static_cast<size_t>(digits - 1 - i)] = set[(v >> (4 * i)) & 15];
    return s;
}

// The well-known 64-bit FNV-1a hash: each byte is mixed in before the multiplication, which wraps
// modulo 2^64. Changing it would change each digest made here.
uint64_t fnv(const std::string& bytes) {
    uint64_t h = 0xcbf29ce484222325ull;
    // Read as unsigned char, so that a byte above 0x7f is not sign-extended into the upper bits on
    // machines where char is signed.
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

// Sixteen digits with leading zeros kept and no spaces, so it can stand as part of a
// space-separated field in digestLine().
std::string digest(const std::string& bytes) { return hexText(fnv(bytes), 16, false); }

// The parts one after another. The elements of a braced list are evaluated
// in order, the operands of "+" are not: a chain of "+" over random draws
// would give another program under another compiler or optimisation.
std::string cat(std::initializer_list<std::string> parts) {
    std::string s;
    for (const std::string& part : parts) s += part;
    return s;
}

// ---------------------------------------------------------------------------
// Generated programs. Every line is of the language as it stands; most are
// valid, a few are faults that stay faults (no line here starts with ".",
// "@", "-" or "+", and "<", ">", "^", "'", "=" and a "(" in data appear only
// in strings and comments, which must keep reading as they do).

const char* const implied[] = {"clc", "cld", "cli", "clv", "dex", "dey", "inx", "iny", "nop", "pha",
                               "phb", "phd", "phk", "php", "phx", "phy", "pla", "plb", "pld", "plp",
                               "plx", "ply", "rti", "rtl", "rts", "sec", "sed", "sei", "stp", "tax",
                               "tay", "tcd", "tcs", "tdc", "tsc", "tsx", "txa", "txs", "txy", "tya",
                               "tyx", "wai", "xba", "xce"};
const char* const accumulatorOps[] = {"asl", "lsr", "rol", "ror", "inc", "dec"};
const char* const aluOps[] = {"lda", "adc", "sbc", "cmp", "and", "ora", "eor"};
const char* const storeAndAlu[] = {"lda", "sta", "adc", "sbc", "cmp", "and", "ora", "eor"};
const char* const immediateOps[] = {"lda", "ldx", "ldy", "adc", "sbc", "cmp", "cpx", "cpy", "and", "ora",
                                    "eor", "bit"};
const char* const directOps[] = {"lda", "sta", "adc", "sbc", "cmp", "and", "ora", "eor", "ldx", "ldy",
                                 "stx", "sty", "stz", "inc", "dec", "asl", "lsr", "rol", "ror", "bit",
                                 "cpx", "cpy", "tsb", "trb"};
const char* const absoluteOps[] = {"lda", "sta", "adc", "sbc", "cmp", "and", "ora", "eor", "ldx", "ldy",
                                   "stx", "sty", "stz", "inc", "dec", "asl", "lsr", "rol", "ror", "bit",
                                   "cpx", "cpy", "tsb", "trb", "jmp", "jsr"};
// Also used by instruction() for the one-byte operand with ",x", so a mnemonic belongs here only
// if the processor can index by x in both widths. That is why stx, ldx and tsb are absent.
const char* const absoluteXOps[] = {"lda", "sta", "adc", "sbc", "cmp", "and", "ora", "eor", "ldy", "stz",
                                    "inc", "dec", "asl", "lsr", "rol", "ror", "bit"};
const char* const branchOps[] = {"bcc", "bcs", "beq", "bmi", "bne", "bpl", "bra", "bvc", "bvs"};
const char* const allMnemonics[] = {
    "adc", "and", "asl", "bcc", "bcs", "beq", "bit", "bmi", "bne", "bpl", "bra", "brk", "brl", "bvc",
    "bvs", "clc", "cld", "cli", "clv", "cmp", "cop", "cpx", "cpy", "dec", "dex", "dey", "eor", "inc",
    "inx", "iny", "jml", "jmp", "jsl", "jsr", "lda", "ldx", "ldy", "lsr", "mvn", "mvp", "nop", "ora",
    "pea", "pei", "per", "pha", "phb", "phd", "phk", "php", "phx", "phy", "pla", "plb", "pld", "plp",
    "plx", "ply", "rep", "rol", "ror", "rti", "rtl", "rts", "sbc", "sec", "sed", "sei", "sep", "sta",
    "stp", "stx", "sty", "stz", "tax", "tay", "tcd", "tcs", "tdc", "trb", "tsb", "tsc", "tsx", "txa",
    "txs", "txy", "tya", "tyx", "wai", "xba", "xce"};
// Operand shapes for any mnemonic: many of the pairs are errors, of many
// kinds, and each must stay the error it is.
const char* const anyShape[] = {"", " #$12", ".b #$12", ".w #$1234", ".l #5", " $12", ".b $12", ".b $12,x",
                                ".b $12,y", " $1234,x", " $1234,y", ".l $123456", ".l $123456,x",
                                " ($12)", ".b ($12)", " ($12,x)", " ($12),y", " [$12]", " [$12],y",
                                " 3,s", " (3,s),y", ".w ($1234)", " ($1234,x)", ".w #$7e7f", " here",
                                ".l here", ".b here", ".w here", " ($1234),x", ".q $12", " #", ".",
                                " a", " $12,z", " 3,S", " ($12", " [$12", " $12 $34"};
// Lines that are errors today and stay errors: each of another kind.
const char* const faults[] = {
    "\tlda #",
    "\tldq $12",
    "\tlda undefinedName",
    "\tlda $12,q",
    "\tdc.b \"open",
    "\tlda $12 junk",
    "9bad:\tnop",
    "\tdc.b 300",
    "\tdc.w 70000",
    "\tdc.l $1000000",
    "\tbra $ffff",
    "\tlda.q $12",
    "\tlda.l #5",
    "\trts.w",
    "\tstx $10,x",
    "\tdc.w \"s\"",
    "\tequ 5",
    "\tlda.b #300",
    "\tldx #$1234",
    "loop: 12",
    "\tjml here",
    "\tmvn $7e,$7f",
    "\tlda ($10,y)",
    "\tlda [$10],x",
    "\tdc.b 1,",
    "\tdc.b",
    "\tdc.b \"\"",
    "\tlda 1+",
    "\tlda +1",
    "\tlda 5--1",
    "\tlda $",
    "\tlda %2",
    "\tlsr a",
    "x1 y1 z1",
    "\tdb 1",
    "\tincbin nofile",
    "\tincbin \"bin7\" extra",
    "\tinclude \"inc/empty.inc\" extra",
    "\tlda.b ($10),x",
    "\tlda.w [$10]",
    "\tlda.b 3,s",
    "\tpad $7000",
    "\tpad name",
    "lateName equ laterLabel+1",
    "\tlda.w #notYet",
    "\tlda later9",
};
// Faults that stop the pass at once (one program in several gets one).
const char* const stoppers[] = {
    "\torg $809000",
    "\tinclude \"missing.inc\"",
    "\tincbin \"missing.bin\"",
    "\tinclude \"inc/self.inc\"",
};
// The last entry reaches the bytes of the first by a detour through a parent directory, and bin0
// is an empty file, so an incbin of no bytes occurs too.
const char* const binaryNames[] = {"bin7", "bin0", "bin300", "inc/../bin7"};
const char* const words[] = {"PRESS", "START", "Hi", "go", "world", "OK", "menu"};
// Text whose characters the language grows around: in strings and comments
// it is text and nothing else.
const char* const oddText[] = {"'A'", "<lo", ">hi", "^bank", "@loop", "- ", "+", "--", ".if 1", "x = 5",
                               "(1+2)*3", "\\\\", "\\\"", ";", ",", ".endif", "#<label", "lda -", "bra +"};

// Produces source text piece by piece and remembers what that text has defined, so that later
// pieces can refer to it. The counters move when a piece is made, not when it is written out: a
// caller that throws away the result of newLabel() or line() leaves references to names that are
// not in the program.
struct Generator {
    Random r;
    unsigned labels = 0;     // l0, l1, ... defined so far
    unsigned bankStart = 0;  // the first of them in the bank being assembled
    // Runs in step with equValues: the value of equNames[i] is equValues[i], which lets
    // expression() work out results that use the name.
    std::vector<std::string> equNames;
    std::vector<long> equValues;
    unsigned pads = 0;
    bool faulty;
    bool defineLabels = true;       // false in included files, which may come twice
    std::set<std::string> special;  // names other than l0, l1, ... defined so far

    explicit Generator(uint64_t seed, bool faulty) : r(seed), faulty(faulty) {}

    // One draw decides: 1 in 20 words becomes all upper case, 1 in 20 gets an upper-case first
    // character, the rest stay as given. For ".b" the second choice changes nothing, as its first
    // character is the dot.
    std::string cased(const std::string& word) {
        unsigned k = r.below(20);
        std::string s = word;
        if (k == 0) std::transform(s.begin(), s.end(), s.begin(), ::toupper);
        else if (k == 1 && !s.empty()) s[0] = static_cast<char>(::toupper(s[0]));
        return s;
    }
    // Must never be empty: newLabel() can return a bare name without a colon, and the blank that
    // starts the following instruction is then all that separates the two words.
    std::string space() {
        unsigned k = r.below(8);
        return k < 5 ? "\t" : k == 5 ? " " : k == 6 ? "    " : " \t";
    }
    std::string hex(long v, int digits) { return "$" + hexText(static_cast<uint64_t>(v), digits, r.chance(30)); }
    // A constant with value `v` (0 <= v), written in one of the three bases.
    std::string constant(long v) {
        // Half the draws give hex, padded to 2, 4 or 6 digits by size: 200 becomes $c8 and 300
        // becomes $012c. Binary is padded to 8 or 16 digits, so 5 becomes %00000101; a value above
        // 0xFFFF that draws binary is written in decimal instead.
        unsigned k = r.below(10);
        if (k < 5) return hex(v, v > 0xFFFF ? 6 : v > 0xFF ? 4 : 2);
        if (k < 8 || v > 0xFFFF) return std::to_string(v);
        std::string s;
        for (int bit = v > 0xFF ? 15 : 7; bit >= 0; --bit) s += (v >> bit & 1) ? '1' : '0';
        return "%" + s;
    }
    // A label of the bank being assembled, for absolute operands and
    // branches; any label for long ones.
    std::string labelRef() {
        if (!defineLabels) return hex(0x200 + r.below(0x1000), 4);  // an included file knows no bank
        // With bankStart 4 and labels 9 this picks one of l4 to l8. When the bank has no numbered
        // label yet it falls back on "here", which generated() puts right after the org line.
        return labels > bankStart ? "l" + std::to_string(bankStart + r.below(labels - bankStart)) : "here";
    }
    std::string anyLabel() { return labels ? "l" + std::to_string(r.below(labels)) : "here"; }
    // An expression of constants and equ names whose value, left to right,
    // lies in 0 .. limit; `value` receives it.
    std::string expression(long limit, long* valueOut = nullptr) {
        // The start value is capped at 4000 even for a larger limit. The 1 added to the bound
        // makes the limit itself a possible draw.
        long value = r.below(static_cast<unsigned>(std::min(limit, 4000L)) + 1);
        std::string text;
        // A named value can be as large as 0xFFFF whatever the limit of this call is; the masking
        // at the end brings it back into range.
        if (!equNames.empty() && r.chance(25)) {
            size_t i = r.below(static_cast<unsigned>(equNames.size()));
            text = equNames[i];
            value = equValues[i];
        } else {
            text = constant(value);
        }
        unsigned terms = r.chance(60) ? 0 : 1 + r.below(3);
        // Left to right, "-200*-1" is -200 and then 200 again, so value needs no change.
        if (terms == 0 && r.chance(10)) text = "-" + text + "*-1";  // a leading minus, undone
        for (unsigned t = 0; t < terms; ++t) {
            // Never 0, so the division below cannot divide by zero. With at most three terms the
            // largest product is 65535*15*15*15, about 221 million, which fits even a 32-bit long.
            long operand = 1 + r.below(15);
            const char* blank = r.chance(15) ? " " : "";
            std::string right = blank + constant(operand);
            // value is updated term by term just as the text grows, with no operator precedence:
            // "7+3*2" counts as 20, not 13. Text and value must be changed together in each case,
            // since equ lines store the value for later expressions.
            switch (r.below(6)) {
            case 0: text += blank + std::string("+") + right; value += operand; break;
            case 1: text += blank + std::string("-") + right; value -= operand; break;
            case 2: text += blank + std::string("*") + right; value *= operand; break;
            case 3: text += blank + std::string("/") + right; value /= operand; break;
            case 4: text += blank + std::string("&") + right; value &= operand; break;
            default: text += blank + std::string("|") + right; value |= operand; break;
            }
        }
        // Brings the result into range in the text and in value alike. With limit 255, "3-10" is
        // -7 and the added "&$ff" makes it 249; an equ name worth 1000 becomes 232. A limit of
        // 0xFFFFFF also gets the 16-bit mask, which stays well inside it.
        if (value < 0 || value > limit) {
            text += limit >= 0xFFFF ? "&$ffff" : "&$ff";
            value &= limit >= 0xFFFF ? 0xFFFF : 0xFF;
        }
        if (valueOut) *valueOut = value;
        return text;
    }
    // Label expressions for words and longs.
    std::string labelWord() {
        std::string l = labelRef();
        // A label's address carries its bank above the low 16 bits, too much for a word, so each
        // form ends in a mask. Left to right, with a label at $808123, "/256&$ff" gives $81 and
        // "+2&$ffff" gives $8125.
        switch (r.below(5)) {
        case 0: return l + "&$ffff";
        case 1: return l + "/256&$ff";
        case 2: return l + "-" + labelRef() + "&$ffff";
        case 3: return l + " & $FFFF";
        default: return l + "+2&$ffff";
        }
    }
    std::string newLabel() {
        if (!defineLabels) return "";
        // The number is used up here, before the caller asks for the rest of the line. An
        // instruction made after it may therefore already refer to this label, which depends on
        // cat() getting its parts in order.
        std::string name = "l" + std::to_string(labels++);
        switch (r.below(12)) {
        case 0: return cased("public") + " " + name + ":";
        case 1: return name;
        case 2: return "  " + name + ":";
        default: return name + ":";
        }
    }
    std::string dataLine() {
        std::string s = cat({space(), cased("dc."), r.chance(50) ? "b" : r.chance(50) ? "w" : "l", space()});
        unsigned items = 1 + r.below(6);
        // The width is read back from the start of the line, which at this point holds only blanks
        // and the directive, so no string or label text can be mistaken for it.
        bool bytes = s.find(".b") != std::string::npos || s.find(".B") != std::string::npos;
        bool words16 = s.find(".w") != std::string::npos || s.find(".W") != std::string::npos;
        for (unsigned i = 0; i < items; ++i) {
            if (i) s += r.chance(20) ? " , " : ",";
            unsigned k = r.below(10);
            // Only byte data takes strings. The odd texts with a quote or backslash carry their
            // own escaping backslash, so the closing quote added here still ends the string.
            if (bytes && k < 3) {
                std::string text = cat({r.pick(words), " ", r.pick(oddText)});
                s += "\"" + text + "\"";
            } else if (bytes && k == 3) {
                // Covers -1 to -128, the negative values that a signed byte can hold. The next
                // case writes the minus apart from its number.
                s += "-" + std::to_string(1 + r.below(128));
            } else if (bytes && k == 4) {
                s += "- " + std::to_string(1 + r.below(100));
            } else if (!bytes && k < 4) {
                // Words need the masked forms of labelWord(). A long has room for the bank, so it
                // can take a label from any bank without a mask.
                s += words16 ? labelWord() : cat({anyLabel(), r.chance(50) ? "" : "+1"});
            } else {
                s += expression(bytes ? 255 : words16 ? 65535 : 0xFFFFFF);
            }
        }
        return s;
    }
    std::string instruction() {
        const std::string sp = space();
        // The number of cases that share a result sets its weight: plain implied instructions get
        // 4 of 30 draws, most operand forms 1. Changing the bound or moving a case changes the
        // generated programs from the first instruction on.
        switch (r.below(30)) {
        case 0: case 1: case 2: case 3: return sp + cased(r.pick(implied));
        case 4: return sp + cased(r.pick(accumulatorOps));
        case 5: case 6: return cat({sp, cased(r.pick(immediateOps)), " #", expression(255)});
        case 7: return cat({sp, cased(r.pick(immediateOps)), cased(".b"), " #", expression(255)});
        case 8: return cat({sp, cased(r.pick(immediateOps)), cased(".w"), " #", expression(65535)});
        case 9: {
            std::string word = cased(r.chance(50) ? "rep" : "sep");
            // Gives 0x10 or 0x20, and in about a third of the draws both as 0x30: on the 65816
            // these are the width flags of the index registers and of the accumulator.
            unsigned bits = 0x10u << r.below(2);
            if (r.chance(30)) bits |= 0x30;
            return cat({sp, word, " #", hex(bits, 2)});
        }
        case 10: case 11: return cat({sp, cased(r.pick(directOps)), ".b ", expression(255)});
        case 12: return cat({sp, cased(r.pick(absoluteXOps)), ".b ", expression(255), (r.chance(50) ? ",x" : ",X")});
        case 13: return cat({sp, cased(r.pick(storeAndAlu)), " (", expression(255), "),y"});
        case 14: return cat({sp, cased(r.pick(storeAndAlu)), " [", expression(255), "]", (r.chance(50) ? ",y" : "")});
        case 15: return cat({sp, cased(r.pick(storeAndAlu)), " (", expression(255), ",x)"});
        case 16: return cat({sp, cased(r.pick(storeAndAlu)), " ", std::to_string(r.below(16)), ",s"});
        case 17: return cat({sp, cased(r.pick(storeAndAlu)), " (", std::to_string(r.below(16)), ",s),y"});
        // The address lies in 0x100 to 0x7fff, above what one byte can hold, and is written with
        // four digits.
        case 18: case 19: return cat({sp, cased(r.pick(absoluteOps)), " ", hex(0x100 + r.below(0x7F00), 4)});
        case 20: return cat({sp, cased(r.pick(absoluteXOps)), " ", labelRef(), (r.chance(50) ? ",x" : "")});
        case 21: return cat({sp, cased(r.pick(storeAndAlu)), cased(".l"), " ", hex(0x7E0000 + r.below(0x20000), 6), (r.chance(40) ? ",x" : "")});
        case 22: {
            // A branch to the latest label or to the next one.
            if (!defineLabels) return sp + cased(r.pick(implied));
            // "l" plus labels is the name that the next newLabel() will hand out, so this is a
            // forward reference. The backward choice needs a label in the current bank: right
            // after a pad, older labels are in another bank and out of reach of a branch.
            std::string target = labels > bankStart && r.chance(60) ? "l" + std::to_string(labels - 1)
                                                        : "l" + std::to_string(labels);
            return cat({sp, cased(r.pick(branchOps)), " ", target});
        }
        case 23:
            if (!defineLabels) return sp + cased(r.pick(implied));
            return cat({sp, cased(r.chance(50) ? "brl" : "per"), " ", labelRef()});
        case 24: return cat({sp, cased(r.chance(50) ? "jsl" : "jmp"), ".l ", anyLabel()});
        case 25: return sp + (r.chance(50) ? "jml.w ($fffc)" : r.chance(50) ? "jmp.w ($1234)" : "jmp ($1234),x");
        case 26: return cat({sp, cased(r.chance(50) ? "mvn" : "mvp"), ".w #", hex(0x7E7F + r.below(2), 4)});
        case 27: return sp + (r.chance(50) ? "pea " + labelRef() : "pei (" + expression(255) + ")");
        case 28: return cat({sp, cased(r.pick(storeAndAlu)), " (", expression(255), ")"});
        default:
            // Any pair, often an error, in the programs that have faults.
            if (faulty) return cat({sp, cased(r.pick(allMnemonics)), r.pick(anyShape)});
            return sp + cased(r.pick(implied));
        }
    }
    std::string comment() {
        return cat({space(), ";", r.pick(oddText), " ", r.pick(words)});
    }
    // One line of body text: `inInclude` lines leave out what needs the main
    // file's context.
    std::string line(bool inInclude) {
        // A step whose condition fails lets k fall through to the next one that fits, so the
        // shares differ by context. In an included file k=78 skips the equ step and gives an
        // incbin; in a main file k=83 after two pads gives a long label name.
        unsigned k = r.below(100);
        if (k < 48) return cat({r.chance(15) ? newLabel() : "", instruction(), r.chance(15) ? comment() : ""});
        if (k < 60) return cat({r.chance(15) ? newLabel() : "", dataLine()});
        if (k < 68) return defineLabels ? newLabel() : comment();
        if (k < 72) return comment();
        if (k < 75) return "";
        if (k < 77) return r.chance(50) ? "   " : "\t ";
        if (k < 80 && !inInclude) {
            // The expression is made before the new name is added to the lists, so an equ can use
            // only names defined above it and never itself. Numbering by list size gives e0, e1
            // and so on without repeats.
            std::string name = "e" + std::to_string(equNames.size());
            long value = 0;
            std::string text = cat({r.chance(10) ? cased("public") + " " : "", name, space(), cased("equ"), " ",
                                    expression(0xFFFF, &value)});
            equNames.push_back(name);
            equValues.push_back(value);
            return text;
        }
        if (k < 82) return cat({space(), cased("incbin"), " \"", r.pick(binaryNames), "\""});
        if (k < 84 && !inInclude && pads < 2) {
            // At most two pads to a program. The labels so far belong to the bank being left, so
            // bankStart moves up to the next number, and a label is defined at once to give
            // labelRef() a target in the new bank.
            ++pads;
            std::string text = cat({space(), cased("pad"), r.chance(50) ? "" : " ; to the next bank"});
            if (!defineLabels) return text;
            bankStart = labels;
            return text + "\n" + newLabel();
        }
        if (k < 86 && defineLabels) {
            // A label as long as a name may be, and longer (cut to 32).
            unsigned length = 30 + r.below(6);
            // The name has 31 to 36 characters with its leading "n".
            std::string name = "n" + std::string(length, static_cast<char>('a' + r.below(26)));
            // Compared by the first 32 characters, because names that differ only after them count
            // as the same: "n" with 31 or with 33 times "q" would be defined twice. If the name is
            // taken, k falls through to the line of semicolons below.
            if (special.insert(name.substr(0, 32)).second) return cat({name, ":", space(), "nop"});
        }
        // The line holds nothing but semicolons, so wherever it is cut, the remainder begins with
        // one and is a comment as well.
        if (k < 88) return cat({space(), std::string(1024 + r.below(200), ';')});  // read as two lines
        if (k < 92 && defineLabels) {
            // Labels with the names of words the language has or may grow.
            static const char* const names[] = {"bne:", "org:", "if:", "endif", "error:", "macro:", "rept",
                                                "equ:", "a:", "x"};
            std::string name = r.pick(names);
            // Keeps each of these names to one definition in a program. On a repeat the draw falls
            // through to a fault line in a faulty program, or else to an ordinary instruction.
            if (special.insert(name).second) return cat({name, space(), r.chance(50) ? "rts" : ""});
        }
        if (k < 95 && faulty) return r.pick(faults);
        return instruction();
    }
};

// The files an include line may name, as written from main.asm.
const char* const includeNames[] = {"inc/a.inc", "inc/empty.inc", "inc/nolf.inc", "inc/dos.inc",
                                    "inc/outer.inc", "inc\\a.inc"};

// Makes program number index, with its included files, binary files and options. The main text and
// the included files use separate generators, so a change to how many draws one takes leaves the
// text of the other alone.
Program generated(unsigned index) {
    // A stream of its own settles whether the program has faults, so that this decision uses up no
    // draw of the generator that writes the text.
    Random pick(index + 77);
    const bool faulty = pick.chance(35);
    Generator g(index, faulty);
    std::string main;
    // Before the org: equ lines, an unlabelled include of definitions.
    if (g.r.chance(30)) main += cat({"first", g.space(), g.cased("equ"), " ", g.expression(255), "\n"});
    if (g.r.chance(20)) main += cat({g.space(), g.cased("include"), " \"inc/defs.inc\"\n"});
    if (g.r.chance(10)) main += "; a program with an odd start\n\n";
    // The last two entries are $808000 again, in binary and in decimal. The draw below is over 7,
    // the number of entries, and must follow if the list changes.
    static const char* const origins[] = {"$808000", "$008000", "$C08000", "$80C000", "$8000", "%100000001000000000000000",
                                          "8421376"};
    // A program without faults always gets its org. A faulty one goes without it in about 3 of 100
    // cases, and only faulty ones take the draw.
    if (!faulty || g.r.chance(97)) main += cat({g.space(), g.cased("org"), " ", origins[g.r.below(7)], "\n"});
    main += "here:\n";
    // Each seventh program can run to 604 steps, the others to 124. A step can give more than one
    // line, as a pad brings a label with it.
    unsigned lines = 5 + g.r.below(index % 7 == 0 ? 600 : 120);
    for (unsigned i = 0; i < lines; ++i) {
        if (g.r.chance(3)) {
            main += cat({g.r.chance(20) ? g.newLabel() : "", g.space(), g.cased("include"), " \"",
                         g.r.pick(includeNames), "\"\n"});
            continue;
        }
        main += g.line(false) + "\n";
    }
    if (faulty && g.r.chance(15)) main += g.r.pick(stoppers) + std::string("\n");
    // Defined after everything else, which makes the "lda later9" among the fault lines a
    // reference to a label further down.
    main += "later9:\n";
    if (g.r.chance(50)) main += "\tnop";  // the last line without a line feed
    else main += "\trts\n";
    // Puts a carriage return before each line feed, once the text is complete, so a last line
    // without a line feed also stays without a carriage return.
    if (g.r.chance(8)) {
        std::string dos;
        for (char c : main) {
            if (c == '\n') dos += '\r';
            dos += c;
        }
        main = dos;
    }

    Program p;
    p.family = "generated";
    char name[32];
    // Padded to four digits, so index 7 is gen/0007. The name is the key under which readRecord()
    // files the line, so it must stay unique and free of spaces.
    std::snprintf(name, sizeof name, "gen/%04u", index);
    p.name = name;
    p.files["main.asm"] = main;
    // Never faulty and never defining labels: main.asm may include the same file several times,
    // and a label in it would then be defined twice.
    Generator inc(index * 31 + 5, false);
    inc.defineLabels = false;
    std::string a;
    for (unsigned i = 0, n = 2 + inc.r.below(30); i < n; ++i) a += inc.line(true) + "\n";
    p.files["inc/a.inc"] = a;
    p.files["inc/defs.inc"] = "defA equ $2100\npublic defB equ defA+1\n; only constants\n";
    p.files["inc/empty.inc"] = "";
    p.files["inc/nolf.inc"] = "\tinx\n\tdey";
    std::string dos;
    for (unsigned i = 0, n = 1 + inc.r.below(10); i < n; ++i) dos += inc.line(true) + "\r\n";
    p.files["inc/dos.inc"] = dos;
    p.files["inc/outer.inc"] = "\tinx\n\tinclude \"inc/inner.inc\"\n\tdex\n";
    p.files["inc/inner.inc"] = "\tiny\n\tinclude \"nolf.inc\"\n\tdey\n";  // found beside inner.inc
    // Includes itself without end; one of the stopper lines names it.
    p.files["inc/self.inc"] = "\tnop\n\tinclude \"inc/self.inc\"\n";
    p.files["bin0"] = "";
    p.files["bin7"] = asmtest::pattern(7, index);
    p.files["bin300"] = asmtest::pattern(300, index);

    static const std::vector<std::vector<std::string>> optionSets = {
        {"list", "labels", "sym", "deps", "sfc"},
        {"object", "list", "pubs"},
        {"LIST", "Labels", "sfc", "explain"},
        {},
        {"object", "sym", "deps", "-list"},
        {"list", "labels", "pubs", "sym", "deps", "sfc", "object", "explain"},
    };
    p.args = {"main.asm"};
    // Six option sets in turn. Since 6 and 7 have no common factor, the longer programs at each
    // seventh index also meet all six sets.
    for (const std::string& o : optionSets[index % optionSets.size()]) p.args.push_back(o);
    return p;
}

// Raising it adds programs at the end and leaves the earlier ones as they are, because each
// depends only on its own index.
constexpr unsigned generatedCount = 3000;

// ---------------------------------------------------------------------------
// The benchmark generator's programs at small sizes.

struct GenprogCase {
    unsigned lines;
    const char* variant;  // "", "ascending" or "forms"
};

// Eighteen sizes with three variants each give 54 cases. genprog() finds a case by its position,
// so the order here decides which program an index means.
std::vector<GenprogCase> genprogCases() {
    std::vector<GenprogCase> cases;
    const unsigned sizes[] = {1, 2, 5, 10, 20, 40, 60, 100, 150, 200, 300, 450, 700, 1000, 1500, 2500, 4000, 6000};
    for (unsigned n : sizes)
        for (const char* v : {"", "ascending", "forms"}) cases.push_back({n, v});
    return cases;
}

Program genprog(unsigned index) {
    // Two indexes share a case and differ in their options: index 7 is case 3, two lines with no
    // variant, with the options of the odd index, and is named genprog/2/b.
    GenprogCase c = genprogCases()[index / 2];
    testutil::TempDir dir;
    std::vector<std::string> args = {dir.path(), std::to_string(c.lines)};
    if (*c.variant) args.push_back(c.variant);
    testutil::RunResult made = testutil::run(GENPROG_PATH, args, dir.path());
    // Stops here, so that a failed generator run cannot pass as a program with few or no files.
    if (made.exitCode != 0) throw std::runtime_error("genprog failed: " + made.err);
    Program p;
    p.family = "genprog";
    p.fromCheckout = true;
    p.files = asmtest::snapshot(dir.path());
    // Only quelm's files: the peer's twins and the floor's list stay out.
    for (auto it = p.files.begin(); it != p.files.end();)
        it = (it->first.size() > 2 && it->first.compare(it->first.size() - 2, 2, ".s") == 0) ||
                     it->first == "sources.txt"
                 ? p.files.erase(it)
                 : std::next(it);
    p.name = "genprog/" + std::to_string(c.lines) + (*c.variant ? std::string("-") + c.variant : "") +
             (index % 2 ? "/b" : "/a");
    p.args = index % 2 ? std::vector<std::string>{"prog.asm", "object", "list", "pubs", "deps"}
                       : std::vector<std::string>{"prog.asm", "list", "labels", "sym", "sfc", "explain"};
    return p;
}

// ---------------------------------------------------------------------------
// The fuzzing seeds (a source and, behind a line ";##", the file it reaches
// as inc.asm, sub/inc.asm or sub\inc.asm) and line edits of them.

std::vector<std::pair<std::string, std::string>> seeds() {
    std::vector<std::pair<std::string, std::string>> out;
    fs::path dir = fs::path(testutil::repoDir()) / "fuzz" / "corpus" / "quelm";
    std::error_code ec;
    // With an error code given, a directory that cannot be opened yields no entries instead of an
    // exception, and the family is then empty.
    for (const auto& entry : fs::directory_iterator(dir, ec))
        if (entry.is_regular_file()) out.push_back({entry.path().filename().string(), testutil::readFile(entry.path().string())});
    // A directory lists its entries in no fixed order. Sorting gives each seed the same position
    // everywhere, and that position decides which part of the family its programs fall into.
    std::sort(out.begin(), out.end());
    return out;
}

// Counts the edited forms only. Edit 0, the seed as it stands, comes on top, so a seed gives 41
// programs.
constexpr unsigned editsPerSeed = 40;

// A final line feed adds no empty line: both "a\nb" and "a\nb\n" give two lines, while "a\n\nb"
// gives three with an empty one in the middle. Carriage returns stay in their lines.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            if (start < text.size()) lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string joinLines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

Program seedProgram(const std::string& seedName, const std::string& bytes, unsigned edit) {
    std::string main = bytes, inc;
    const std::string separator = "\n;##\n";
    // The line feed before the marker stays with the main part: "nop\n;##\ninx\n" splits into
    // "nop\n" and "inx\n". Without a marker the whole seed is the main file and the included file
    // is empty.
    size_t at = bytes.find(separator);
    if (at != std::string::npos) {
        main = bytes.substr(0, at + 1);
        inc = bytes.substr(at + separator.size());
    }
    if (edit) {
        // Deleting, doubling and swapping whole lines, and putting in lines
        // of the generator: the text stays of the language as it stands.
        Random r(edit * 1000003u + seedName.size());
        // Seeded by the edit number alone, so the first line it makes for a given edit is the same
        // in each seed. It is set to faulty, so the lines put in can be errors too.
        Generator g(edit, true);
        std::vector<std::string> lines = splitLines(main);
        for (unsigned k = 0, n = 1 + r.below(4); k < n; ++k) {
            // A deletion may have emptied the list, or the seed had no lines. One empty line keeps
            // the bound of the next draw from being 0.
            if (lines.empty()) lines.push_back("");
            size_t i = r.below(static_cast<unsigned>(lines.size()));
            switch (r.below(4)) {
            case 0: lines.erase(lines.begin() + static_cast<long>(i)); break;
            // The inserted value is an element of the same vector, which the standard library
            // allows for this form of insert.
            case 1: lines.insert(lines.begin() + static_cast<long>(i), lines[i]); break;
            case 2: std::swap(lines[i], lines[r.below(static_cast<unsigned>(lines.size()))]); break;
            default: lines.insert(lines.begin() + static_cast<long>(i), g.line(true)); break;
            }
        }
        // Each line comes back with a line feed, so an edited seed always ends in one even if the
        // original did not. Edit 0 skips this and keeps its bytes exactly.
        main = joinLines(lines);
    }
    Program p;
    p.family = "seeds";
    p.fromCheckout = true;
    p.name = "seeds/" + seedName + "/" + std::to_string(edit);
    p.files["main.asm"] = main;
    // Both copies are written even when empty, so an include of either name finds a file.
    p.files["inc.asm"] = inc;
    p.files["sub/inc.asm"] = inc;
    p.args = edit % 2 ? std::vector<std::string>{"main.asm", "object", "pubs"}
                      : std::vector<std::string>{"main.asm", "list", "labels", "sym", "deps"};
    return p;
}

// ---------------------------------------------------------------------------
// The examples and the test suite's tour, with every option set: copies of
// them as they stood before the language grew (recorded/examples), since the
// examples themselves go on changing and may take up the new forms.

const std::vector<std::vector<std::string>>& exampleOptionSets() {
    static const std::vector<std::vector<std::string>> sets = {
        {"list", "labels", "sym", "deps", "sfc", "explain"},
        {"object", "list", "pubs"},
        {},
    };
    return sets;
}

// Gives nine programs, three sources with three option sets each, named by source and position in
// the sets, such as examples/game/0. Reordering the option sets would give existing names other
// options.
std::vector<Program> examplePrograms() {
    struct Source {
        const char* name;
        const char* folder;  // below recorded/examples
        const char* main;
    };
    const Source sources[] = {
        {"game", "game", "game.asm"},
        {"player", "player", "player.asm"},
        {"tour", "tour", "tour.asm"},
    };
    std::vector<Program> out;
    for (const Source& s : sources) {
        Program base;
        base.family = "examples";
        base.files = asmtest::snapshot(testutil::testsDir() + "/assembler/recorded/examples/" + s.folder);
        for (auto it = base.files.begin(); it != base.files.end();) {
            const std::string& f = it->first;
            bool keep = f.size() > 4 && (f.compare(f.size() - 4, 4, ".asm") == 0 || f.compare(f.size() - 4, 4, ".inc") == 0 ||
                                         f.compare(f.size() - 4, 4, ".bin") == 0);
            it = keep ? std::next(it) : base.files.erase(it);
        }
        // The binary files that the build of each brings in.
        if (std::string(s.name) == "player") {
            base.files["anim.SAF"] = asmtest::pattern(64, 1);
            base.files["anim.SAD"] = asmtest::pattern(5000, 2);
        }
        if (std::string(s.name) == "tour") base.files["tiles.bin"] = asmtest::pattern(300, 3);
        for (size_t k = 0; k < exampleOptionSets().size(); ++k) {
            Program p = base;
            p.name = std::string("examples/") + s.name + "/" + std::to_string(k);
            p.args = {s.main};
            for (const std::string& o : exampleOptionSets()[k]) p.args.push_back(o);
            out.push_back(p);
        }
    }
    return out;
}

std::string inputsDigest(const Program& p) {
    std::string all;
    // The name ends in a zero byte and the contents follow their length, so bytes cannot move from
    // one field to the next unnoticed: file "a" holding "bc" does not read like file "ab" holding
    // "c". The zero after each argument likewise keeps "ab" apart from "a" and "b".
    for (const auto& f : p.files) all += f.first + '\0' + std::to_string(f.second.size()) + '\0' + f.second;
    for (const std::string& a : p.args) all += a + '\0';
    return digest(all);
}

}  // namespace

const std::vector<std::string>& families() {
    static const std::vector<std::string> list = {"generated", "genprog", "seeds", "examples"};
    return list;
}

std::vector<Program> programs(const std::string& family, unsigned part, unsigned parts) {
    std::vector<Program> out;
    // Deals the programs out in turn: part 1 of 4 gets numbers 1, 5, 9 and so on, and parts 0 to 3
    // together give each program once. parts must not be 0, and a part not below parts gets
    // nothing.
    auto mine = [&](unsigned i) { return i % parts == part; };
    if (family == "generated") {
        for (unsigned i = 0; i < generatedCount; ++i)
            if (mine(i)) out.push_back(generated(i));
    } else if (family == "genprog") {
        unsigned n = static_cast<unsigned>(genprogCases().size()) * 2;
        for (unsigned i = 0; i < n; ++i)
            if (mine(i)) out.push_back(genprog(i));
    } else if (family == "seeds") {
        // Counts on across the seeds, so edit 0 of the second seed is number 41. Restarting it for
        // each seed would give every part the same edits.
        unsigned i = 0;
        for (const auto& seed : seeds())
            for (unsigned edit = 0; edit <= editsPerSeed; ++edit, ++i)
                if (mine(i)) out.push_back(seedProgram(seed.first, seed.second, edit));
    } else if (family == "examples") {
        std::vector<Program> all = examplePrograms();
        for (unsigned i = 0; i < all.size(); ++i)
            if (mine(i)) out.push_back(all[i]);
    } else {
        throw std::invalid_argument("no family " + family);
    }
    return out;
}

// Runs the assembler in a directory that starts with the program's files, then compares what is
// there afterwards with those inputs. Error text of the run is not kept in the outcome.
Outcome run(const std::string& quelm, const Program& program) {
    testutil::TempDir dir;
    for (const auto& f : program.files) {
        testutil::makeDirs(fs::path(dir.file(f.first)).parent_path().string());
        testutil::writeFile(dir.file(f.first), f.second);
    }
    testutil::RunLimits limits;
    limits.seconds = 120;
    testutil::RunResult r = testutil::run(quelm, program.args, dir.path(), "", limits);
    Outcome o;
    o.status = r.exitCode;
    o.out = r.out;
    for (auto& f : asmtest::snapshot(dir.path())) {
        auto input = program.files.find(f.first);
        // Only new or changed files count as outputs. An input that was rewritten with the same
        // bytes leaves no trace here.
        if (input == program.files.end() || input->second != f.second) o.outputs[f.first] = std::move(f.second);
    }
    // An input that has disappeared is noted under its name plus "(gone)", with empty contents, so
    // a deletion shows in the digest line too.
    for (const auto& f : program.files)
        if (!fs::exists(dir.file(f.first))) o.outputs[f.first + "(gone)"] = "";
    return o;
}

// Gives a line such as "gen/0007 in=... st=0 out=... main.lst=...", with 16 digits after each sign
// but the one for the status.
std::string digestLine(const Program& program, const Outcome& outcome) {
    std::ostringstream s;
    s << program.name << " in=" << inputsDigest(program) << " st=" << outcome.status << " out=" << digest(outcome.out);
    for (const auto& f : outcome.outputs) {
        std::string name = f.first;
        // Spaces separate the fields, so a file name with a space would otherwise break into two
        // of them.
        std::replace(name.begin(), name.end(), ' ', '_');
        s << " " << name << "=" << digest(f.second);
    }
    return s.str();
}

std::string inputField(const std::string& line) {
    size_t at = line.find(" in=");
    if (at == std::string::npos) return "";
    size_t end = line.find(' ', at + 1);
    // at is the space before the field, so the result starts one further on and keeps its prefix:
    // "gen/0007 in=0123 st=0" gives "in=0123". A field at the end of the line runs to the end.
    return line.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
}

// A file that cannot be opened gives an empty map, because the first getline() already fails.
std::map<std::string, std::string> readRecord(const std::string& path) {
    std::map<std::string, std::string> record;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        // The key is the text before the first space, the program name, and the value is the whole
        // line with the name included. If a name occurs twice, the later line replaces the earlier
        // one.
        record[line.substr(0, line.find(' '))] = line;
    }
    return record;
}

std::string recordPath() { return testutil::testsDir() + "/assembler/recorded/outputs.txt"; }

}  // namespace recorded
