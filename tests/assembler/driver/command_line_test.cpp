// The command line: options, the names of the output files, the driver's
// messages, files that cannot be opened or created, and the exit status.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "asmtest.h"

namespace {

using asmtest::kBanner;
using asmtest::Workspace;

// The text does not name the word at fault, so tests repeat this line once for each word they
// expect to be refused.
const std::string kWarning = "Warning: unrecognised option\n";

// Two labels, one public: 2 bytes of code at $8000.
const std::string kSource = "\torg $8000\npublic start nop\nlocal nop\n";
// local comes first although it is defined second and has the higher address: the one-byte nop of
// start at $8000 puts it at $8001.
const std::string kAllLabels = "local equ $8001\nstart equ $8000\n";
const std::string kPublicLabels = "start equ $8000\n";

// The expected image file: 512 header bytes, zero except for the first, then the code, zero-filled
// to 32768 bytes. Two code bytes give 512 + 2 + 32766 = 33280 bytes. Code with a zero byte in it
// must come as a std::string of known length, because a plain literal would end at that byte.
std::string romImage(const std::string& code) {
    std::string image(512, '\0');
    image[0] = 4;
    image += code;
    image.resize(512 + 32768, '\0');
    return image;
}

// Every file below `top`, as paths relative to it.
std::set<std::string> filesUnder(const std::string& top) {
    // A set makes the comparison independent of the order in which the directory is walked.
    // Folders are not entered, so an empty working folder does not count as an output.
    std::set<std::string> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(top))
        if (entry.is_regular_file())
            out.insert(std::filesystem::relative(entry.path(), top).generic_string());
    return out;
}

// One command line with everything it must leave behind. The loop below checks the console text,
// the contents of the object and labels files, and the full list of files.
struct OptionCase {
    std::string source;            // where the source file is put
    std::string cwd;               // folder the assembler runs in ("" = top)
    std::vector<std::string> args;
    // How many of the words in args are refused, each with one kWarning line.
    int warnings;
    std::string objectFile;        // expected output names, relative to the top
    std::string listingFile;       // "" = must not exist
    // "" = must not exist, as for the listing.
    std::string labelsFile;
    // Looked at only when labelsFile is set: true expects kPublicLabels, false kAllLabels.
    bool publicOnly;
    // True for a padded image with header, false for an object file that holds the bare code
    // bytes.
    bool romImage;
};

// Output names are the source path with its last component cut at the first dot: a.b.asm gives
// a.smc, while the dots in dir.v2/game, x.y\game and ../src/game.asm belong to folders and stay.
// Option words match in any case, may be repeated, and must match whole: of "lists", "objects",
// "lis", "" and "object" the first four are refused, hence 4 warnings.
TEST(Driver, OptionsAndDerivedNames) {
    const std::vector<OptionCase> cases = {
        {"game.asm", "", {"game.asm"}, 0, "game.smc", "", "", false, true},
        {"game.asm", "", {"game.asm", "object"}, 0, "game.obj", "", "", false, false},
        {"game.asm", "", {"game.asm", "list", "pubs"}, 0, "game.smc", "game.lis", "game.lab", true, true},
        {"game.asm", "", {"game.asm", "pubs", "labels"}, 0, "game.smc", "", "game.lab", true, true},
        {"game.asm", "", {"game.asm", "LABELS", "Object"}, 0, "game.obj", "", "game.lab", false, false},
        {"game.asm", "", {"game.asm", "list", "LIST", "labels", "labels"}, 0, "game.smc", "game.lis", "game.lab", false, true},
        {"game.asm", "", {"game.asm", "-list"}, 1, "game.smc", "", "", false, true},
        {"game.asm", "", {"game.asm", "lists", "objects", "lis", "", "object"}, 4, "game.obj", "", "", false, false},
        {"game", "", {"game", "list", "labels"}, 0, "game.smc", "game.lis", "game.lab", false, true},
        {"list", "", {"list"}, 0, "list.smc", "", "", false, true},   // the first argument is the source
        {"object", "", {"object", "object"}, 0, "object.obj", "", "", false, false},
        {"a.b.asm", "", {"a.b.asm", "list"}, 0, "a.smc", "a.lis", "", false, true},
        {"sub/dir/game.asm", "", {"sub/dir/game.asm", "labels"}, 0, "sub/dir/game.smc", "", "sub/dir/game.lab", false, true},
        {"src/game.asm", "work", {"../src/game.asm", "list", "labels"}, 0, "src/game.smc", "src/game.lis", "src/game.lab", false, true},
        {"game.asm", "", {"./game.asm", "object"}, 0, "game.obj", "", "", false, false},
        {"dir.v2/game", "", {"dir.v2/game", "list"}, 0, "dir.v2/game.smc", "dir.v2/game.lis", "", false, true},
        {"x.y\\game", "", {"x.y\\game"}, 0, "x.y\\game.smc", "", "", false, true},
    };
    for (const OptionCase& c : cases) {
        // The brackets keep an empty argument visible, as [], in a failure message.
        std::string trace;
        for (const std::string& a : c.args) trace += "[" + a + "] ";
        SCOPED_TRACE(trace);
        // A new workspace for each case, since files left by an earlier one would spoil the exact
        // file list at the end.
        Workspace ws;
        ws.put(c.source, kSource);
        if (!c.cwd.empty()) ws.mkdir(c.cwd);
        testutil::RunResult r = ws.quelm(c.args, c.cwd);
        std::string warnings;
        for (int i = 0; i < c.warnings; ++i) warnings += kWarning;
        EXPECT_EQ(r.out, kBanner + warnings + "Pass 1\nPass 2\n");
        EXPECT_EQ(r.exitCode, 0);
        std::string obj = ws.read(c.objectFile);
        if (c.romImage) {
            // Compared inside EXPECT_TRUE so that a failure does not print two images of 33280
            // bytes.
            EXPECT_TRUE(obj == romImage("\xea\xea")) << asmtest::firstDifference(romImage("\xea\xea"), obj);
        } else {
            EXPECT_EQ(testutil::hex(obj), "ea ea");
        }
        if (!c.labelsFile.empty()) {
            EXPECT_EQ(ws.read(c.labelsFile), c.publicOnly ? kPublicLabels : kAllLabels);
        }
        // Exactly the source and the expected outputs, nothing else anywhere.
        std::set<std::string> expected = {c.source, c.objectFile};
        // An empty name must stay out of the set: no file could match it and the comparison would
        // fail.
        if (!c.listingFile.empty()) expected.insert(c.listingFile);
        if (!c.labelsFile.empty()) expected.insert(c.labelsFile);
        EXPECT_EQ(filesUnder(ws.root()), expected);
    }
}

