// The assembler's constant tables, read from the program's own modules: the
// look-ups rely on their order and the encoder on their contents.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/runstate.h"
#include "encode/encoder.h"
#include "encode/branchclass.h"
#include "encode/opcodetable.h"
#include "explain/explain.h"
#include "line/evaluateline.h"
#include "line/mnemonics.h"
#include "line/pseudonames.h"
#include "source/scanner.h"

TEST(Tables, MnemonicsStrictlyAscending) {
    for (int i = 1; i < numberMnemonics; ++i)
        EXPECT_LT(std::strcmp(mnemonics[i - 1].name, mnemonics[i].name), 0)
            << mnemonics[i - 1].name << " " << mnemonics[i].name;
}

// getOpCode against a plain reading of the table: a word is a mnemonic when
// its three characters, ASCII letters turned to lower case, are a row's
// name and a blank, tab, line feed, ".", ";" or the end follows. Every
// word of three characters out of the letters of both cases and the
// characters beside them in the code (which a case bit set turns into
// letters where a careless fold would), behind any white space, before
// each kind of character.
TEST(Tables, EveryWordOfThreeCharactersIsReadAsTheTableSays) {
    std::string alphabet;
    for (char c = 'a'; c <= 'z'; ++c) alphabet += {c, static_cast<char>(c - 32)};
    alphabet += std::string("@[`{_.09;:\x01") + '\xC1' + '\xE1' + '\x80';
    const std::string ends = " \t\n.;";
    const char* const after[] = {" ", "\t", "\n", "", ".", ";", ":", "a", ",", "\r", "1"};
    auto isAsciiLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    int mnemonicsFound = 0;
    for (char a : alphabet)
        for (char b : alphabet)
            for (char c : alphabet)
                for (const char* tail : after) {
                    const std::string word{a, b, c};
                    const std::string lead = (a == 'l' && b == 'd') ? " \t " : (a == 'a' ? "\t" : "");
                    char line[16 + scanSlack] = {};
                    const std::string text = lead + word + tail;
                    std::memcpy(line, text.data(), text.size());
                    Scanner s{line, line};
                    const int16_t got = getOpCode(s);
                    int16_t expected = opCodeNoMnemonic;
                    size_t stop = 0;  // where the scan is expected to stand, behind the lead
                    if (a == ';') {
                        expected = opCodeNothing;
                    } else {
                        while (stop < 3 && isAsciiLetter(word[stop])) ++stop;
                        const bool endsThere = *tail == '\0' || ends.find(*tail) != std::string::npos;
                        if (stop == 3 && endsThere) {
                            const std::string name{lower(a), lower(b), lower(c)};
                            for (int16_t m = 0; m < numberMnemonics; ++m)
                                if (name == mnemonics[m].name) expected = m;
                        }
                    }
                    ASSERT_EQ(got, expected) << '"' << text << '"';
                    EXPECT_EQ(s.pointer - line, static_cast<std::ptrdiff_t>(lead.size() + stop)) << '"' << text << '"';
                    mnemonicsFound += got < numberMnemonics;
                }
    // Each mnemonic in all eight mixtures of case, before each of its six
    // ends (the end of the line among them).
    EXPECT_EQ(mnemonicsFound, numberMnemonics * 8 * 6);
    // Nothing but white space, or a comment.
    for (const char* text : {"", "\n", " \t \n", "; lda", "\t;"}) {
        char line[16 + scanSlack] = {};
        std::memcpy(line, text, std::strlen(text));
        Scanner s{line, line};
        EXPECT_EQ(getOpCode(s), opCodeNothing) << '"' << text << '"';
    }
}

// The white-space step compares characters instead of looking up their
// class: it stops exactly where the class ends, for every byte.
TEST(Tables, WhiteSpaceStepStopsWhereTheClassEnds) {
    for (int b = 0; b < 256; ++b) {
        char line[8 + scanSlack] = {static_cast<char>(b), static_cast<char>(b), 'x'};
        const std::ptrdiff_t expected = b == 0 ? 0 : isWhiteSpace(static_cast<char>(b)) ? 2 : 0;
        EXPECT_EQ(skipWhiteSpaceAt(line) - line, expected) << b;
    }
    int blanks = 0;
    for (int b = 0; b < 256; ++b) blanks += isWhiteSpace(static_cast<char>(b));
    EXPECT_EQ(blanks, 6);  // blank, tab, line feed, vertical tab, form feed, carriage return
}

