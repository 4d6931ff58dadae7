// The files an assembly reads: include and incbin names found beside the
// file that names them, no output file that replaces a file that was read,
// no waiting on a FIFO, and every included file closed again.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "asmtest.h"

namespace {

using asmtest::report;
using asmtest::reportStop;
using asmtest::Workspace;

using Files = std::vector<std::pair<std::string, std::string>>;

// Every file below `top`, as paths relative to it, with its bytes.
std::set<std::pair<std::string, std::string>> contentsOf(const std::string& top) {
    std::set<std::pair<std::string, std::string>> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(top))
        if (entry.is_regular_file())
            out.insert({std::filesystem::relative(entry.path(), top).generic_string(),
                        testutil::readFile(entry.path().string())});
    return out;
}

struct FindCase {
    const char* what;
    Files files;
    std::vector<std::string> args;  // run in the top folder
    std::string console;            // after the banner
    std::string object;             // hex of the .obj, when the run is clean
    std::string deps;               // the .d file ("" when not asked for)
};

TEST(IncludeNames, FoundAsWrittenElseBesideTheIncludingFile) {
    const std::string clean = "Pass 1\nPass 2\n";
    const std::vector<FindCase> cases = {
        {"the main source in a folder includes a file beside it",
         {{"src/game.asm", "\torg $8000\n\tinclude \"defs.inc\"\n"}, {"src/defs.inc", "\tnop\n"}},
         {"src/game.asm", "object", "deps"}, clean, "ea",
         "src/game.obj: src/game.asm src/defs.inc\n\nsrc/defs.inc:\n"},
        {"the name as written comes first",
         {{"src/game.asm", "\torg $8000\n\tinclude \"defs.inc\"\n"}, {"src/defs.inc", "\tnop\n"},
          {"defs.inc", "\trts\n"}},
         {"src/game.asm", "object", "deps"}, clean, "60",
         "src/game.obj: src/game.asm defs.inc\n\ndefs.inc:\n"},
        {"nested: each name is tried beside the file that was opened",
         {{"m.asm", "\torg $8000\n\tinclude \"lib/a.inc\"\n"}, {"lib/a.inc", "\tinclude \"sub/b.inc\"\n"},
          {"lib/sub/b.inc", "\tinclude \"c.inc\"\n\tincbin \"d.bin\"\n"}, {"lib/sub/c.inc", "\tnop\n"},
          {"lib/sub/d.bin", "\x01\x02"}},
         {"m.asm", "object", "deps"}, clean, "ea 01 02",
         "m.obj: m.asm lib/a.inc lib/sub/b.inc lib/sub/c.inc lib/sub/d.bin\n\nlib/a.inc:\n\n"
         "lib/sub/b.inc:\n\nlib/sub/c.inc:\n\nlib/sub/d.bin:\n"},
        {"incbin beside the main source, and a backslash in the name",
         {{"src/game.asm", "\torg $8000\n\tincbin \"gfx\\font.bin\"\n"}, {"src/gfx/font.bin", "\xAA\xBB\xCC"}},
         {"src/game.asm", "object", "deps"}, clean, "aa bb cc",
         "src/game.obj: src/game.asm src/gfx/font.bin\n\nsrc/gfx/font.bin:\n"},
        {"reports name the file as written",
         {{"src/game.asm", "\torg $8000\n\tinclude \"defs.inc\"\n"}, {"src/defs.inc", "\tnop\n\tlda (1\n"}},
         {"src/game.asm", "object"}, "Pass 1\n" + report(2, 1, "defs.inc"), "", ""},
        {"a folder part that is a file where quelm runs: the name beside the including file is tried",
         {{"src/game.asm", "\torg $8000\n\tinclude \"lib/io.inc\"\n"}, {"lib", "a file, not a folder"},
          {"src/lib/io.inc", "\tnop\n"}},
         {"src/game.asm", "object", "deps"}, clean, "ea",
         "src/game.obj: src/game.asm src/lib/io.inc\n\nsrc/lib/io.inc:\n"},
        {"found in neither place",
         {{"src/game.asm", "\torg $8000\n\tinclude \"none.inc\"\n"}, {"other/none.inc", "\tnop\n"}},
         {"src/game.asm", "object"}, "Pass 1\n" + reportStop(2, 31), "", ""},
        {"an incbin found in neither place",
         {{"src/game.asm", "\torg $8000\n\tincbin \"none.bin\"\n"}},
         {"src/game.asm", "object"}, "Pass 1\n" + reportStop(2, 31), "", ""},
    };
    for (const FindCase& c : cases) {
        SCOPED_TRACE(c.what);
        Workspace ws;
        for (const auto& f : c.files) ws.put(f.first, f.second);
        testutil::RunResult r = ws.quelm(c.args);
        EXPECT_EQ(r.out, asmtest::kBanner + c.console);
        bool clean = c.console == "Pass 1\nPass 2\n";
        EXPECT_EQ(r.exitCode, clean ? 0 : 1);
        std::string base = c.args[0].substr(0, c.args[0].find('.'));
        if (clean) {
            EXPECT_EQ(testutil::hex(ws.read(base + ".obj")), c.object);
        }
        if (!c.deps.empty()) {
            EXPECT_EQ(ws.read(base + ".d"), c.deps);
        }
    }
}

