// The "sfc" option: the ROM image without copier header, whole banks, with
// the internal header's checksum as an independent reader of the header
// (tests/common/romheader.h, written from the format) computes it, for
// images whose size is a power of two and for images that the console
// mirrors; the warning for an org that is not at the start of a bank; no
// sfc file after a failed build.
#include <gtest/gtest.h>

#include <dirent.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "asmtest.h"
#include "romheader.h"

namespace {

using asmtest::Workspace;

using testutil::folderNames;

const size_t complementOffset = 0x7FDC;  // the first of the checksum words' image offsets

const std::string kWarning = "Warning: org is not at the start of a bank, sfc file is not a LoROM image\n";

// A LoROM program from `org`: some code, `bank0Data` bytes of a binary, a
// header at $FFC0 of the first bank whose checksum words hold $1234 and
// $5678 (no complementary pair), then `moreBanks` further banks of binary
// data, the last one cut `shortBy` bytes short.
struct Program {
    std::string source;
    std::vector<std::pair<std::string, std::string>> binaries;
};

Program loRomProgram(const std::string& org, unsigned moreBanks, unsigned shortBy) {
    std::string bank = org.substr(0, 2);
    Program p;
    p.source = "\torg $" + org + "\n"
               "reset:\tsei\n\tclc\n\txce\n\tlda.w #$1234\n\tjmp.l reset\n"
               "\tincbin \"b0.bin\"\n"
               "\tpad $" + bank + "FFC0\n"
               "\tdc.b \"CHECKSUM TEST        \", $20, 0, 8, 0, 1, 0, 0\n"
               "\tdc.w $1234, $5678\n"
               "\tdc.w 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, reset&$FFFF, 0\n";
    p.binaries.push_back({"b0.bin", asmtest::pattern(0x3000, 1)});
    for (unsigned i = 0; i < moreBanks; ++i) {
        std::string name = "b" + std::to_string(i + 1) + ".bin";
        size_t size = 0x8000 - (i + 1 == moreBanks ? shortBy : 0);
        p.source += "\tincbin \"" + name + "\"\n";
        p.binaries.push_back({name, asmtest::pattern(size, i + 2)});
    }
    return p;
}

struct ImageCase {
    const char* what;
    Program program;
    std::vector<std::string> options;  // besides the source name and "sfc"
    size_t banks;                      // of the expected image
};

// The image that the sfc file must hold, apart from the checksum words:
// the .smc from byte 512 on, or the .obj with zero bytes to the bank's end.
std::string expectedImage(const Workspace& ws, bool object) {
    if (!object) return ws.read("game.smc").substr(512);
    std::string image = ws.read("game.obj");
    if (image.size() % 0x8000 != 0) image.resize(image.size() + 0x8000 - image.size() % 0x8000, '\0');
    return image;
}

TEST(SfcFile, ChecksumAsTheHeaderReaderComputesIt) {
    const std::vector<ImageCase> cases = {
        {"one bank in bank $80", loRomProgram("808000", 0, 0), {}, 1},
        {"two banks", loRomProgram("808000", 1, 0), {}, 2},
        {"three banks: the third is mirrored once", loRomProgram("808000", 2, 0), {}, 3},
        {"five banks: the fifth mirrored to eight", loRomProgram("808000", 4, 0), {}, 5},
        {"six banks: four, then two mirrored", loRomProgram("808000", 5, 100), {}, 6},
        {"seven banks: four, two, one", loRomProgram("808000", 6, 1), {}, 7},
        {"bank $00", loRomProgram("008000", 1, 0), {}, 2},
        {"bank $C0", loRomProgram("C08000", 2, 0), {}, 3},
        {"object build, image padded like the .smc", loRomProgram("808000", 2, 5000), {"object"}, 3},
        {"with every other output", loRomProgram("808000", 1, 7), {"list", "labels", "sym", "deps"}, 2},
    };
    for (const ImageCase& c : cases) {
        SCOPED_TRACE(c.what);
        Workspace ws;
        ws.put("game.asm", c.program.source);
        for (const auto& b : c.program.binaries) ws.put(b.first, b.second);
        bool object = !c.options.empty() && c.options[0] == "object";

        std::vector<std::string> without = {"game.asm"};
        without.insert(without.end(), c.options.begin(), c.options.end());
        testutil::RunResult plain = ws.quelm(without);
        ASSERT_EQ(plain.exitCode, 0) << plain.out;
        std::string plainObject = ws.read(object ? "game.obj" : "game.smc");

        std::vector<std::string> with = without;
        with.push_back("sfc");
        testutil::RunResult r = ws.quelm(with);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, plain.out);  // standard output is the same with sfc
        EXPECT_TRUE(ws.read(object ? "game.obj" : "game.smc") == plainObject);

        std::string sfc = ws.read("game.sfc");
        ASSERT_EQ(sfc.size(), c.banks * 0x8000);
        std::string image = expectedImage(ws, object);
        ASSERT_EQ(image.size(), sfc.size());
        // Only the two checksum words differ from the image.
        EXPECT_TRUE(sfc.substr(0, 0x7FDC) == image.substr(0, 0x7FDC))
            << asmtest::firstDifference(image.substr(0, 0x7FDC), sfc.substr(0, 0x7FDC));
        EXPECT_TRUE(sfc.substr(0x7FE0) == image.substr(0x7FE0))
            << asmtest::firstDifference(image.substr(0x7FE0), sfc.substr(0x7FE0));

        testutil::LoRomHeader header;
        ASSERT_TRUE(testutil::readLoRomHeader(sfc, header));
        EXPECT_EQ(header.title, "CHECKSUM TEST        ");
        EXPECT_EQ(header.mapMode, 0x20u);
        EXPECT_EQ(header.checksum, testutil::consoleChecksum(sfc));
        EXPECT_EQ(header.complement ^ header.checksum, 0xFFFFu);
        EXPECT_NE(header.checksum, 0x5678u);
    }
}

