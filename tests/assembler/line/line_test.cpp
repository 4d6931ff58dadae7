// One source line at a time, through the whole assembler: what a line is,
// its operand form, the encoder's range checks, bank reduction and branch
// offsets, and the error code each mistake gets. Every case is a full run
// of quelm in object mode; the object file, the console and the exit status
// are compared.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "asmtest.h"

namespace {

using asmtest::Workspace;

struct LineCase {
    std::string org;     // operand of the "org" on line 1
    std::string source;  // lines 2 and on
    std::string bytes;   // object file; for a pass-2 error, what came before it
    int code;            // 34: assembles without error
    int pass;            // pass that reports `code`
    int line;            // line of the report
};

LineCase ok(const std::string& source, const std::string& bytes) {
    return {"$8000", source, bytes, 34, 0, 0};
}
LineCase okAt(const std::string& org, const std::string& source, const std::string& bytes) {
    return {org, source, bytes, 34, 0, 0};
}
LineCase pass1(const std::string& source, int code, int line = 2) {
    return {"$8000", source, "", code, 1, line};
}
LineCase pass2(const std::string& source, int code, int line = 2, const std::string& before = "") {
    return {"$8000", source, before, code, 2, line};
}
LineCase pass2At(const std::string& org, const std::string& source, int code, int line = 2) {
    return {org, source, "", code, 2, line};
}

void runCases(const std::vector<LineCase>& cases) {
    for (const LineCase& c : cases) {
        SCOPED_TRACE("org " + c.org + " then: " + c.source);
        Workspace ws;
        ws.put("t.asm", "\torg " + c.org + "\n" + c.source + "\n");
        testutil::RunResult r = ws.quelm({"t.asm", "object"});
        if (c.code == 34) {
            EXPECT_EQ(r.out, asmtest::cleanRun());
            EXPECT_EQ(r.exitCode, 0);
            EXPECT_EQ(testutil::hex(ws.read("t.obj")), testutil::hex(asmtest::bytes(c.bytes)));
        } else if (c.pass == 1) {
            EXPECT_EQ(r.out, asmtest::failedPass1(asmtest::reportStop(c.line, c.code)));
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_FALSE(ws.exists("t.obj")) << "no object file after errors in pass 1";
        } else {
            EXPECT_EQ(r.out, asmtest::failedPass2(asmtest::reportStop(c.line, c.code)));
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(testutil::hex(ws.read("t.obj")), testutil::hex(asmtest::bytes(c.bytes)));
        }
    }
}

TEST(Lines, ShapesAndLabels) {
    runCases({
        ok("", ""),
        ok("; only a comment", ""),
        ok(" \t  \t", ""),
        ok("start: lda #1", "a9 01"),
        ok("start lda #1", "a9 01"),
        ok("public start nop", "ea"),
        ok("PUBLIC start nop", "ea"),
        ok("loop: ; wait", ""),
        ok("   indented:   nop", "ea"),
        ok("lda #1 ; x", "a9 01"),
        ok("nop;comment", "ea"),
        ok("  LDA #1", "a9 01"),
        ok("Lda #1", "a9 01"),
        ok("table dc.w 1", "01 00"),
        ok("bne:", ""),                   // a mnemonic's name made a label by its colon
        ok("bne: bra bne", "80 fe"),
        ok("org: nop", "ea"),
        ok("lda: nop", "ea"),
        ok("ldax nop", "ea"),             // four letters: a label
        ok("ld", ""),
        ok("wdm", ""),                    // the reserved instruction is no mnemonic
        ok("public\tnop", "ea"),          // "public" and a tab: the label public
        ok("publicity nop", "ea"),
        ok("_tmp1 nop", "ea"),
        ok("x equ 5\n lda #public x", "a9 05"),  // the prefix is skipped inside expressions
        ok("Dc.W 5", "05 00"),
        // The constant-data names in any case and what only looks like them.
        ok("DC.L 1", "01 00 00"),
        ok("dC.b 1", "01"),
        ok("dc.W\t1", "01 00"),
        pass1("dc.b", 23),
        pass1("dc.b;x", 23),
        pass1("dc.x 1", 9),
        pass1("dc.bb 1", 9),
        pass1("dc:b 1", 9),
        pass1("dcxb 1", 9),
        pass1("Dc.l$10", 9),
        pass1("dc.\xc2 1", 9),
        pass1("dc.\x02 1", 9),
        pass1("d\x03.b 1", 9),
        pass1("lda #1 x", 6),
        pass1("loop: 12", 9),
        pass1("lda#1", 9),
        pass1("add x", 9),
        pass1("wdm #1", 9),
        pass1("a.b nop", 9),
        pass1("includes \"x\"", 9),       // eight letters: no pseudo-operation
        pass1("dc.b1", 9),
        pass1("include\"x.inc\"", 9),    // the name must be followed by white space
        pass1("9loop: nop", 10),
        pass1(":", 10),
        pass1("public  start nop", 10),   // nothing of the name right after the prefix
        pass1("pxblic start: nop", 9),    // a word like the prefix is a label, and start: garbled
        pass1("publix start nop", 9),
    });
}

TEST(Lines, OperandForms) {
    runCases({
        ok("lda #$12", "a9 12"),
        ok("lda.w #$1234", "a9 34 12"),
        ok("lda.b #5", "a9 05"),
        ok("lda # 1", "a9 01"),                      // blanks after the "#"
        ok("lda.w #\t $1234", "a9 34 12"),
        ok("lda $12", "ad 12 00"),                 // no size specifier: absolute, however small
        ok("lda.b $12", "a5 12"),
        ok("lda.l $7E0010", "af 10 00 7e"),
        ok("lda . b $12", "a5 12"),
        ok("lda.W $1234", "ad 34 12"),
        ok("lda $10,x", "bd 10 00"),
        ok("lda.b $10,X", "b5 10"),
        ok("lda.l $10,x", "bf 10 00 00"),
        ok("lda $10,y", "b9 10 00"),
        ok("lda.w $10,y", "b9 10 00"),
        ok("lda 3,s", "a3 03"),
        ok("lda.b $10, x", "b5 10"),                 // blanks after the comma of an index
        ok("lda.w $1234, y", "b9 34 12"),
        ok("lda $10, s", "a3 10"),
        ok("lda.l $7E0010,\t x", "bf 10 00 7e"),
        ok("lda 3,S", "a3 03"),
        ok("lda (3,s),y", "b3 03"),
        ok("lda ( 3 , s ) , y", "b3 03"),
        ok("lda ($10)", "b2 10"),
        ok("lda.b ($10)", "b2 10"),
        ok("jmp.w ($1234)", "6c 34 12"),
        ok("jmp ($1234),x", "7c 34 12"),
        ok("jsr ($1234),X", "fc 34 12"),
        ok("lda ($10,x)", "a1 10"),
        ok("lda ($10),y", "b1 10"),
        ok("lda ( $10 ) , y", "b1 10"),
        ok("lda [$10]", "a7 10"),
        ok("lda [$10],y", "b7 10"),
        ok("lda [ $10 ] , Y", "b7 10"),
        ok("rts", "60"),
        ok("rts ; done", "60"),
        ok("lda -1", "ad ff ff"),
        ok("bne.b next\nnext: nop", "d0 00 ea"),     // branches take any plain form
        ok("bne.w next\nnext: nop", "d0 00 ea"),
        ok("bra.l next\nnext: nop", "80 00 ea"),
        pass1("lda.l #5", 12),
        pass1("lda.l $10,y", 12),
        pass1("lda.l ($10)", 12),
        pass1("lda.b 3,s", 11),
        pass1("lda.w [$10]", 11),
        pass1("lda.w [$10", 11),                     // checked before anything is read
        pass1("lda.w ($10),y", 11),
        pass1("lda.w ($10,x)", 11),
        pass1("lda.b (3,s),y", 11),
        pass1("jmp.w ($10),x", 11),
        pass1("rts.w", 11),
        pass1("lda.b", 11),
        pass1("nop.b ; comment", 11),
        pass1("lda (3,s)", 1),
        pass1("lda (3,s),x", 1),
        pass1("lda (3,s),", 1),
        pass1("lda (3,s", 1),
        pass1("lda ($10", 1),
        pass1("lda ($10,x", 1),
        pass1("lda [$10", 1),
        pass1("lda ($10]", 1),
        pass1("lda #", 1),
        pass1("lda 'ab'", 1),
        pass1("lda <", 1),
        pass1("lda @1", 1),
        pass1("lda ]", 1),
        pass1("lda $", 1),
        pass1("lda $10,z", 3),
        pass1("lda ($10),z", 3),
        pass1("lda ($10,y)", 3),
        pass1("lda [$10],x", 3),
        pass1("lda $10,1", 3),
        pass1("lda.q $10", 0),
        pass1("lda.", 0),
        pass1("lda . ", 0),
        pass1("lda $10,xy", 6),
        pass1("lda.w #1,x", 6),
        pass1("lda $10 $20", 6),
        pass1("lda", 7),                             // no operand: the implied column, empty for lda
        pass2("lda _x\n_x equ 3", 1),               // an equ name is known only after its line
        pass2("lda undefinedName", 1),
    });
}

// Blanks after the comma of an indexed or stack-relative operand: the bytes
// are those that 64tass gives for the same lines.
TEST(Lines, BlanksAfterTheIndexCommaAsAnIndependentAssemblerReadsThem) {
    ASSERT_TRUE(testutil::haveProgram("64tass")) << "64tass is needed for this test";
    const std::vector<std::pair<std::string, std::string>> lines = {
        {"lda.b $10, x", "lda $10, x"},
        {"lda.w $1234, y", "lda $1234, y"},
        {"lda $10, s", "lda $10, s"},
        {"sta.b $20,\tx", "sta $20,\tx"},
        {"ldx.w $1234,  y", "ldx $1234,  y"},
        {"lda.l $7E0010, x", "lda $7E0010, x"},
    };
    std::string quelmSource = "\torg $8000\n", peerSource = "\t* = $8000\n\t.as\n\t.xs\n\t.databank 0\n\t.dpage 0\n";
    for (const auto& line : lines) {
        quelmSource += "\t" + line.first + "\n";
        peerSource += "\t" + line.second + "\n";
    }
    Workspace ws;
    ws.put("blanks.asm", quelmSource);
    ws.put("blanks.s", peerSource);
    testutil::RunResult peer =
        testutil::run("64tass", {"--m65816", "-C", "-q", "-b", "-o", "blanks.bin", "blanks.s"}, ws.root());
    ASSERT_EQ(peer.exitCode, 0) << peer.out << peer.err;
    testutil::RunResult r = ws.quelm({"blanks.asm", "object"});
    EXPECT_EQ(r.out, asmtest::cleanRun());
    EXPECT_EQ(testutil::hex(ws.read("blanks.obj")), testutil::hex(ws.read("blanks.bin")));
}

TEST(Lines, EncoderChecks) {
    runCases({
        ok("nop", "ea"),
        ok("asl", "0a"),
        ok("brk #0", "00 00"),
        ok("cop #$12", "02 12"),
        ok("lda #-1", "a9 ff"),
        ok("lda #255", "a9 ff"),
        ok("lda #-128", "a9 80"),
        ok("lda.w #-1", "a9 ff ff"),
        ok("lda.w #65535", "a9 ff ff"),
        ok("lda.w #-32768", "a9 00 80"),
        ok("lda.b $ff", "a5 ff"),
        ok("ldx $10,y", "b6 10"),                    // ldx keeps its one-byte ,Y form
        ok("lda.l $7E0010", "af 10 00 7e"),
        ok("lda.l -8388608", "af 00 00 80"),
        ok("lda.l 16777215", "af ff ff ff"),
        ok("mvn.w #$7E7F", "54 7f 7e"),
        ok("mvp.w #$0102", "44 02 01"),
        ok("jml.w ($1234)", "dc 34 12"),
        ok("jmp.w ($1234)", "6c 34 12"),
        ok("jmp ($1234),x", "7c 34 12"),
        ok("jmp.l $018000", "5c 00 80 01"),
        ok("jsl.l $018000", "22 00 80 01"),
        ok("pea $1234", "f4 34 12"),
        ok("pei ($12)", "d4 12"),
        ok("rep #$30", "c2 30"),
        ok("sep #$20", "e2 20"),
        ok("lda [$12],y", "b7 12"),
        pass1("brk", 7),
        pass1("cop", 7),
        pass1("mvn #$7E7F", 7),
        pass1("mvn $7E,$7F", 3),
        pass1("jmp ($1234)", 7),                     // (E) alone is direct page indirect
        pass1("jml ($1234)", 7),
        pass1("jml $1234", 7),
        pass1("jsl $018000", 7),
        pass1("sta #1", 7),
        pass1("stx $10,x", 7),
        pass1("pei $12", 7),
        pass1("jmp ($10,x)", 7),
        pass1("asl #1", 7),
        pass1("per #1", 7),
        pass1("sty $10,y", 7),                      // no ,Y form at all: the absolute one is tried, and missing
        pass1("cpx.b $10,y", 7),
        pass2("lda #$123", 2),
        pass2("lda #-129", 2),
        pass2("lda #256", 2),
        pass2("lda.w #65536", 2),
        pass2("lda.w #-32769", 2),
        pass2("lda.b $123", 2),
        pass2("lda.b -129", 2),
        pass2("ldx $1234,y", 2),
        pass2("lda $10000", 2),
        pass2("lda $7E0010", 2),                     // another bank: no reduction
        pass2("lda.l -8388609", 2),
        pass2("lda.l $1000000", 2),
        pass2("nop\nlda #$123\nnop", 2, 3, "ea ea"), // the pass goes on after the error
    });
}

TEST(Lines, BankReduction) {
    runCases({
        okAt("$18000", "lda $018010", "ad 10 80"),
        okAt("$18000", "target equ $01A000\n jsr target", "20 00 a0"),
        okAt("$808000", "lda.w #$808123", "a9 23 81"),  // 16-bit immediates too
        okAt("$808000", "lda $80ABCD,y", "b9 cd ab"),   // direct page ,Y written as absolute ,Y
        okAt("$808000", "pea $80FFFF", "f4 ff ff"),
        okAt("$808000", "jmp ($80FFFE),x", "7c fe ff"),
        okAt("$808000", "mvn.w #$807E", "54 7e 80"),    // bank $00: nothing to reduce
        okAt("$808000", "lda.l $808000", "af 00 80 80"), // long operands keep their bank
        okAt("$808000", "lda $1234", "ad 34 12"),
        okAt("$FF8000", "lda -1", "ad ff ff"),          // upper half $FFFF is not bank $FF
        pass2At("$18000", "target equ $02A000\n jsr target", 2, 3),
        pass2At("$808000", "lda.w #$818123", 2),
        pass2At("$808000", "lda $818000", 2),
        pass2At("$808000", "lda.b $808010", 2),         // one-byte operands are not reduced
    });
}

TEST(Lines, BranchOffsets) {
    runCases({
        ok("bne next\nnext:", "d0 00"),
        ok("bne $8081", "d0 7f"),                   // PC + 129: offset +127
        ok("bne $8000-126", "d0 80"),                // offset -128
        ok("back: nop\n bcc back", "ea 90 fd"),
        ok("bpl $8002\n bmi $8004\n bvc $8006\n bvs $8008", "10 00 30 00 50 00 70 00"),
        ok("bcs $8002\n beq $8004\n bra $8006", "b0 00 f0 00 80 00"),
        ok("brl $8000+3+$1234", "82 34 12"),
        ok("per $8000+3+$1234", "62 34 12"),
        ok("brl $8003+32767", "82 ff 7f"),
        ok("brl 3", "82 00 80"),                     // offset -32768
        ok("here: brl here", "82 fd ff"),
        okAt("$18000", "bne $18010", "d0 0e"),
        okAt("$FFFE", "bne $10000", "d0 00"),       // plain arithmetic on PC + 2 ...
        pass2At("$FFFE", "bne $18001", 8),          // ... which does not skip the lower half
        pass2("bne $8082", 8),
        pass2("bne $7F81", 8),
        pass2("brl $8003+32768", 8),
        pass2("brl 2", 8),
        pass2("per 2", 8),
        pass2At("$18000", "bne $8010", 8),          // the offset counts the bank
        pass2At("$808000", "bra $818000", 8),
        pass1("bra #1", 7),
        pass1("bra (label)", 7),
        pass1("bra", 7),
        pass1("brl [$10]", 7),
        pass1("bne $10,x", 7),
    });
}

TEST(Lines, ConstantData) {
    runCases({
        ok("dc.b \"AB\", 0", "41 42 00"),
        ok("dc.b -1, 255, -128", "ff ff 80"),
        ok("dc.w $1234, -1, -32768, 65535", "34 12 ff ff 00 80 ff ff"),
        ok("dc.l $123456, -1, -8388608", "56 34 12 ff ff ff 00 00 80"),
        ok("dc.b \"a\\\"b\"", "61 22 62"),          // backslash takes the next character
        ok("dc.b \"\\\\\\n\"", "5c 6e"),
        ok("dc.b \"\"\"", "22"),                       // three quotes: one quote byte
        ok("dc.b \"x;y\" ; a comment", "78 3b 79"),
        ok("dc.b  1 ,  \"a\" , 2", "01 61 02"),
        ok("dc.w later\nlater:", "02 80"),               // a label defined further down
        ok("dc.b 10-2-3, 2+3*4", "05 14"),
        ok("DC.L 1", "01 00 00"),
        pass1("dc.b", 23),
        pass1("dc.b 1,", 23),
        pass1("dc.b ,1", 23),
        pass1("dc.w \"AB\"", 23),
        pass1("dc.l \"A\"", 23),
        pass1("dc.b \"\"", 25),                         // the second quote is content
        pass1("dc.b \"abc", 25),
        pass1("dc.b \"ab\\\"", 25),
        pass1("dc.b 1 2", 6),
        pass1("dc.b \"a\" x", 6),
        pass1("dc.b \"\"\"\"", 6),                    // one quote byte, then a stray quote
        pass2("dc.b 256", 24),
        pass2("dc.b -129", 24),
        pass2("dc.w 65536", 24),
        pass2("dc.w -32769", 24),
        pass2("dc.l $1000000", 24),
        pass2("dc.l -8388609", 24),
        pass2("dc.b 1, 2, 300", 24),                      // nothing of the line is written
        pass2("dc.b 1/0", 23),
        pass2("dc.b undefinedName", 23),
    });
}

}  // namespace