// The folder of the including file is tried in the folder quelm runs in,
// whatever that is.
TEST(IncludeNames, BesideTheIncludingFileFromAnotherWorkingFolder) {
    Workspace ws;
    ws.put("project/src/game.asm", "\torg $8000\n\tinclude \"inc/hw.inc\"\n");
    ws.put("project/src/inc/hw.inc", "\tincbin \"../data/x.bin\"\n");
    ws.put("project/src/data/x.bin", "\x11\x22");
    ws.mkdir("build");
    testutil::RunResult r = ws.quelm({"../project/src/game.asm", "object", "deps"}, "build");
    EXPECT_EQ(r.out, asmtest::cleanRun());
    EXPECT_EQ(testutil::hex(ws.read("project/src/game.obj")), "11 22");
    EXPECT_EQ(ws.read("project/src/game.d"),
              "../project/src/game.obj: ../project/src/game.asm ../project/src/inc/hw.inc "
              "../project/src/inc/../data/x.bin\n\n../project/src/inc/hw.inc:\n\n"
              "../project/src/inc/../data/x.bin:\n");
}

struct ClashCase {
    const char* what;
    Files files;                    // the first is the source
    std::vector<std::string> args;
    std::string console;            // after the banner
};

// An output file that would replace a file the assembly read is not
// written, and nothing is written after it: every file stays as it was,
// and the exit status is 1.
TEST(OutputFiles, NeverReplaceAnInput) {
    const std::string program = "\torg $808000\nstart:\tnop\n";
    auto clash = [](const std::string& name) { return "Error: output file " + name + " is an input file\n"; };
    const std::vector<ClashCase> cases = {
        {"the listing named like the source", {{"game.lis", program}}, {"game.lis", "list"},
         "Pass 1\n" + clash("game.lis")},
        {"the image named like the source", {{"game.smc", program}}, {"game.smc"}, "Pass 1\n" + clash("game.smc")},
        {"the object file named like the source", {{"game.obj", program}}, {"game.obj", "object"},
         "Pass 1\n" + clash("game.obj")},
        {"the labels file named like the source", {{"game.lab", program}}, {"game.lab", "labels", "sym"},
         "Pass 1\nPass 2\n" + clash("game.lab")},
        {"the labels file named like the source, with sfc: no sfc file is left",
         {{"game.lab", program}}, {"game.lab", "sfc", "labels"}, "Pass 1\nPass 2\n" + clash("game.lab")},
        {"the symbol file named like the source", {{"game.sym", program}}, {"game.sym", "sym"},
         "Pass 1\nPass 2\n" + clash("game.sym")},
        {"the dependency file named like the source", {{"game.d", program}}, {"game.d", "deps", "labels"},
         "Pass 1\n" + clash("game.d")},
        {"the sfc file named like the source", {{"game.sfc", program}}, {"game.sfc", "sfc", "labels"},
         "Pass 1\nPass 2\n" + clash("game.sfc")},
        {"an include named like the dependency file, which pass 1 has read",
         {{"game.asm", "\torg $808000\n\tinclude \"game.d\"\n"}, {"game.d", "\tnop\n"}},
         {"game.asm", "deps", "list", "labels"}, "Pass 1\n" + clash("game.d")},
        {"an incbin named like the listing",
         {{"game.asm", "\torg $808000\n\tincbin \"game.lis\"\n"}, {"game.lis", "old listing"}},
         {"game.asm", "list"}, "Pass 1\n" + clash("game.lis")},
        {"an incbin named like the sfc file",
         {{"game.asm", "\torg $808000\n\tincbin \"game.sfc\"\n"}, {"game.sfc", "an old image"}},
         {"game.asm", "sfc", "sym"}, "Pass 1\nPass 2\n" + clash("game.sfc")},
        {"an include in a folder, named another way",
         {{"src/game.asm", "\torg $808000\n\tinclude \"../src/./game.lab\"\n"}, {"src/game.lab", "\tnop\n"}},
         {"src/game.asm", "labels"}, "Pass 1\nPass 2\n" + clash("src/game.lab")},
        {"the labels file after errors in pass 1",
         {{"game.lab", "\torg $808000\n\tlda (1\n"}}, {"game.lab", "labels"},
         "Pass 1\n" + report(2, 1) + clash("game.lab")},
    };
    for (const ClashCase& c : cases) {
        SCOPED_TRACE(c.what);
        Workspace ws;
        for (const auto& f : c.files) ws.put(f.first, f.second);
        auto before = contentsOf(ws.root());
        testutil::RunResult r = ws.quelm(c.args);
        EXPECT_EQ(r.out, asmtest::kBanner + c.console);
        EXPECT_EQ(r.exitCode, 1);
        auto after = contentsOf(ws.root());
        // What the run wrote before the clash may be there; nothing else changed.
        for (const auto& file : before) EXPECT_EQ(after.count(file), 1u) << file.first << " changed";
        std::set<std::string> made;
        for (const auto& file : after)
            if (before.count(file) == 0) made.insert(file.first);
        std::string text;
        for (const std::string& m : made) text += m + " ";
        bool pass2Ran = c.console.find("Pass 2") != std::string::npos;
        if (!pass2Ran) {
            EXPECT_TRUE(made.empty()) << text;
        }
        // After pass 2 only the image may have been written, never a file after the clash.
        for (const std::string& m : made)
            EXPECT_TRUE(m.find(".smc") != std::string::npos || m.find(".obj") != std::string::npos) << m;
    }
}