TEST(SfcFile, OptionWordInAnyCase) {
    for (const char* word : {"SFC", "Sfc", "sFc"}) {
        Workspace ws;
        Program p = loRomProgram("808000", 0, 0);
        ws.put("game.asm", p.source);
        for (const auto& b : p.binaries) ws.put(b.first, b.second);
        testutil::RunResult r = ws.quelm({"game.asm", word});
        EXPECT_EQ(r.out, asmtest::cleanRun()) << word;
        EXPECT_EQ(ws.read("game.sfc").size(), 0x8000u) << word;
    }
}

// An org that is not at offset $8000 of a bank: the image is written as it
// is, with no checksum put anywhere, and a warning.
TEST(SfcFile, OrgInsideABankGivesAWarningAndTheImageUntouched) {
    struct Case {
        const char* source;
        bool object;
        size_t size;
    };
    const std::vector<Case> cases = {
        {"\torg $80C000\n\tnop\n\tdc.w $1234\n", false, 0x4000},
        {"\torg $80C000\n\tnop\n\tdc.w $1234\n", true, 0x4000},
        {"\torg $809000\n\tpad $81A000\n\tdc.b 1, 2, 3\n", false, 0x10000 - 0x1000},
        {"two equ 2\n", false, 0},  // no org at all: an empty image
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        Workspace ws;
        ws.put("game.asm", c.source);
        std::vector<std::string> args = {"game.asm", "sfc"};
        if (c.object) args.push_back("object");
        testutil::RunResult r = ws.quelm(args);
        EXPECT_EQ(r.out, asmtest::cleanRun() + kWarning);
        EXPECT_EQ(r.exitCode, 0);
        ASSERT_TRUE(ws.exists("game.sfc"));
        std::string sfc = ws.read("game.sfc");
        EXPECT_EQ(sfc.size(), c.size);
        std::string image = c.object ? ws.read("game.obj") : ws.read("game.smc").substr(512);
        image.resize(c.size, '\0');
        EXPECT_TRUE(sfc == image) << asmtest::firstDifference(image, sfc);
    }
}

