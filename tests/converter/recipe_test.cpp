// The README's ways from pictures to animconv's PCX frames: a folder of PNG
// files (examples/anim/png-to-pcx.sh), tried on PNG files that ImageMagick
// draws, and a video file or folder of any length (video-to-pcx.sh, which
// the first calls), tried on clips of ffmpeg's test sources: every frame
// comes out as a 320 x 200 256-colour PCX, with one palette for the clip,
// for each scene or for each frame as asked, shows its picture (as
// ImageMagick decodes it), and the frames convert whole.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <set>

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
        ASSERT_EQ(want.size(), got.size()) << name;
        // Where the sky is transparent, the edge of the sun is blended onto
        // black by ffmpeg, which may round to the other side of ImageMagick.
        const int slack = i == 2 ? 1 : 0;
        std::size_t off = 0;
        for (std::size_t k = 0; k < got.size(); ++k)
            if (std::abs(int(got[k]) - int(want[k])) > slack) ++off;
        EXPECT_EQ(off, 0u) << name;
        if (i < 3) {
            EXPECT_EQ(got[3 * 10], 0) << name << ": the 32 columns at the side are black";
        }
    }

    const testutil::RunResult r = testutil::run(testutil::animconvPath(), {"anim/fr"}, dir.path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("anim/fr0004.pcx : ("), std::string::npos);
}

// Frames read as a viewer sees them: a PCX file's header facts, its
// palette (the 768 bytes behind the pixels) and its pixels as ImageMagick
// decodes them.
struct PcxFacts {
    bool eightBitsOnePlane = false;
    unsigned width = 0, height = 0;
    std::string palette;
};
PcxFacts pcxFacts(const std::string& path) {
    const std::string pcx = testutil::readFile(path);
    PcxFacts f;
    if (pcx.size() < 128 + 769) return f;
    auto word = [&](std::size_t at) { return unsigned(std::uint8_t(pcx[at])) | unsigned(std::uint8_t(pcx[at + 1])) << 8; };
    f.eightBitsOnePlane = pcx[0] == 0x0A && pcx[3] == 8 && pcx[65] == 1 && pcx[pcx.size() - 769] == 0x0C;
    f.width = word(8) - word(4) + 1;
    f.height = word(10) - word(6) + 1;
    f.palette = pcx.substr(pcx.size() - 768);
    return f;
}

std::string frameName(const std::string& base, unsigned n) {
    char name[32];
    std::snprintf(name, sizeof name, "%04u.pcx", n);
    return base + name;
}

// Runs ffmpeg (Debian package ffmpeg, installed by tests/run.sh).
void ffmpeg(const std::vector<std::string>& args, const std::string& cwd) {
    ASSERT_TRUE(testutil::haveProgram("ffmpeg")) << "ffmpeg is needed (Debian package ffmpeg)";
    std::vector<std::string> all{"-nostdin", "-v", "error"};
    all.insert(all.end(), args.begin(), args.end());
    run("ffmpeg", all, cwd);
}

testutil::RunResult videoToPcx(const std::vector<std::string>& args, const std::string& cwd) {
    std::vector<std::string> all{testutil::repoDir() + "/examples/anim/video-to-pcx.sh"};
    all.insert(all.end(), args.begin(), args.end());
    return testutil::run("sh", all, cwd);
}

// The frames' palettes, from 1 up to the first missing frame.
std::vector<std::string> palettes(const std::string& base) {
    std::vector<std::string> out;
    for (unsigned n = 1; testutil::fileExists(frameName(base, n)); ++n) out.push_back(pcxFacts(frameName(base, n)).palette);
    return out;
}