// The same file by another name: a symbolic link and a hard link.
TEST(OutputFiles, NeverReplaceAnInputThroughALink) {
    const std::string program = "\torg $808000\n\tinclude \"part.inc\"\n";
    for (bool symbolic : {true, false}) {
        SCOPED_TRACE(symbolic ? "symbolic link" : "hard link");
        Workspace ws;
        ws.put("game.asm", program);
        ws.put("part.inc", "\tnop\n");
        int made = symbolic ? symlink("part.inc", ws.path("game.lis").c_str())
                            : link(ws.path("part.inc").c_str(), ws.path("game.lis").c_str());
        ASSERT_EQ(made, 0);
        testutil::RunResult r = ws.quelm({"game.asm", "list"});
        EXPECT_EQ(r.out, asmtest::kBanner + "Pass 1\nError: output file game.lis is an input file\n");
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(ws.read("part.inc"), "\tnop\n");
        EXPECT_FALSE(ws.exists("game.smc"));
    }
}

// A failed build keeps an sfc file that it read, and a source named NAME.sfc.
TEST(OutputFiles, AFailedBuildKeepsAnSfcFileItRead) {
    Workspace ws;
    ws.put("game.asm", "\torg $808000\n\tincbin \"game.sfc\"\n\tlda missing\n");
    ws.put("game.sfc", "bytes of an image");
    testutil::RunResult r = ws.quelm({"game.asm", "sfc"});
    EXPECT_EQ(r.out, asmtest::failedPass2(report(3, 1)));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(ws.read("game.sfc"), "bytes of an image");

    const std::string source = "\torg $808000\n\tlda (1\n";
    ws.put("rom.sfc", source);
    r = ws.quelm({"rom.sfc", "sfc"});
    EXPECT_EQ(r.out, asmtest::failedPass1(report(2, 1)));
    EXPECT_EQ(ws.read("rom.sfc"), source);
}