// A failed build leaves no sfc file: an earlier one is removed.
TEST(SfcFile, NoneAfterAFailedBuild) {
    struct Case {
        const char* what;
        const char* source;  // nullptr: no source file
        std::string console;
    };
    const std::vector<Case> cases = {
        {"an error in pass 1", "\torg $808000\n\tlda #1 x\n", asmtest::failedPass1(asmtest::report(2, 6))},
        {"an error in pass 2", "\torg $808000\n\tlda missing\n", asmtest::failedPass2(asmtest::report(2, 1))},
        {"a serious error", "\tnop\n", asmtest::failedPass1(asmtest::reportStop(1, 18))},
        {"no source file", nullptr, asmtest::kBanner + "Error: cannot open source file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Workspace ws;
        if (c.source) ws.put("game.asm", c.source);
        ws.put("game.sfc", "an image of an earlier build");
        testutil::RunResult r = ws.quelm({"game.asm", "sfc"});
        EXPECT_EQ(r.out, c.console);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_FALSE(ws.exists("game.sfc"));
    }
}

TEST(SfcFile, ThatCannotBeCreated) {
    Workspace ws;
    ws.put("game.asm", "\torg $808000\nstart:\tnop\n");
    ws.mkdir("game.sfc");  // a folder stands where the image would go
    testutil::RunResult r = ws.quelm({"game.asm", "sfc", "labels"});
    EXPECT_EQ(r.out, asmtest::cleanRun() + "Error: cannot open sfc file\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(ws.read("game.lab"), "start equ $808000\n");  // the driver goes on as after any error
    EXPECT_EQ(ws.read("game.smc").size(), 512u + 0x8000u);
    r = ws.quelmOnce({"game.asm", "sfc", "explain"});
    EXPECT_EQ(r.err, "quelm: error: cannot open sfc file 'game.sfc': Is a directory\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(folderNames(ws.root()), (std::set<std::string>{"game.asm", "game.lab", "game.sfc", "game.smc"}))
        << "no temporary file is left";
}

// The image is written under a name of its own and renamed into place once
// complete: the earlier file is never opened for writing (a second link to
// it keeps its bytes, a link of the name is replaced, not written through),
// and nothing else is left in the folder.
TEST(SfcFile, ReplacesTheEarlierFileWhole) {
    Workspace ws;
    ws.put("game.asm", "\torg $808000\nstart:\tnop\n");
    ws.put("game.sfc", "an image of an earlier build");
    ASSERT_EQ(link(ws.path("game.sfc").c_str(), ws.path("kept.sfc").c_str()), 0);
    ws.put("elsewhere.bin", "not to be touched");
    ASSERT_EQ(symlink("elsewhere.bin", ws.path("other.sfc").c_str()), 0);
    testutil::RunResult r = ws.quelm({"game.asm", "sfc"});
    EXPECT_EQ(r.out, asmtest::cleanRun());
    EXPECT_EQ(r.exitCode, 0);
    const std::string image = ws.read("game.sfc");
    EXPECT_EQ(image.size(), 0x8000u);
    EXPECT_TRUE(image.substr(0, complementOffset) == ws.read("game.smc").substr(512, complementOffset));
    EXPECT_EQ(ws.read("kept.sfc"), "an image of an earlier build");
    EXPECT_EQ(folderNames(ws.root()),
              (std::set<std::string>{"elsewhere.bin", "game.asm", "game.sfc", "game.smc", "kept.sfc", "other.sfc"}));

    ws.put("other.asm", "\torg $808000\n\trts\n");
    r = ws.quelm({"other.asm", "sfc"});
    EXPECT_EQ(r.exitCode, 0);
    struct stat st;
    ASSERT_EQ(lstat(ws.path("other.sfc").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "the link is replaced by the image";
    EXPECT_EQ(ws.read("other.sfc").size(), 0x8000u);
    EXPECT_EQ(ws.read("elsewhere.bin"), "not to be touched");
}

// Failures the image meets on its way: writes beyond a file size limit
// (SIGXFSZ ignored), for one bank, which sits whole in the stream's buffer
// until fclose fails, and for four banks, where fwrite fails. Each gives
// "cannot write sfc file", status 1 and no sfc file nor any other new file.
// An object file that gives back nothing of what was written to it (a .smc
// or .obj that is a link to /dev/null) is no failure of the image, which is
// made from the bytes the run assembled: it is the image of a clean run.
TEST(SfcFile, WriteFailuresLeaveNothing) {
    struct Case {
        const char* what;
        std::string source;
        bool object;
        bool objectToNull;
        long fileSize;
    };
    const std::string oneBank = "\torg $808000\nstart:\tnop\n";
    const std::string notAtBankStart = "\torg $808010\nstart:\tnop\n";
    const std::string fourBanks = "\torg $808000\nstart:\tnop\n\tpad $838000\n\tdc.b 1, 2, 3\n";
    const std::vector<Case> cases = {
        {"the .smc gives back nothing", oneBank, false, true, 0},
        {"the .obj gives back nothing", oneBank, true, true, 0},
        {"the .smc gives back nothing, no checksum", notAtBankStart, false, true, 0},
        {"the .obj gives back nothing, no checksum", notAtBankStart, true, true, 0},
        {"one bank over the size limit, failing at fclose", oneBank, true, false, 30000},
        {"four banks over the size limit", fourBanks, true, false, 100000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Workspace ws;
        ws.put("game.asm", c.source);
        ws.put("game.sfc", "an image of an earlier build");
        std::set<std::string> expected = {"game.asm", c.object ? "game.obj" : "game.smc"};
        if (c.objectToNull) {
            ASSERT_EQ(symlink("/dev/null", ws.path(c.object ? "game.obj" : "game.smc").c_str()), 0);
        }
        testutil::RunLimits limits;
        limits.fileSize = c.fileSize;
        std::vector<std::string> args = {"game.asm", "sfc", "explain"};
        if (c.object) args.push_back("object");
        testutil::RunResult r = testutil::run(testutil::quelmPath(), args, ws.root(), "", limits);
        const std::string warning = c.source == notAtBankStart ? kWarning : "";
        if (c.objectToNull) {
            Workspace clean;
            clean.put("game.asm", c.source);
            const testutil::RunResult cleanRun = testutil::run(testutil::quelmPath(), args, clean.root());
            EXPECT_EQ(cleanRun.exitCode, 0);
            EXPECT_EQ(r.out, cleanRun.out);
            EXPECT_EQ(r.exitCode, 0);
            EXPECT_FALSE(ws.read("game.sfc").empty());
            EXPECT_TRUE(ws.read("game.sfc") == clean.read("game.sfc"));
            continue;
        }
        EXPECT_EQ(r.out, asmtest::cleanRun() + warning + "Error: cannot write sfc file\n");
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("quelm: error: cannot write sfc file 'game.sfc'"), std::string::npos) << r.err;
        if (c.fileSize) {
            EXPECT_NE(r.err.find(": File too large"), std::string::npos) << r.err;
        }
        EXPECT_EQ(folderNames(ws.root()), expected);
    }
}

}  // namespace