TEST(Tables, BranchColumnNamesTheBranchesAndInsttypeReadsIt) {
    std::set<std::string> shortNames, longNames;
    for (int16_t m = 0; m < numberMnemonics; ++m) {
        if (mnemonics[m].branch == shortBranch) shortNames.insert(mnemonics[m].name);
        if (mnemonics[m].branch == longBranch) longNames.insert(mnemonics[m].name);
        EXPECT_EQ(is8BitBranchInstruction(m), mnemonics[m].branch == shortBranch) << mnemonics[m].name;
        EXPECT_EQ(is16BitBranchInstruction(m), mnemonics[m].branch == longBranch) << mnemonics[m].name;
    }
    EXPECT_EQ(shortNames, (std::set<std::string>{"bcc", "bcs", "beq", "bmi", "bne", "bpl", "bra", "bvc", "bvs"}));
    EXPECT_EQ(longNames, (std::set<std::string>{"brl", "per"}));
    EXPECT_STREQ(mnemonics[12].name, "brl");
    EXPECT_STREQ(mnemonics[44].name, "per");
    for (int16_t outside : {int16_t{-1}, numberMnemonics, opCodeNoMnemonic}) {
        EXPECT_FALSE(is8BitBranchInstruction(outside));
        EXPECT_FALSE(is16BitBranchInstruction(outside));
    }
}

TEST(Tables, OpcodeTableHoldsEveryOpcodeButWdm) {
    int cells = 0;
    std::multiset<int> opcodes;
    for (const auto& row : codeTable)
        for (uint8_t opcode : row)
            if (opcode != noOpcode) {
                ++cells;
                opcodes.insert(opcode);
            }
    EXPECT_EQ(cells, 267);
    for (int opcode = 0; opcode < 256; ++opcode) {
        if (opcode == noOpcode) continue;
        EXPECT_GE(opcodes.count(opcode), 1u) << std::hex << opcode;
    }
    // Only the twelve immediate opcodes stand twice (8- and 16-bit columns).
    int doubled = 0;
    for (int opcode = 0; opcode < 256; ++opcode) doubled += opcodes.count(opcode) == 2;
    EXPECT_EQ(doubled, 12);
}

// Each row stands at its code, and the codes run without a gap up to
// pseudoNone.
TEST(Tables, PseudoOperationRowsInCodeOrder) {
    const char* expected[] = {"dc.b",   "dc.l",    "dc.w",   "incbin", "include", "org",     "pad",    "equ",
                              ".if",    ".elseif", ".else",  ".endif", ".ifdef",  ".ifndef", ".error", ".assert",
                              ".a8",    ".a16",    ".i8",    ".i16",
                              ".macro", ".endm",   ".rept",  ".endr"};
    static_assert(std::size(expected) == pseudoNone, "one name per code");
    for (int code = 0; code < pseudoNone; ++code) {
        EXPECT_EQ(pseudoOperations[code].code, code);
        EXPECT_STREQ(pseudoOperations[code].name, expected[code]);
        // Read by its handler, or as constant data by the one reader of
        // items (the pass calls it with the row's width): never both, never
        // neither.
        const PseudoOperation& row = pseudoOperations[code];
        EXPECT_NE(row.handler != nullptr, row.itemBytes > 0) << expected[code];
        const std::string name = expected[code];
        const int itemBytes = name == "dc.b" ? 1 : name == "dc.w" ? 2 : name == "dc.l" ? 3 : 0;
        EXPECT_EQ(row.itemBytes, itemBytes) << expected[code];
        if (itemBytes > 0) {
            EXPECT_TRUE(row.placesBytes && row.needsOrg) << expected[code];
        }
        EXPECT_EQ(pseudoOperationOf(static_cast<int16_t>(code)), &pseudoOperations[code]);
    }
    EXPECT_EQ(pseudoOperationOf(pseudoNone), nullptr);
}

// The other assemblers' names: searched by binary search, each leading to
// one of quelm's mnemonics or pseudo-operations and none a name of quelm's own.
TEST(Tables, ForeignNamesStrictlyAscendingAndNamingOurs) {
    for (int i = 1; i < numberForeignNames; ++i)
        EXPECT_LT(std::strcmp(foreignNames[i - 1].name, foreignNames[i].name), 0) << foreignNames[i].name;
    std::set<std::string> ourMnemonics;
    for (const Mnemonic& m : mnemonics) ourMnemonics.insert(m.name);
    std::set<std::string> ourPseudoOperations;
    for (const PseudoOperation& p : pseudoOperations) ourPseudoOperations.insert(p.name);
    for (const ForeignName& f : foreignNames) {
        const std::set<std::string>& ours = f.isPseudoOperation ? ourPseudoOperations : ourMnemonics;
        EXPECT_EQ(ours.count(f.ours), 1u) << f.name << " " << f.ours;
        EXPECT_EQ(ourMnemonics.count(f.name) + ourPseudoOperations.count(f.name), 0u) << f.name;
    }
}

