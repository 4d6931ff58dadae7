// cmake --install into a fresh prefix: both programs in PREFIX/bin, working
// from there as the built ones do, and their manual pages in
// PREFIX/share/man/man1, which groff formats without a single warning.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

#include "testutil.h"

using testutil::readFile;
using testutil::run;
using testutil::TempDir;

namespace {

// Runs the install step anew for each test, then judges the installed files by comparison.
// Programs are started from the prefix and from the build tree on equal inputs in separate
// folders, and their console text and output files must match. The page tests read the manual
// pages out of the same prefix, so a page that was not installed fails there too. The option test
// takes its word list from the installed program's own help text.
bool isExecutable(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR) != 0;
}

// googletest builds a new object for each test, so no two tests share a prefix. A failed install
// is a fatal failure in SetUp, which makes googletest skip the test body.
class Installed : public ::testing::Test {
protected:
    void SetUp() override {
        testutil::RunResult r = run(CMAKE_COMMAND, {"--install", BUILD_DIR, "--prefix", prefix.path()}, "");
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    }
    std::string bin(const std::string& name) const { return prefix.file("bin/" + name); }
    std::string page(const std::string& name) const { return prefix.file("share/man/man1/" + name); }

    TempDir prefix;
};

TEST_F(Installed, ProgramsRunFromThePrefix) {
    ASSERT_TRUE(isExecutable(bin("quelm")));
    ASSERT_TRUE(isExecutable(bin("animconv")));
    EXPECT_EQ(run(bin("quelm"), {"--version"}, "").out, run(testutil::quelmPath(), {"--version"}, "").out);
    EXPECT_EQ(run(bin("animconv"), {"--version"}, "").out, run(testutil::animconvPath(), {"--version"}, "").out);

    // The example game assembled by the installed quelm and by the built one.
    TempDir a, b;
    for (const TempDir* dir : {&a, &b})
        for (const char* name : {"game.asm", "snes.inc", "font.bin"})
            testutil::writeFile(dir->file(name), readFile(testutil::repoDir() + "/examples/game/" + name));
    testutil::RunResult installed = run(bin("quelm"), {"game.asm", "sfc", "labels"}, a.path());
    testutil::RunResult built = run(testutil::quelmPath(), {"game.asm", "sfc", "labels"}, b.path());
    EXPECT_EQ(installed.exitCode, 0) << installed.out;
    EXPECT_EQ(installed.out, built.out);
    for (const char* name : {"game.smc", "game.sfc", "game.lab"}) {
        EXPECT_FALSE(readFile(a.file(name)).empty()) << name;
        EXPECT_TRUE(readFile(a.file(name)) == readFile(b.file(name))) << name;
    }

    // Three frames of the example animation through the installed animconv.
    TempDir c, d;
    for (const TempDir* dir : {&c, &d}) testutil::copyExampleFrames(dir->path(), 3);
    testutil::RunResult converted = run(bin("animconv"), {"walk"}, c.path());
    testutil::RunResult reference = run(testutil::animconvPath(), {"walk"}, d.path());
    EXPECT_EQ(converted.exitCode, 0) << converted.out << converted.err;
    EXPECT_EQ(converted.out, reference.out);
    for (const char* name : {"walk.SAF", "walk.SAD"}) {
        EXPECT_FALSE(readFile(c.file(name)).empty()) << name;
        EXPECT_TRUE(readFile(c.file(name)) == readFile(d.file(name))) << name;
    }
}

TEST_F(Installed, ManualPagesFormatWithoutWarnings) {
    ASSERT_TRUE(testutil::haveProgram("groff")) << "groff is needed (Debian package groff-base)";
    for (const char* name : {"quelm.1", "animconv.1"}) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(readFile(page(name)).empty());
        testutil::RunResult r = run("groff", {"-man", "-ww", "-z", page(name)}, "");
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.err, "");
        // The letters after -P go to the terminal driver and turn off colour escapes and
        // overstriking. Otherwise a bold heading could be broken up by control characters and the
        // search for SYNOPSIS would miss it.
        testutil::RunResult text = run("groff", {"-man", "-Tutf8", "-P-cbou", "-ww", page(name)}, "");
        EXPECT_EQ(text.err, "");
        EXPECT_NE(text.out.find("SYNOPSIS"), std::string::npos);
    }
}

// Each manual page's title line names the program and version that its
// --version prints, which the program holds in one place.
TEST_F(Installed, ManualPagesNameTheVersion) {
    for (const std::string name : {"quelm", "animconv"}) {
        SCOPED_TRACE(name);
        std::string version = run(bin(name), {"--version"}, "").out;
        ASSERT_EQ(version.rfind(name + " ", 0), 0u) << version;
        ASSERT_EQ(version.back(), '\n');
        version.pop_back();
        const std::string text = readFile(page(name + ".1"));
        const std::string title = text.substr(0, text.find('\n'));
        EXPECT_EQ(title.rfind(".TH ", 0), 0u) << title;
        EXPECT_NE(title.find(" \"" + version + "\" "), std::string::npos) << title;
    }
}

// Every option word that quelm accepts (those its --help lists, each of
// which must assemble without a warning) is described in quelm(1); so are
// the converter's.
TEST_F(Installed, ManualPagesDescribeEveryOption) {
    std::string quelmPage = readFile(page("quelm.1"));
    std::string help = run(bin("quelm"), {"--help"}, "").out;
    size_t at = help.find("Options are");
    ASSERT_NE(at, std::string::npos) << help;
    std::vector<std::string> words;
    // Here `line` is the position of the line end before the line looked at. A line indented by
    // exactly two spaces starts an option, and its word runs to the next space: "\n  sfc  text"
    // gives "sfc". Deeper indented lines are skipped as continued descriptions.
    for (size_t line = help.find('\n', at); line != std::string::npos && line + 3 < help.size();
         line = help.find('\n', line + 1)) {
        if (help.compare(line + 1, 2, "  ") != 0 || help[line + 3] == ' ') continue;
        size_t end = help.find(' ', line + 3);
        words.push_back(help.substr(line + 3, end - line - 3));
    }
    // Without this minimum, a changed help layout could leave the list empty and the loop below
    // would pass without checking a word.
    EXPECT_GE(words.size(), 8u);
    for (const std::string& word : words) {
        SCOPED_TRACE(word);
        // The line end in the pattern keeps a longer word that merely begins with this one from
        // counting.
        EXPECT_NE(quelmPage.find(".B " + word + "\n"), std::string::npos);
    }
    std::string animconvPage = readFile(page("animconv.1"));
    for (const char* option : {".B preview\n", ".I basename\n", "\\-\\-help", "\\-\\-version", "\\-h"})
        EXPECT_NE(animconvPage.find(option), std::string::npos) << option;
}

}  // namespace
