// The README's way from PNG frames to animconv's PCX frames
// (examples/anim/png-to-pcx.sh), tried on PNG files that ImageMagick draws:
// every frame comes out as a 320 x 200 256-colour PCX with the same
// palette, shows the PNG's pixels, and converts whole.
#include <gtest/gtest.h>

#include <cstdio>

#include "support.h"
#include "testutil.h"

using conv::Bytes;

namespace {

std::string run(const std::string& program, const std::vector<std::string>& args, const std::string& cwd) {
    const testutil::RunResult r = testutil::run(program, args, cwd);
    EXPECT_EQ(r.exitCode, 0) << program << ": " << r.err;
    return r.out;
}

TEST(PngRecipe, FramesShareOnePaletteAndShowThePngs) {
    ASSERT_TRUE(testutil::haveProgram("convert")) << "ImageMagick is needed (Debian package imagemagick)";
    testutil::TempDir dir;
    testutil::makeDirs(dir.file("png"));
    testutil::makeDirs(dir.file("anim"));
    // Four frames of a few flat colours each, in different colours: one
    // 320 x 200, the others 256 x 200, one with a transparent sky.
    const std::vector<std::vector<std::string>> frames = {
        {"-size", "256x200", "xc:navy", "-fill", "red", "-draw", "rectangle 10,20 60,90"},
        {"-size", "256x200", "xc:navy", "-fill", "orange", "-draw", "rectangle 30,20 80,90"},
        {"-size", "256x200", "xc:none", "-fill", "yellow", "-draw", "circle 120,100 140,120"},
        {"-size", "320x200", "xc:teal", "-fill", "white", "-draw", "rectangle 0,150 319,199"},
    };
    for (std::size_t i = 0; i < frames.size(); ++i) {
        std::vector<std::string> args = frames[i];
        args.push_back(dir.file("png/frame" + std::to_string(i + 10) + ".png"));
        run("convert", args, "");
    }
    run("sh", {testutil::repoDir() + "/examples/anim/png-to-pcx.sh", "png", "anim/fr"}, dir.path());

    std::string palette;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "anim/fr%04zu.pcx", i + 1);
        const std::string pcx = testutil::readFile(dir.file(name));
        ASSERT_GT(pcx.size(), 128u + 769u) << name;
        EXPECT_EQ(pcx[3], 8) << name;   // bits per pixel
        EXPECT_EQ(pcx[65], 1) << name;  // planes
        const std::string framePalette = pcx.substr(pcx.size() - 769);
        if (i == 0) palette = framePalette;
        EXPECT_EQ(framePalette, palette) << name << " has a palette of its own";

        // The PCX shows the PNG, flattened onto black and centred.
        const std::string png = dir.file("png/frame" + std::to_string(i + 10) + ".png");
        const Bytes want = conv::toBytes(run("convert", {png, "-background", "black", "-alpha", "remove",
                                                         "-gravity", "center", "-extent", "320x200",
                                                         "-depth", "8", "rgb:-"}, ""));
        const Bytes got = conv::toBytes(run("convert", {dir.file(name), "-depth", "8", "rgb:-"}, ""));
        ASSERT_EQ(got.size(), 320u * 200 * 3) << name;
        EXPECT_TRUE(got == want) << name;
        if (i < 3) {
            EXPECT_EQ(got[3 * 10], 0) << name << ": the 32 columns at the side are black";
        }
    }

    const testutil::RunResult r = testutil::run(testutil::animconvPath(), {"anim/fr"}, dir.path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("anim/fr0004.pcx : ("), std::string::npos);
}

// The listing of the script in the README: its lines, each one a line of
// the script, from the one that opens the block to the first blank-line gap
// after "done".
TEST(PngRecipe, ReadmeListingIsTheScripts) {
    const std::string readme = testutil::readFile(testutil::repoDir() + "/README.md");
    const std::string script = "\n" + testutil::readFile(testutil::repoDir() + "/examples/anim/png-to-pcx.sh");
    const std::size_t intro = readme.find("are the commands of `examples/anim/png-to-pcx.sh FOLDER BASE`");
    ASSERT_NE(intro, std::string::npos);
    std::size_t at = readme.find("\n\n    ", intro) + 2;
    const std::size_t end = readme.find("\n\n", readme.find("    done\n", at));
    int lines = 0;
    while (at < end) {
        const std::size_t next = readme.find('\n', at);
        const std::string line = readme.substr(at, next - at);
        if (!line.empty()) {
            ASSERT_EQ(line.compare(0, 4, "    "), 0) << line;
            EXPECT_NE(script.find("\n" + line.substr(4) + "\n"), std::string::npos) << line;
            ++lines;
        }
        at = next + 1;
    }
    EXPECT_GE(lines, 10);
    EXPECT_EQ(script.find("\nanimconv "), std::string::npos) << "the script converts to PCX only";
}

// The README shows the commands of the script.
TEST(PngRecipe, ReadmeShowsTheScriptsCommands) {
    const std::string readme = testutil::readFile(testutil::repoDir() + "/README.md");
    const std::string script = testutil::readFile(testutil::repoDir() + "/examples/anim/png-to-pcx.sh");
    for (const char* command : {"-alpha remove -gravity center -extent 320x200",
                                "+append +dither -colors 256 -unique-colors",
                                "+dither -remap \"$tmp/palette.png\" -type Palette"}) {
        EXPECT_NE(script.find(command), std::string::npos) << command;
        EXPECT_NE(readme.find(command), std::string::npos) << command;
    }
}

}  // namespace