// The line record keeps where each part of the line starts, as the
// explanation reads them: the label behind a "public " prefix, the word
// (or what stands in its place) and the first non-blank character behind
// it. nullptr: the line has no such part; "": the end of the line.
TEST(LineRecord, WhereTheLabelWordAndOperandStart) {
    struct Case {
        const char* line;
        const char* label;
        const char* word;
        const char* operand;
        ErrorCode code;
    };
    const Case cases[] = {
        {"loop: lda.b $10,x\n", "loop", "lda", ".b $10,x", success},
        {"  rts\n", nullptr, "rts", "", success},
        {"\tdc.b 1, \"a\"\n", nullptr, "dc.b", "1, ", success},
        {"public start: org $8000\n", "start", "org", "$8000", success},
        {"x equ 5 ; five\n", "x", "equ", "5 ;", success},
        {"  lda (1,s),y ; c\n", nullptr, "lda", "(1,s),y", success},
        {"name\n", "name", nullptr, nullptr, success},
        {"; comment\n", nullptr, nullptr, nullptr, success},
        {"1abc lda #1\n", "1abc", nullptr, nullptr, errIllegalLabel},
        {"foo bar baz\n", "foo", "bar", nullptr, errGarbledLine},
        {"  lda #1 2\n", nullptr, "lda", "#1 2", errExpectedCommentOrNewline},
    };
    const SymbolTable symbols;
    const LineContext context{1, nullptr, &symbols};
    for (const Case& c : cases) {
        char line[lineBufferSize + scanSlack] = {};
        std::strcpy(line, c.line);
        auto placeOf = [&](const char* part) -> int16_t {
            if (part == nullptr) return noPlace;
            if (*part == '\0') return static_cast<int16_t>(std::strlen(line));
            return static_cast<int16_t>(std::strstr(line, part) - line);
        };
        Scanner scanner{line, line};
        LineRecord r = evaluateLine(scanner, context);
        EXPECT_EQ(r.code, c.code) << c.line;
        EXPECT_EQ(r.labelAt, placeOf(c.label)) << c.line;
        EXPECT_EQ(r.wordAt, placeOf(c.word)) << c.line;
        EXPECT_EQ(r.operandAt, placeOf(c.operand)) << c.line;
        EXPECT_EQ(r.isPublic, std::strncmp(c.line, "public ", 7) == 0) << c.line;
        // A pseudo-operation's text is left to its handler: the scan stops
        // right behind its name.
        if (r.code == success && r.pseudoOpCode != pseudoNone) {
            EXPECT_EQ(scanner.pointer - line, placeOf(c.word) + static_cast<int16_t>(std::strlen(c.word))) << c.line;
        }
    }
}

// Errors and warnings are rows of one table: every code but success has a
// text, the errors come first, the warnings behind them, and a warning's
// details go into its text where its row says.
TEST(Tables, ErrorsAndWarningsInOneTable) {
    for (int code = 0; code < numberDiagnosticCodes; ++code) {
        if (code == success) {
            EXPECT_EQ(errorMessage(code), nullptr);
            continue;
        }
        ASSERT_NE(errorMessage(code), nullptr) << code;
        bool warning = code >= numberErrorCodes;
        EXPECT_EQ(severityOf(static_cast<int16_t>(code)) == severityWarning, warning) << errorMessage(code);
        EXPECT_STREQ(severityName(static_cast<int16_t>(code)), warning ? "warning" : "error") << errorMessage(code);
    }
    EXPECT_EQ(errorMessage(numberDiagnosticCodes), nullptr);
    EXPECT_TRUE(isSeriousError(errFileNotFound));
    EXPECT_FALSE(isSeriousError(warnSymbolTableNearlyFull));
    EXPECT_EQ(diagnosticText(warnSymbolTableNearlyFull, {"7200", "8000"}), "the symbol table holds 7200 of its 8000 symbols");
    // A detail that holds "{}" itself is not filled again.
    EXPECT_EQ(diagnosticText(warnUnrecognisedOption, {"{}"}), "unrecognised option '{}'");
}