// A clip of a few hundred frames, every one of them taken: each frame is a
// 320 x 200 PCX of 8 bits in one plane with the clip's one palette, shows
// the clip's picture of the same number (scaled into the middle 256 x 200,
// the 32 columns at each side black), and animconv converts all of them.
TEST(VideoRecipe, ClipOfHundredsOfFramesBecomesAsManyFrames) {
    testutil::TempDir dir;
    const unsigned count = 300;
    // testsrc2 at 320 x 240, 25 frames a second, losslessly kept (FFV1).
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=12", "-c:v", "ffv1", "clip.mkv"},
           dir.path());
    testutil::makeDirs(dir.file("anim"));
    const testutil::RunResult r = videoToPcx({"--rate", "source", "clip.mkv", "anim/clip"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "300 frames: anim/clip0001.pcx to anim/clip0300.pcx\n");
    EXPECT_FALSE(testutil::fileExists(dir.file(frameName("anim/clip", count + 1))));
    const std::vector<std::string> all = palettes(dir.file("anim/clip"));
    ASSERT_EQ(all.size(), count);
    for (unsigned n = 1; n <= count; ++n) {
        const PcxFacts f = pcxFacts(dir.file(frameName("anim/clip", n)));
        ASSERT_TRUE(f.eightBitsOnePlane) << n;
        ASSERT_EQ(f.width, 320u) << n;
        ASSERT_EQ(f.height, 200u) << n;
        ASSERT_EQ(f.palette, all[0]) << "frame " << n << " has a palette of its own";
    }
    // Every 30th frame against the clip's frames, scaled by ImageMagick to
    // 256 x 192 (the 4:3 picture in the 256 x 200 the console shows): close
    // to its own frame, further from the frame 15 behind (testsrc2 moves).
    auto picture = [&](const std::string& path, const std::vector<std::string>& options) {
        std::vector<std::string> args{path};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {"-depth", "8", "rgb:-"});
        return conv::toBytes(run("convert", args, dir.path()));
    };
    for (unsigned n = 16; n <= count; n += 30) {
        SCOPED_TRACE("frame " + std::to_string(n));
        const Bytes got = picture(dir.file(frameName("anim/clip", n)), {});
        ASSERT_EQ(got.size(), 320u * 200 * 3);
        for (unsigned y : {0u, 100u, 199u})
            for (unsigned x : {0u, 31u, 288u, 319u}) EXPECT_EQ(got[(y * 320 + x) * 3], 0) << x << ", " << y;
        auto distance = [&](unsigned clipFrame) {
            ffmpeg({"-y", "-i", "clip.mkv", "-vf", "select=eq(n\\," + std::to_string(clipFrame - 1) + ")", "-frames:v",
                    "1", "want.ppm"},
                   dir.path());
            const Bytes want = picture("want.ppm", {"-filter", "Triangle", "-resize", "256x192!", "-background",
                                                    "black", "-gravity", "center", "-extent", "320x200"});
            double sum = 0;
            for (std::size_t k = 0; k < want.size() && k < got.size(); ++k) sum += std::abs(int(got[k]) - int(want[k]));
            return sum / double(got.size());
        };
        const double own = distance(n), other = distance(n - 15);
        EXPECT_LT(own, 6.0);
        EXPECT_GT(other, own + 1.0);
    }
    const testutil::RunResult c = testutil::run(testutil::animconvPath(), {"anim/clip"}, dir.path());
    EXPECT_EQ(c.exitCode, 0);
    EXPECT_EQ(c.err, "");
    EXPECT_NE(c.out.find("anim/clip0300.pcx : ("), std::string::npos);
}