// The option words of the README's table of quelm options.
std::vector<std::string> documentedOptionWords() {
    std::string readme = testutil::readFile(testutil::repoDir() + "/README.md");
    // If this phrase is gone from the README, both searches give npos, the loop does not run and
    // the list is empty, which the caller's size check catches.
    size_t from = readme.find("Options are bare words");
    size_t to = readme.find("`NAME` is the source name", from);
    std::vector<std::string> words;
    for (size_t at = readme.find("\n| `", from); at < to; at = readme.find("\n| `", at + 1)) {
        // The 4 skips the line break, bar, space and backtick in front of the word. For a row
        // starting with `list`, end is at + 8 and the length 8 - 4 = 4.
        size_t end = readme.find('`', at + 4);
        words.push_back(readme.substr(at + 4, end - at - 4));
    }
    return words;
}

TEST(Driver, HelpListsEveryOptionWord) {
    std::vector<std::string> words = documentedOptionWords();
    // Without this a reworded README would leave few or no words, and the loop below would pass
    // without checking anything.
    ASSERT_GE(words.size(), 8u);
    Workspace ws;
    testutil::RunResult help = ws.quelm({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.rfind("Usage: quelm SOURCE", 0), 0u) << help.out;
    EXPECT_EQ(ws.quelm({"-h"}).out, help.out);
    EXPECT_EQ(ws.quelm({"--help", "game.asm", "list"}).out, help.out);  // the rest is not looked at
    // Has to come before the source is put there, as the workspace must still be empty.
    EXPECT_TRUE(filesUnder(ws.root()).empty());
    ws.put("game.asm", kSource);
    for (const std::string& word : words) {
        SCOPED_TRACE(word);
        // The line start and the space behind the word force a whole-word match, so "list" is not
        // found inside a longer word.
        EXPECT_NE(help.out.find("\n  " + word + " "), std::string::npos);
        testutil::RunResult r = ws.quelm({"game.asm", word});
        EXPECT_EQ(r.out, asmtest::cleanRun());  // a word that quelm takes
    }
}

TEST(Driver, VersionAndHelpOnlyAsFirstArgument) {
    Workspace ws;
    testutil::RunResult version = ws.quelm({"--version"});
    EXPECT_EQ(version.out, "quelm 1\n");
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(filesUnder(ws.root()).empty());
    // After the source name they are words like any other.
    ws.put("game.asm", kSource);
    testutil::RunResult r = ws.quelm({"game.asm", "--help", "-h", "--version"});
    EXPECT_EQ(r.out, kBanner + kWarning + kWarning + kWarning + "Pass 1\nPass 2\n");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(ws.read("game.smc") == romImage("\xea\xea"));
}

TEST(Driver, NoSourceArgument) {
    Workspace ws;
    testutil::RunResult r = ws.quelm({});
    EXPECT_EQ(r.out, kBanner + "Error: no source file specified\n");
    EXPECT_EQ(r.exitCode, 1);
}

TEST(Driver, SourceThatCannotBeOpened) {
    // A missing file and a folder are both "cannot open"; nothing is created.
    Workspace ws;
    ws.mkdir("folder.asm");
    // The second command line also has a bad option, which shows that options are reported before
    // the source is opened.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"missing.asm", "list", "labels"},
          std::vector<std::string>{"folder.asm", "labels", "bogus"}}) {
        SCOPED_TRACE(args[0]);
        testutil::RunResult r = ws.quelm(args);
        std::string warnings = args.back() == "bogus" ? kWarning : "";
        EXPECT_EQ(r.out, kBanner + warnings + "Error: cannot open source file\n");
        EXPECT_EQ(r.exitCode, 1);
        std::string base = args[0].substr(0, args[0].find('.'));
        for (const char* ext : {".smc", ".lis", ".lab"}) EXPECT_FALSE(ws.exists(base + ext)) << ext;
    }
}

