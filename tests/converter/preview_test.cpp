// animconv's preview, BASE.gif, read back with ImageMagick: every GIF frame
// is compared pixel by pixel with its PCX picture, decoded by ImageMagick
// too, at 5 bits per channel; then the delays, the loop count, and what
// the option must leave alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <set>
#include <unistd.h>

#include "support.h"
#include "testutil.h"

using conv::Bytes;

namespace {

const int gifWidth = 256;
const int gifHeight = 200;
const std::size_t gifFrameBytes = gifWidth * gifHeight * 3;

testutil::RunResult animconv(const testutil::TempDir& dir, const std::vector<std::string>& args) {
    return testutil::run(testutil::animconvPath(), args, dir.path());
}

// Runs ImageMagick's convert; its standard output.
std::string imageMagick(const std::vector<std::string>& args) {
    EXPECT_TRUE(testutil::haveProgram("convert")) << "ImageMagick is needed (Debian package imagemagick)";
    const testutil::RunResult r = testutil::run("convert", args, "");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

// Every frame of a GIF as a viewer shows it (composed onto the frames
// before), 8-bit RGB.
std::vector<Bytes> gifFrames(const std::string& path) {
    const std::string rgb = imageMagick({path, "-coalesce", "-depth", "8", "rgb:-"});
    EXPECT_EQ(rgb.size() % gifFrameBytes, 0u);
    std::vector<Bytes> frames;
    for (std::size_t at = 0; at + gifFrameBytes <= rgb.size(); at += gifFrameBytes)
        frames.push_back(conv::toBytes(rgb.substr(at, gifFrameBytes)));
    return frames;
}

// A PCX picture as ImageMagick decodes it: 320 x 200, 8-bit RGB.
Bytes pcxPicture(const std::string& path) {
    const Bytes rgb = conv::toBytes(imageMagick({path, "-depth", "8", "rgb:-"}));
    EXPECT_EQ(rgb.size(), static_cast<std::size_t>(conv::pixelCount) * 3) << path;
    return rgb;
}

std::uint8_t widen(std::uint8_t fiveBits) { return static_cast<std::uint8_t>(fiveBits << 3 | fiveBits >> 2); }

// GIF frame i shows picture i: the middle 256 columns, every channel the
// picture's top 5 bits, widened as v << 3 | v >> 2.
void expectFramesShowPictures(const std::vector<Bytes>& frames, const std::vector<Bytes>& pictures) {
    ASSERT_EQ(frames.size(), pictures.size());
    for (std::size_t f = 0; f < frames.size(); ++f) {
        ASSERT_EQ(frames[f].size(), gifFrameBytes);
        for (int y = 0; y < gifHeight; ++y)
            for (int x = 0; x < gifWidth; ++x)
                for (int c = 0; c < 3; ++c) {
                    const std::uint8_t source = pictures[f][(y * conv::width + 32 + x) * 3 + c];
                    const std::uint8_t shown = frames[f][(y * gifWidth + x) * 3 + c];
                    ASSERT_EQ(shown >> 3, source >> 3) << "frame " << f << " at " << x << "," << y;
                    ASSERT_EQ(shown, widen(source >> 3)) << "frame " << f << " at " << x << "," << y;
                }
    }
}

// The delay of every frame in hundredths of a second, and whether the GIF
// loops for ever (a loop count of 0), as ImageMagick reads them.
std::vector<int> gifDelays(const std::string& path) {
    const testutil::RunResult r = testutil::run("identify", {"-format", "%T\n", path}, "");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<int> delays;
    for (std::size_t at = 0; at < r.out.size();) {
        const std::size_t end = r.out.find('\n', at);
        delays.push_back(std::stoi(r.out.substr(at, end - at)));
        at = end == std::string::npos ? r.out.size() : end + 1;
    }
    return delays;
}

bool loopsForever(const std::string& path) {
    const testutil::RunResult r = testutil::run("identify", {"-verbose", path + "[0]"}, "");
    return r.out.find("\n  Iterations: 0\n") != std::string::npos;
}

void expectTiming(const std::string& path, std::size_t frames) {
    const std::vector<int> delays = gifDelays(path);
    ASSERT_EQ(delays.size(), frames);
    // 8/60 s a frame: three frames take 40 hundredths.
    for (std::size_t i = 0; i < frames; ++i) EXPECT_EQ(delays[i], i % 3 == 2 ? 14 : 13) << "frame " << i;
    EXPECT_TRUE(loopsForever(path));
}

// The names in a folder.
std::set<std::string> folderNames(const testutil::TempDir& dir) { return testutil::folderNames(dir.path()); }

// The frames, BASE.SAF, BASE.SAD and `more`.
std::set<std::string> withOutputs(const std::vector<std::string>& frames, const std::string& base,
                                  const std::vector<std::string>& more) {
    std::set<std::string> names(frames.begin(), frames.end());
    names.insert(base + ".SAF");
    names.insert(base + ".SAD");
    names.insert(more.begin(), more.end());
    return names;
}

// The bundled example, copied into dir; the names of its frames.
std::vector<std::string> copyExample(const testutil::TempDir& dir) {
    return testutil::copyExampleFrames(dir.path(), static_cast<int>(testutil::exampleFramePaths().size()));
}

// Pictures with colour changes as well as tile changes, and with colours
// whose low three bits differ from frame to frame.
Bytes bandPicture(int shift, Bytes& rgb) {
    conv::Random random(static_cast<std::uint64_t>(shift) + 40);
    rgb = conv::randomPalette(random);
    Bytes pixels(conv::pixelCount);
    for (int y = 0; y < conv::height; ++y)
        for (int x = 0; x < conv::width; ++x)
            pixels[y * conv::width + x] = static_cast<std::uint8_t>((x + 3 * shift) / 5 + y / 8 * 13);
    return pixels;
}

TEST(Preview, ExampleAnimationEveryFrameDelaysAndLoop) {
    testutil::TempDir dir;
    const std::vector<std::string> names = copyExample(dir);
    ASSERT_GE(names.size(), 12u);
    const testutil::RunResult r = animconv(dir, {"walk", "preview"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    std::vector<Bytes> pictures;
    for (const std::string& name : names) pictures.push_back(pcxPicture(dir.file(name)));
    expectFramesShowPictures(gifFrames(dir.file("walk.gif")), pictures);
    expectTiming(dir.file("walk.gif"), names.size());
    // The copy that the README shows is what animconv makes now.
    const std::string shown = testutil::repoDir() + "/examples/anim/walk.gif";
    expectFramesShowPictures(gifFrames(shown), pictures);
    expectTiming(shown, names.size());
}

TEST(Preview, ChangingPalettesEveryFrame) {
    testutil::TempDir dir;
    std::vector<Bytes> pictures;
    for (int n = 1; n <= 5; ++n) {
        Bytes rgb;
        const Bytes pixels = bandPicture(n, rgb);
        const std::string name = testutil::frameName("band", n);
        testutil::writeFile(dir.file(name), conv::toString(conv::makePcx(pixels, rgb)));
        pictures.push_back(pcxPicture(dir.file(name)));
    }
    const testutil::RunResult r = animconv(dir, {"bands", "Preview"});
    EXPECT_EQ(r.exitCode, 0);
    expectFramesShowPictures(gifFrames(dir.file("band.gif")), pictures);
    expectTiming(dir.file("band.gif"), 5);
}

// Standard output and the two files are the same with and without the
// option, in any letter case.
TEST(Preview, LeavesOutputAndFilesAsTheyWere) {
    testutil::TempDir dir;
    copyExample(dir);
    const testutil::RunResult plain = animconv(dir, {"walk"});
    const std::string table = testutil::readFile(dir.file("walk.SAF"));
    const std::string data = testutil::readFile(dir.file("walk.SAD"));
    EXPECT_FALSE(testutil::fileExists(dir.file("walk.gif")));
    for (const char* word : {"preview", "PREVIEW", "preView"}) {
        std::remove(dir.file("walk.gif").c_str());
        const testutil::RunResult r = animconv(dir, {"walk", word});
        EXPECT_EQ(r.out, plain.out) << word;
        EXPECT_EQ(r.exitCode, plain.exitCode) << word;
        EXPECT_EQ(testutil::readFile(dir.file("walk.SAF")), table) << word;
        EXPECT_EQ(testutil::readFile(dir.file("walk.SAD")), data) << word;
        EXPECT_TRUE(testutil::fileExists(dir.file("walk.gif"))) << word;
    }
}

// A change of the whole picture: 25 tile entries of 2048 bytes, a break
// marker in front of every fifth, so 6 blank periods, both ways.
TEST(Preview, RecordsOfMoreThanOneBlankPeriodAreNamed) {
    testutil::TempDir dir;
    testutil::writeFile(dir.file("walk0001.pcx"),
                        conv::toString(conv::makePcx(Bytes(conv::pixelCount, 0x00), conv::greyPalette())));
    testutil::writeFile(dir.file("walk0002.pcx"),
                        conv::toString(conv::makePcx(Bytes(conv::pixelCount, 0xFF), conv::greyPalette())));
    const testutil::RunResult plain = animconv(dir, {"walk"});
    EXPECT_EQ(plain.err, "");
    const testutil::RunResult r = animconv(dir, {"walk", "preview"});
    EXPECT_EQ(r.out, plain.out);
    EXPECT_EQ(r.err,
              "animconv: walk0002.pcx: 6 blank periods, 51200 bytes of transfers: shown as a wipe over 6 video frames\n"
              "animconv: walk0001.pcx: 6 blank periods, 51200 bytes of transfers: shown as a wipe over 6 video frames\n");
    EXPECT_EQ(r.exitCode, 0);
    expectFramesShowPictures(gifFrames(dir.file("walk.gif")),
                             {pcxPicture(dir.file("walk0001.pcx")), pcxPicture(dir.file("walk0002.pcx"))});
}

// Many records of more than one blank period are summed up in one line at
// the end: how many of the frame changes, over how many video frames, and
// the first of the longest; up to three are named one by one. The periods
// in the line are those of the named notes of the same changes.
TEST(Preview, ManyRecordsOfMoreThanOneBlankPeriodAreSummedUp) {
    const Bytes black(conv::pixelCount, 0x00), white(conv::pixelCount, 0xFF);
    Bytes half = black;
    std::fill(half.begin(), half.begin() + conv::pixelCount / 2, 0xFF);
    auto notes = [](const std::vector<Bytes>& pictures) {
        testutil::TempDir dir;
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            char name[24];
            std::snprintf(name, sizeof name, "walk%04u.pcx", unsigned(i + 1));
            testutil::writeFile(dir.file(name), conv::toString(conv::makePcx(pictures[i], conv::greyPalette())));
        }
        const testutil::RunResult r = animconv(dir, {"walk", "preview"});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_TRUE(testutil::fileExists(dir.file("walk.gif")));
        return r.err;
    };
    const std::string whole = " blank periods, 51200 bytes of transfers";

    // Three changes, each named: to the upper half white, to all white, and
    // back to black (the closing record, named after frame 1).
    const std::string named = notes({black, half, white});
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = named.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(named.substr(at, end - at));
    ASSERT_EQ(lines.size(), 3u) << named;
    std::vector<unsigned long> periods;
    for (const char* frame : {"walk0002", "walk0003"}) {
        const std::string prefix = std::string("animconv: ") + frame + ".pcx: ";
        const std::string& line = lines[periods.size()];
        ASSERT_EQ(line.compare(0, prefix.size(), prefix), 0) << line;
        periods.push_back(std::stoul(line.substr(prefix.size())));
        EXPECT_GT(periods.back(), 1u) << line;
        EXPECT_LT(periods.back(), 6u) << line;
    }
    EXPECT_EQ(lines[2], "animconv: walk0001.pcx: 6" + whole + ": shown as a wipe over 6 video frames");

    const struct {
        std::vector<Bytes> pictures;
        std::string err;
    } cases[] = {
        // Four, all alike.
        {{black, white, black, white},
         "animconv: 4 of 4 frames are shown as wipes over 6 video frames (the longest: walk0002.pcx, 6" + whole +
             ")\n"},
        // Five: the two of the half picture shorter; the longest is the
        // first of the whole ones.
        {{black, half, white, black, white},
         "animconv: 5 of 5 frames are shown as wipes over " + std::to_string(std::min(periods[0], periods[1])) +
             " to 6 video frames (the longest: walk0004.pcx, 6" + whole + ")\n"},
        // No change of more than one blank period: nothing said.
        {{black, black}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        EXPECT_EQ(notes(c.pictures), c.err);
    }
}

// A refused frame ends the animation there, and the GIF shows the frames
// before it.
TEST(Preview, AfterARefusedFrame) {
    testutil::TempDir dir;
    const std::vector<std::string> names = copyExample(dir);
    testutil::writeFile(dir.file("walk0005.pcx"),
                        testutil::readFile(testutil::testsDir() + "/converter/fixtures/im-24bit.pcx"));
    const testutil::RunResult r = animconv(dir, {"walk", "preview"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("walk0005.pcx: 24 bits per pixel"), std::string::npos);
    std::vector<Bytes> pictures;
    for (int n = 0; n < 4; ++n) pictures.push_back(pcxPicture(dir.file(names[n])));
    expectFramesShowPictures(gifFrames(dir.file("walk.gif")), pictures);
    expectTiming(dir.file("walk.gif"), 4);
}

// No GIF without a frame, nor without a data file to make it from; a GIF
// that cannot be written completely is not left behind.
TEST(Preview, NotWritten) {
    {
        testutil::TempDir dir;
        const testutil::RunResult r = animconv(dir, {"walk", "preview"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("\nanimconv: walk.gif: not written: no frame was converted\n"), std::string::npos) << r.err;
        EXPECT_FALSE(testutil::fileExists(dir.file("walk.gif")));
    }
    {
        testutil::TempDir dir;
        copyExample(dir);
        testutil::makeDirs(dir.file("walk.SAD"));
        const testutil::RunResult r = animconv(dir, {"walk", "preview"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "animconv: walk.SAD: cannot be created: " + std::string(std::strerror(EISDIR)) +
                             "\nanimconv: walk.gif: not written: the frame table and data were not written\n");
        EXPECT_FALSE(testutil::fileExists(dir.file("walk.gif")));
    }
    {
        // A folder where the GIF would go.
        testutil::TempDir dir;
        copyExample(dir);
        testutil::makeDirs(dir.file("walk.gif"));
        const testutil::RunResult r = animconv(dir, {"walk", "preview"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "animconv: walk.gif: not written: cannot be created: " + std::string(std::strerror(EISDIR)) + "\n");
        EXPECT_EQ(folderNames(dir), withOutputs(copyExample(dir), "walk", {"walk.gif"})) << "no temporary file is left";
    }
    // A full disk, as a file size limit with SIGXFSZ ignored: the GIF of the
    // example fails while it is written; a GIF of one flat frame (1194
    // bytes, less than a stream buffer) only when it is closed. The limits
    // leave room for the .SAF and .SAD.
    struct FullDisk {
        const char* what;
        long fileSize;
        bool flat;
    };
    for (const FullDisk& c : {FullDisk{"the example", 10000, false}, FullDisk{"one flat frame", 1000, true}}) {
        SCOPED_TRACE(c.what);
        testutil::TempDir dir;
        std::vector<std::string> frames;
        if (c.flat) {
            testutil::writeFile(dir.file("walk0001.pcx"),
                                conv::toString(conv::makePcx(Bytes(conv::pixelCount, 0), conv::greyPalette())));
            frames = {"walk0001.pcx"};
        } else {
            frames = copyExample(dir);
        }
        const testutil::RunResult normal = animconv(dir, {"walk", "preview"});
        ASSERT_EQ(normal.exitCode, 0);
        ASSERT_GT(testutil::readFile(dir.file("walk.gif")).size(), static_cast<std::size_t>(c.fileSize));
        ASSERT_LT(testutil::readFile(dir.file("walk.SAD")).size(), static_cast<std::size_t>(c.fileSize));
        std::remove(dir.file("walk.gif").c_str());
        testutil::RunLimits limits;
        limits.fileSize = c.fileSize;
        const testutil::RunResult r = testutil::run(testutil::animconvPath(), {"walk", "preview"}, dir.path(), "", limits);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, normal.out);
        EXPECT_EQ(r.err, "animconv: walk.gif: not written: writing failed: " + std::string(std::strerror(EFBIG)) + "\n");
        EXPECT_EQ(folderNames(dir), withOutputs(frames, "walk", {})) << "neither the GIF nor a temporary file";
    }
}

// The GIF is written under a name of its own and renamed into place once
// complete: the earlier file is never written (a second link to it keeps
// its bytes), a link of the name is replaced rather than written through.
TEST(Preview, ReplacesTheEarlierFileWhole) {
    testutil::TempDir dir;
    const std::vector<std::string> frames = copyExample(dir);
    testutil::writeFile(dir.file("walk.gif"), "an earlier preview");
    ASSERT_EQ(link(dir.file("walk.gif").c_str(), dir.file("kept.gif").c_str()), 0);
    testutil::RunResult r = animconv(dir, {"walk", "preview"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(testutil::readFile(dir.file("kept.gif")), "an earlier preview");
    const std::string made = testutil::readFile(dir.file("walk.gif"));
    EXPECT_EQ(made.substr(0, 6), "GIF89a");
    EXPECT_EQ(folderNames(dir), withOutputs(frames, "walk", {"walk.gif", "kept.gif"}));

    std::remove(dir.file("walk.gif").c_str());
    testutil::writeFile(dir.file("elsewhere.bin"), "not to be touched");
    ASSERT_EQ(symlink("elsewhere.bin", dir.file("walk.gif").c_str()), 0);
    r = animconv(dir, {"walk", "preview"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(testutil::readFile(dir.file("walk.gif")), made);
    EXPECT_EQ(testutil::readFile(dir.file("elsewhere.bin")), "not to be touched");
}

// The loop extension as players read it: application extension NETSCAPE2.0,
// one sub-block of 3 bytes, 1 and the loop count 0 (for ever), the block
// terminator; once, in front of the first frame.
TEST(Preview, LoopExtensionBytes) {
    testutil::TempDir dir;
    copyExample(dir);
    ASSERT_EQ(animconv(dir, {"walk", "preview"}).exitCode, 0);
    const std::string gif = testutil::readFile(dir.file("walk.gif"));
    const std::string loop = std::string("\x21\xFF\x0B", 3) + "NETSCAPE2.0" + std::string("\x03\x01\x00\x00\x00", 5);
    // Header (6), screen descriptor (7), no global colour table.
    ASSERT_GT(gif.size(), 13 + loop.size());
    EXPECT_EQ(testutil::hex(gif.substr(13, loop.size())), testutil::hex(loop));
    EXPECT_EQ(gif.find("NETSCAPE"), gif.rfind("NETSCAPE"));
}

}  // namespace