// One palette for the clip, one per scene (a new one at the cut between
// two sources), one per frame; by default the pace of the player, 7.5
// frames a second.
TEST(VideoRecipe, PaletteForTheClipForEachSceneOrForEachFrame) {
    testutil::TempDir dir;
    // 40 frames of testsrc2, then 40 of a zoom into the Mandelbrot set.
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=1.6", "-f", "lavfi", "-i",
            "mandelbrot=size=320x240:rate=25", "-filter_complex",
            "[1:v]trim=end_frame=40,setpts=PTS-STARTPTS[m];[0:v][m]concat=n=2:v=1[v]", "-map", "[v]", "-c:v", "ffv1",
            "cut.mkv"},
           dir.path());
    const struct {
        const char* palette;
        unsigned first, last;  // the frames (from 2) whose palette differs from the one before, at the least and most
    } cases[] = {{"clip", 0, 0}, {"scene", 1, 1}, {"frame", 70, 79}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.palette);
        testutil::makeDirs(dir.file(c.palette));
        const std::string base = std::string(c.palette) + "/cut";
        const testutil::RunResult r =
            videoToPcx({"--palette", c.palette, "--dither", "floyd_steinberg", "--rate", "source", "cut.mkv", base},
                       dir.path());
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::vector<std::string> p = palettes(dir.file(base));
        ASSERT_EQ(p.size(), 80u);
        std::vector<unsigned> changes;
        for (unsigned n = 1; n < p.size(); ++n)
            if (p[n] != p[n - 1]) changes.push_back(n + 1);
        EXPECT_GE(changes.size(), c.first);
        EXPECT_LE(changes.size(), c.last);
        if (std::string(c.palette) == "scene" && !changes.empty()) {
            EXPECT_EQ(changes[0], 41u);
        }
    }
    // The player's pace: 3.2 seconds give 24 frames.
    testutil::makeDirs(dir.file("pace"));
    const testutil::RunResult r = videoToPcx({"cut.mkv", "pace/cut"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(palettes(dir.file("pace/cut")).size(), 24u);
}

// The dithering is a choice; what is not a choice is refused with a reason
// and writes no frame; frames of an earlier run are kept unless replacing
// them is asked for, and then those behind the new ones go, so that
// animconv reads the new clip only.
TEST(VideoRecipe, ChoicesRefusalsAndEarlierFrames) {
    testutil::TempDir dir;
    ffmpeg({"-f", "lavfi", "-i", "mandelbrot=size=320x200:rate=25", "-frames:v", "20", "-c:v", "ffv1", "m.mkv"},
           dir.path());
    std::string plain;
    for (const char* dither : {"none", "bayer", "sierra2_4a"}) {
        testutil::TempDir out;
        const testutil::RunResult r =
            videoToPcx({"--dither", dither, "--rate", "source", dir.file("m.mkv"), "d"}, out.path());
        ASSERT_EQ(r.exitCode, 0) << dither << ": " << r.err;
        const std::string frame = testutil::readFile(out.file("d0010.pcx"));
        if (plain.empty()) {
            plain = frame;
        } else {
            EXPECT_NE(frame, plain) << dither << " gives the frames of no dithering";
        }
    }
    const struct {
        std::vector<std::string> args;
        const char* says;
    } refusals[] = {
        {{"--dither", "random", "m.mkv", "x"}, "--dither is"},
        {{"--palette", "film", "m.mkv", "x"}, "--palette is"},
        {{"--rate", "fast", "m.mkv", "x"}, "--rate is"},
        {{"--scene", "2", "m.mkv", "x"}, "--scene is"},
        {{"--frames", "0", "m.mkv", "x"}, "--frames is"},
        {{"m.mkv", "toolong"}, "at most four characters"},
        {{"nothing.mkv", "x"}, "no such file or folder: nothing.mkv"},
        {{"m.mkv", "nofolder/x"}, "no folder nofolder"},
    };
    for (const auto& c : refusals) {
        const testutil::RunResult r = videoToPcx(c.args, dir.path());
        EXPECT_EQ(r.exitCode, 1) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(testutil::fileExists(dir.file("x0001.pcx")));
    }
    EXPECT_EQ(videoToPcx({"m.mkv"}, dir.path()).exitCode, 2);  // usage

    // 20 frames, then 8 of the same BASE: refused, then replaced.
    ASSERT_EQ(videoToPcx({"--rate", "source", "m.mkv", "m"}, dir.path()).exitCode, 0);
    const std::string earlier = testutil::readFile(dir.file("m0005.pcx"));
    testutil::RunResult r = videoToPcx({"--rate", "source", "--frames", "8", "--fit", "crop", "m.mkv", "m"}, dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("m0001.pcx exists"), std::string::npos) << r.err;
    EXPECT_EQ(testutil::readFile(dir.file("m0005.pcx")), earlier);
    r = videoToPcx({"--overwrite", "--rate", "source", "--frames", "8", "--dither", "none", "m.mkv", "m"}, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(testutil::readFile(dir.file("m0005.pcx")), earlier);
    EXPECT_TRUE(testutil::fileExists(dir.file("m0008.pcx")));
    EXPECT_FALSE(testutil::fileExists(dir.file("m0009.pcx")));
    EXPECT_FALSE(testutil::fileExists(dir.file("m0020.pcx")));
}

// More PNG frames than ImageMagick's limits let one picture hold side by
// side (80 frames of 320 columns each): all converted, one palette.
TEST(PngRecipe, ManyFrames) {
    testutil::TempDir dir;
    testutil::makeDirs(dir.file("png"));
    const unsigned count = 80;
    for (unsigned i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "png/f%03u.png", i);
        run("convert", {"-size", "320x200", "xc:navy", "-fill", "red", "-draw",
                        "circle " + std::to_string(40 + 3 * i) + ",100 " + std::to_string(50 + 3 * i) + ",100",
                        dir.file(name)},
            "");
    }
    run("sh", {testutil::repoDir() + "/examples/anim/png-to-pcx.sh", "png", "ball"}, dir.path());
    const std::vector<std::string> p = palettes(dir.file("ball"));
    ASSERT_EQ(p.size(), count);
    for (const std::string& one : p) EXPECT_EQ(one, p[0]);
    const testutil::RunResult c = testutil::run(testutil::animconvPath(), {"ball"}, dir.path());
    EXPECT_EQ(c.exitCode, 0);
    EXPECT_NE(c.out.find("ball0080.pcx : ("), std::string::npos);
}

// The README's recipe from a clip to the console names the script and
// build.sh, and only options that the script has.
TEST(VideoRecipe, ReadmeRecipeUsesTheScriptsOptions) {
    const std::string readme = testutil::readFile(testutil::repoDir() + "/README.md");
    const std::string script = testutil::readFile(testutil::repoDir() + "/examples/anim/video-to-pcx.sh");
    const std::size_t at = readme.find("### From a clip to the console");
    ASSERT_NE(at, std::string::npos);
    const std::string section = readme.substr(at, readme.find("\n## ", at) - at);
    for (const char* command : {"sh examples/anim/video-to-pcx.sh ", "animconv ", "sh examples/player/build.sh ",
                                "mednafen "})
        EXPECT_NE(section.find(command), std::string::npos) << command;
    // The options, as the paragraphs from the script's usage on name them.
    const std::size_t from = section.find("`video-to-pcx.sh [OPTIONS] INPUT BASE`");
    ASSERT_NE(from, std::string::npos);
    const std::string described = section.substr(from, section.find("The room is", from) - from);
    std::set<std::string> options;
    for (std::size_t k = described.find("--"); k != std::string::npos; k = described.find("--", k + 2)) {
        std::size_t e = k + 2;
        while (e < described.size() && (std::isalpha(static_cast<unsigned char>(described[e])) || described[e] == '_'))
            ++e;
        if (e > k + 2) options.insert(described.substr(k, e - k));
    }
    EXPECT_GE(options.size(), 4u);
    for (const std::string& option : options)
        EXPECT_NE(script.find("    " + option + ")"), std::string::npos) << option << " is no option of the script";
}

}  // namespace