// The encoder at the edges of what each kind of operand takes, one path for
// every kind: the bytes from the processor's opcode map, the reach of a
// branch, an address of the bank being assembled, E,Y without a direct page
// form, and pass 1 (the length alone).
TEST(Encoder, EdgesOfOperandsAndOffsets) {
    auto mnemonic = [](const char* name) {
        for (int16_t i = 0; i < numberMnemonics; ++i)
            if (std::strcmp(mnemonics[i].name, name) == 0) return i;
        ADD_FAILURE() << name;
        return int16_t{0};
    };
    struct Case {
        int16_t pass;
        const char* name;
        int16_t mode;
        int32_t value;
        int32_t pc;
        ErrorCode code;
        std::vector<uint8_t> bytes;  // with success in pass 2; in pass 1 only their number counts
    };
    const Case cases[] = {
        {2, "lda", modeAbsolute, 0x8765, 0x008000, success, {0xAD, 0x65, 0x87}},
        {2, "lda", modeAbsolute, 0x018765, 0x018000, success, {0xAD, 0x65, 0x87}},  // the bank being assembled
        {2, "lda", modeAbsolute, 0x028765, 0x018000, errOperandOverflow, {}},
        {2, "lda", modeImmediate16, 0x01FFFF, 0x01C000, success, {0xA9, 0xFF, 0xFF}},
        {2, "lda", modeImmediate8, 0xFF, 0x008000, success, {0xA9, 0xFF}},
        {2, "lda", modeImmediate8, -128, 0x008000, success, {0xA9, 0x80}},
        {2, "lda", modeImmediate8, 256, 0x008000, errOperandOverflow, {}},
        {2, "lda", modeImmediate8, -129, 0x008000, errOperandOverflow, {}},
        {2, "lda", modeLong, 0x123456, 0x008000, success, {0xAF, 0x56, 0x34, 0x12}},
        {2, "lda", modeLong, 0x1000000, 0x008000, errOperandOverflow, {}},
        {2, "lda", modeDirectY, 0x12, 0x008000, success, {0xB9, 0x12, 0x00}},  // absolute,Y
        {2, "ldx", modeDirectY, 0x12, 0x008000, success, {0xB6, 0x12}},
        {2, "lda", modeImplied, 0, 0x008000, errIncorrectAddressingMode, {}},
        {2, "lda", numberModes, 0, 0x008000, errUnrecognisableLine, {}},
        {2, "lda", -1, 0, 0x008000, errUnrecognisableLine, {}},
        {2, "rts", modeImplied, 0x12345678, 0x008000, success, {0x60}},
        {2, "bra", modeAbsolute, 0x008000 + 2 + 127, 0x008000, success, {0x80, 0x7F}},
        {2, "bra", modeDirect, 0x008000 + 2 - 128, 0x008000, success, {0x80, 0x80}},
        {2, "beq", modeLong, 0x018010, 0x018000, success, {0xF0, 0x0E}},
        {2, "bra", modeAbsolute, 0x008000 + 2 + 128, 0x008000, errOutOfRangeRelativeOffset, {}},
        {2, "bra", modeAbsolute, 0x008000 + 2 - 129, 0x008000, errOutOfRangeRelativeOffset, {}},
        {2, "bra", modeImmediate8, 0x8000, 0x008000, errIncorrectAddressingMode, {}},
        {2, "bra", numberModes, 0x8000, 0x008000, errIncorrectAddressingMode, {}},
        {2, "brl", modeAbsolute, 0x008000 + 3 + 0x7FFF, 0x008000, success, {0x82, 0xFF, 0x7F}},
        {2, "brl", modeAbsolute, 0x008000 + 3 + 0x8000, 0x008000, errOutOfRangeRelativeOffset, {}},
        {2, "per", modeDirect, 0x008000 + 3 - 0x8000, 0x008000, success, {0x62, 0x00, 0x80}},
        {1, "lda", modeAbsolute, 0x028765, 0x018000, success, {0, 0, 0}},  // pass 1 knows no values
        {1, "bra", modeAbsolute, 0, 0x008000, success, {0, 0}},
        {1, "lda", modeDirectY, 0, 0x008000, success, {0, 0, 0}},
        {1, "bra", modeDirectX, 0, 0x008000, errIncorrectAddressingMode, {}},
        {1, "lda", numberModes, 0, 0x008000, errUnrecognisableLine, {}},
    };
    const int32_t pcBefore = run.PC;
    for (const Case& c : cases) {
        run.PC = c.pc;
        uint8_t bytes[8];
        std::memset(bytes, 0xEE, sizeof bytes);
        int16_t length = -1;
        const std::string what = std::to_string(c.pass) + " " + c.name + " mode " + std::to_string(c.mode) + " value " +
                                 std::to_string(c.value);
        EXPECT_EQ(generateCode(c.pass, mnemonic(c.name), c.mode, c.value, bytes, &length), c.code) << what;
        if (c.code != success) {
            EXPECT_EQ(length, -1) << what;
            continue;
        }
        EXPECT_EQ(length, static_cast<int16_t>(c.bytes.size())) << what;
        for (size_t i = 0; i < c.bytes.size(); ++i) {
            if (c.pass == 2) EXPECT_EQ(bytes[i], c.bytes[i]) << what << " byte " << i;
            else EXPECT_EQ(bytes[i], 0xEE) << what << ": pass 1 writes no bytes";
        }
    }
    run.PC = pcBefore;
}