TEST(Driver, ObjectFileThatCannotBeCreated) {
    Workspace ws;
    ws.put("game.asm", kSource);
    ws.mkdir("game.smc");  // a folder stands where the image would go
    testutil::RunResult r = ws.quelm({"game.asm", "list", "labels"});
    // "Pass 1" without "Pass 2" places the creation of the object file between the passes. The
    // listing is missing too, although it was asked for.
    EXPECT_EQ(r.out, kBanner + "Pass 1\nError: cannot open object file\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(ws.exists("game.lis"));
    EXPECT_EQ(ws.read("game.lab"), kAllLabels);  // the labels of pass 1 are still written
}

TEST(Driver, ListingAndLabelsThatCannotBeCreatedAreWarnings) {
    Workspace ws;
    ws.put("game.asm", kSource);
    ws.mkdir("game.lis");
    ws.mkdir("game.lab");
    testutil::RunResult r = ws.quelm({"game.asm", "list", "labels"});
    // The order of the messages is part of the check: the listing is opened between the passes,
    // the labels file after the second.
    EXPECT_EQ(r.out, kBanner + "Pass 1\nWarning: unable to open listing file\nPass 2\n"
                     "Warning: unable to open labels file\n");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(ws.read("game.smc") == romImage("\xea\xea"));
}

TEST(Driver, ErrorsInPass1LeaveAnEarlierImageAlone) {
    Workspace ws;
    ws.put("game.asm", "\torg $8000\n\tlda #1 x\n");
    ws.put("game.smc", "earlier image");
    ws.put("game.lis", "earlier listing");
    testutil::RunResult r = ws.quelm({"game.asm", "list"});
    EXPECT_EQ(r.out, asmtest::failedPass1(asmtest::report(2, 6)));
    EXPECT_EQ(r.exitCode, 1);
    // Neither output may be opened before pass 1 has succeeded, or the old contents would already
    // be lost.
    EXPECT_EQ(ws.read("game.smc"), "earlier image");
    EXPECT_EQ(ws.read("game.lis"), "earlier listing");
}

TEST(Driver, ErrorsInPass2KeepWhatWasWrittenWithoutFill) {
    Workspace ws;
    // An undefined name is reported only in pass 2, when the image already exists.
    ws.put("game.asm", "\torg $8000\n\tnop\n\tlda undefinedName\n\tnop\n");
    testutil::RunResult r = ws.quelm({"game.asm"});
    EXPECT_EQ(r.out, asmtest::failedPass2(asmtest::report(3, 1)));
    EXPECT_EQ(r.exitCode, 1);
    // 512 header bytes and the nops on either side of the bad line, 514 bytes in all: the lda adds
    // nothing, and the fill to 32768 is left out.
    std::string expected(512, '\0');
    expected[0] = 4;
    expected += "\xea\xea";
    EXPECT_EQ(testutil::hex(ws.read("game.smc")), testutil::hex(expected));
}

TEST(Driver, NamesLongerThan255Characters) {
    // Folder names of 100 characters each: the source path is over 300
    // characters, and so are the derived names and an include name.
    Workspace ws;
    // 302 characters with the two slashes, so the source path has 311 and the include name 427.
    std::string dir = std::string(100, 'd') + "/" + std::string(100, 'e') + "/" + std::string(100, 'f');
    std::string source = dir + "/game.asm";
    std::string inc = dir + "/" + std::string(120, 'i') + ".inc";
    ws.put(inc, "inner nop\n\tlda #1 x\n");
    ws.put(source, "\torg $8000\n\tinclude \"" + inc + "\"\n");
    testutil::RunResult r = ws.quelm({source, "object", "list", "labels"});
    EXPECT_EQ(r.out, asmtest::failedPass1(asmtest::report(2, 6, inc)));
    EXPECT_EQ(r.exitCode, 1);
    // Labels are written even after a failed pass 1; inner was defined before the bad line.
    EXPECT_EQ(ws.read(dir + "/game.lab"), "inner equ $8000\n");

    // The same paths again without the error, so that the run reaches pass 2 and has to create the
    // object file and listing under their long names.
    ws.put(inc, "inner nop\n");
    r = ws.quelm({source, "object", "list", "labels"});
    EXPECT_EQ(r.out, asmtest::cleanRun());
    EXPECT_EQ(testutil::hex(ws.read(dir + "/game.obj")), "ea");
    EXPECT_TRUE(ws.exists(dir + "/game.lis"));
}

}  // namespace