// A FIFO as source, include or incbin is refused at once, with the messages
// of a missing file. The runs are killed after a minute, so that a hang
// fails the test instead of stopping the suite.
TEST(Inputs, FifoIsRefusedWithoutWaiting) {
    testutil::RunLimits limits;
    limits.seconds = 60;
    struct Case {
        const char* source;  // nullptr: the FIFO is the source
        std::string console;
    };
    const std::vector<Case> cases = {
        {nullptr, asmtest::kBanner + "Error: cannot open source file\n"},
        {"\torg $808000\n\tinclude \"ff\"\n", asmtest::failedPass1(reportStop(2, 31))},
        {"\torg $808000\n\tincbin \"ff\"\n", asmtest::failedPass1(reportStop(2, 31))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source ? c.source : "the source");
        Workspace ws;
        ASSERT_EQ(mkfifo(ws.path("ff").c_str(), 0644), 0);
        if (c.source) ws.put("game.asm", c.source);
        testutil::RunResult r =
            testutil::run(testutil::quelmPath(), {c.source ? "game.asm" : "ff", "labels"}, ws.root(), "", limits);
        EXPECT_EQ(r.out, c.console);
        EXPECT_EQ(r.exitCode, 1);
    }
}

// Each included file is closed when it ends: 600 includes of a one-line
// file, one after the other and nested eight deep, under an open-file limit
// that leaves room for a few files only.
TEST(Inputs, EveryIncludedFileIsClosed) {
    testutil::RunLimits limits;
    limits.openFiles = 20;
    Workspace ws;
    std::string source = "\torg $808000\n";
    for (int i = 0; i < 600; ++i) source += "\tinclude \"one.inc\"\n";
    source += "\tinclude \"n1.inc\"\n";
    ws.put("game.asm", source);
    ws.put("one.inc", "\tnop\n");
    // n1.inc to n7.inc include each other, n7.inc includes one.inc: eight levels.
    for (int level = 1; level < 7; ++level)
        ws.put("n" + std::to_string(level) + ".inc", "\tinclude \"n" + std::to_string(level + 1) + ".inc\"\n");
    ws.put("n7.inc", "\tinclude \"one.inc\"\n");
    std::string nested;
    for (int i = 0; i < 75; ++i) nested += "\tinclude \"n1.inc\"\n";
    ws.put("many.asm", "\torg $808000\n" + nested);
    testutil::RunResult r = testutil::run(testutil::quelmPath(), {"game.asm", "list", "labels", "deps", "sym", "sfc"},
                                          ws.root(), "", limits);
    EXPECT_EQ(r.out, asmtest::cleanRun());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(ws.read("game.smc").size(), 512u + 0x8000u);
    EXPECT_EQ(ws.read("game.smc").substr(512, 602), std::string(601, '\xEA') + '\0');
    r = testutil::run(testutil::quelmPath(), {"many.asm", "object"}, ws.root(), "", limits);
    EXPECT_EQ(r.out, asmtest::cleanRun());
    EXPECT_EQ(testutil::hex(ws.read("many.obj")), testutil::hex(std::string(75, '\xEA')));
}

}  // namespace
