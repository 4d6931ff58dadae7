// The example player on the console: built by quelm from what animconv makes
// of an animation, run in the emulator core; every frame that the player
// says is on screen (its frame counter in work RAM, found through quelm's
// labels file) must equal the PCX picture it came from, in every pixel of
// the middle 256 x 200 at 5 bits per channel, frame 1 to the last and then
// frame 1 again after the loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "playerbuild.h"
#include "romheader.h"
#include "testutil.h"

namespace {

const size_t bankSize = 0x8000;

// ROM offset of a LoROM address (banks $00 and $80 both map the first 32 KB).
size_t romOffset(long address) { return size_t(address >> 16 & 0x7F) * bankSize + (size_t(address) & 0x7FFF); }

// LoROM address of the frame data byte at file offset `offset`, for frame
// data that starts at `frameData`.
long frameDataAddress(long frameData, uint32_t offset) {
    size_t rom = romOffset(frameData) + offset;
    return long((frameData >> 16 & 0x80) + rom / bankSize) << 16 | long(0x8000 + rom % bankSize);
}

// Builds the player for the frames, runs it through one whole loop and the
// first record after it, and checks every picture that the player reports
// as a whole frame. Also checks what the ROM holds. With `steadyHold`, the
// records are small enough to be unpacked while a frame is held and written
// in one blank period, so every frame must stay exactly HoldFrames video
// frames.
void playAndCompare(const std::vector<std::string>& frames, const std::string& base, bool steadyHold) {
    ASSERT_GE(frames.size(), 2u);
    testutil::TempDir work;
    emu::PlayerRom rom;
    std::string problem = emu::buildPlayer(frames, base, work.path(), rom);
    ASSERT_EQ(problem, "");

    for (const char* name : {"shownFrame", "loopCount", "HoldFrames", "frameData", "frameTable", "reset"})
        ASSERT_EQ(rom.labels.count(name), 1u) << name << " missing from player.lab";
    long shownFrame = rom.labels["shownFrame"];
    long loopCount = rom.labels["loopCount"];
    ASSERT_LT(shownFrame, 0x2000);  // low work RAM, reached through bank $00
    ASSERT_LT(loopCount, 0x2000);

    // The frame table and the frame data are in the ROM where the labels say.
    std::vector<emu::TableEntry> table;
    ASSERT_TRUE(emu::readFrameTable(rom.saf, table));
    ASSERT_EQ(table.size(), frames.size() + 1);
    size_t safAt = romOffset(rom.labels["frameTable"]);
    size_t sadAt = romOffset(rom.labels["frameData"]);
    ASSERT_LE(sadAt + rom.sad.size(), rom.sfc.size());
    EXPECT_TRUE(std::equal(rom.saf.begin(), rom.saf.end(), rom.sfc.begin() + long(safAt)));
    EXPECT_TRUE(std::equal(rom.sad.begin(), rom.sad.end(), rom.sfc.begin() + long(sadAt)));

    // The frame data runs across a bank boundary, and so does at least one
    // record: the player must follow records from one bank into the next.
    long frameData = rom.labels["frameData"];
    EXPECT_NE(frameDataAddress(frameData, 0) >> 16,
              frameDataAddress(frameData, uint32_t(rom.sad.size() - 1)) >> 16);
    unsigned straddling = 0;
    unsigned long framesNeeded = 60;
    for (const emu::TableEntry& e : table) {
        std::vector<uint8_t> record;
        uint32_t end = 0;
        ASSERT_TRUE(emu::unpackRecord(rom.sad, emu::fileOffset(e.position), e.length, record, &end));
        if (frameDataAddress(frameData, emu::fileOffset(e.position)) >> 16 != frameDataAddress(frameData, end - 1) >> 16)
            ++straddling;
        // A generous bound of the time a record takes: unpacking (well over
        // 1000 bytes per video frame), the hold, and a blank period for each
        // group of writes.
        framesNeeded += e.length / 1000 + rom.labels["HoldFrames"] + 8;
    }
    EXPECT_GE(straddling, 1u);
    // After the loop, the record from frame 1 to frame 2 once more.
    framesNeeded += table[1].length / 1000 + rom.labels["HoldFrames"] + 8;

    std::vector<emu::Picture> pcx(frames.size());
    for (size_t i = 0; i < frames.size(); ++i) ASSERT_EQ(emu::readPcxPicture(frames[i], pcx[i]), "");

    std::string snapshots = work.file("snapshots");
    testutil::makeDirs(snapshots);
    ASSERT_EQ(emu::runWatching(rom.image, framesNeeded, shownFrame, snapshots), "");

    // The frames in the order the player reports them: 1 to N, then 1 and 2
    // (at least) again after the closing record.
    std::vector<unsigned> order;
    unsigned long lastShown = 0;
    for (const emu::Snapshot& s : emu::readSnapshots(snapshots)) {
        unsigned frame = s.word(shownFrame);
        if (frame == 0) continue;  // a frame is being written
        if (steadyHold && lastShown != 0) {
            EXPECT_EQ(s.frame - lastShown, static_cast<unsigned long>(rom.labels["HoldFrames"]))
                << "at video frame " << s.frame;
        }
        lastShown = s.frame;
        SCOPED_TRACE("video frame " + std::to_string(s.frame) + ", animation frame " + std::to_string(frame));
        ASSERT_LE(frame, frames.size());
        ASSERT_EQ(s.picture.width, 256u);
        ASSERT_GE(s.picture.height, 200u);
        std::string first;
        EXPECT_EQ(emu::countDifferences(s.picture, pcx[frame - 1], first), 0u) << first;
        // Frames come in order, and each pass through the closing record
        // counts one loop.
        EXPECT_EQ(frame, order.size() % frames.size() + 1);
        EXPECT_EQ(s.word(loopCount), order.size() / frames.size());
        order.push_back(frame);
    }
    std::printf("%zu pictures compared, %zu frames of animation, %lu video frames run\n", order.size(),
                frames.size(), framesNeeded);
    EXPECT_GE(order.size(), frames.size() + 2);
}

// The records of an animation after conversion, for checking that a made-up
// animation has the kind of changes it is meant to have.
std::vector<emu::RecordShape> recordShapes(const std::vector<std::string>& frames, const std::string& base) {
    testutil::TempDir dir;
    for (const std::string& f : frames)
        std::filesystem::copy_file(f, dir.file(std::filesystem::path(f).filename().string()));
    testutil::RunResult r = testutil::run(testutil::animconvPath(), {base}, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.out;
    std::string safText = testutil::readFile(dir.file(base + ".SAF"));
    std::string sadText = testutil::readFile(dir.file(base + ".SAD"));
    std::vector<uint8_t> saf(safText.begin(), safText.end()), sad(sadText.begin(), sadText.end());
    std::vector<emu::TableEntry> table;
    EXPECT_TRUE(emu::readFrameTable(saf, table));
    std::vector<emu::RecordShape> shapes;
    for (const emu::TableEntry& e : table) {
        std::vector<uint8_t> record;
        EXPECT_TRUE(emu::unpackRecord(sad, emu::fileOffset(e.position), e.length, record));
        shapes.push_back(emu::shapeOf(record));
        EXPECT_TRUE(shapes.back().wellFormed);
    }
    return shapes;
}

TEST(Player, HasACompleteLoRomHeader) {
    std::vector<std::string> frames = emu::exampleFrames();
    ASSERT_GE(frames.size(), 2u) << "no frames in examples/anim";
    testutil::TempDir work;
    emu::PlayerRom rom;
    ASSERT_EQ(emu::buildPlayer(frames, "walk", work.path(), rom), "");
    const std::vector<uint8_t>& image = rom.sfc;
    ASSERT_GE(image.size(), 2 * bankSize);
    ASSERT_EQ(image.size() % bankSize, 0u);

    // The copier header is gone from the .sfc, and the checksum words are
    // filled in (the .smc keeps the source's placeholders); nothing else.
    std::string smc = testutil::readFile(work.file("player.smc"));
    ASSERT_EQ(smc.size(), image.size() + 512);
    for (size_t i = 0; i < image.size(); ++i) {
        if (i >= 0x7FDC && i < 0x7FE0) continue;
        ASSERT_EQ(image[i], static_cast<uint8_t>(smc[512 + i])) << "byte " << i;
    }

    const size_t header = 0x7FC0;
    for (size_t i = 0; i < 21; ++i) {
        EXPECT_GE(image[header + i], 0x20) << "title byte " << i;
        EXPECT_LT(image[header + i], 0x7F) << "title byte " << i;
    }
    EXPECT_EQ(image[header + 0x15], 0x30);  // LoROM, FastROM (the program runs from bank $80)
    unsigned sizeCode = image[header + 0x17];
    EXPECT_GE(1024u << sizeCode, image.size());
    EXPECT_LT(512u << sizeCode, image.size());
    EXPECT_EQ(sizeCode, unsigned(rom.labels["romSizeCode"]));

    auto word = [&](size_t at) { return unsigned(image[at] | image[at + 1] << 8); };
    unsigned complement = word(0x7FDC), checksum = word(0x7FDE);
    EXPECT_EQ(complement ^ checksum, 0xFFFFu);
    EXPECT_EQ(testutil::consoleChecksum(std::string(image.begin(), image.end())), checksum);

    // The vectors lead to the player's handlers.
    EXPECT_EQ(word(0x7FFC), unsigned(rom.labels["reset"] & 0xFFFF));
    EXPECT_EQ(word(0x7FEA), unsigned(rom.labels["nmiHandler"] & 0xFFFF));
    EXPECT_EQ(word(0x7FEE), unsigned(rom.labels["irqHandler"] & 0xFFFF));
    // The program is in bank $80, whose mirror $00 the processor starts in.
    EXPECT_EQ(rom.labels["reset"] >> 16, 0x80);
}

TEST(Player, PlaysEveryFrameOfTheExampleAnimation) {
    std::vector<std::string> frames = emu::exampleFrames();
    ASSERT_GE(frames.size(), 2u) << "no frames in examples/anim";
    playAndCompare(frames, "walk", true);
}

TEST(Player, PlaysAnAnimationThatChangesOnlyColours) {
    testutil::TempDir dir;
    // The same colour numbers in every frame; the palette moves on by 40
    // entries from frame to frame, so every record after the first changes
    // colours and no tiles.
    std::vector<uint8_t> picture = emu::drawFrame([](unsigned x, unsigned y) { return (x / 4 + y / 8 * 13) & 0xFF; });
    std::vector<std::string> frames;
    for (unsigned n = 1; n <= 4; ++n) {
        std::string path = dir.file("cols000" + std::to_string(n) + ".pcx");
        ASSERT_EQ(emu::writePcx(path, picture, emu::distinctPalette(40 * n), dir.path()), "");
        frames.push_back(path);
    }
    std::vector<emu::RecordShape> shapes = recordShapes(frames, "cols");
    ASSERT_EQ(shapes.size(), 5u);
    for (size_t i = 1; i < shapes.size(); ++i) {
        EXPECT_GE(shapes[i].colourEntries, 1u) << "record " << i;
        EXPECT_EQ(shapes[i].tileEntries, 0u) << "record " << i;
    }
    playAndCompare(frames, "cols", true);
}

TEST(Player, PlaysAnAnimationThatChangesTheWholePicture) {
    testutil::TempDir dir;
    // Noise of a different seed in each frame: every tile changes, so every
    // record after the first writes all 51200 bytes of tile data, in groups
    // split by break markers.
    std::vector<std::string> frames;
    for (unsigned n = 1; n <= 3; ++n) {
        uint32_t seed = 2654435761u * n;
        std::vector<uint8_t> picture = emu::drawFrame([&](unsigned, unsigned) {
            seed = seed * 1664525u + 1013904223u;
            return seed >> 24;
        });
        std::string path = dir.file("nois000" + std::to_string(n) + ".pcx");
        ASSERT_EQ(emu::writePcx(path, picture, emu::distinctPalette(0), dir.path()), "");
        frames.push_back(path);
    }
    std::vector<emu::RecordShape> shapes = recordShapes(frames, "nois");
    ASSERT_EQ(shapes.size(), 4u);
    for (size_t i = 1; i < shapes.size(); ++i) {
        EXPECT_EQ(shapes[i].tileBytes, 51200u) << "record " << i;
        EXPECT_GE(shapes[i].breakMarkers, 4u) << "record " << i;
    }
    playAndCompare(frames, "nois", false);
}

// build.sh, as a user runs it: the ROM for an animation of the user's,
// named as animconv names it, written beside the frames. It must be the
// image the tests above play, without copier header, its checksum right.
TEST(Player, BuildScriptWritesTheRomBesideTheFrames) {
    testutil::TempDir dir;
    testutil::makeDirs(dir.file("anims"));
    std::vector<std::string> frames;
    for (unsigned n = 1; n <= 3; ++n) {
        std::vector<uint8_t> picture = emu::drawFrame([&](unsigned x, unsigned y) {
            return (x / 8 + y / 8 * n) & 0xFF;
        });
        std::string path = dir.file("anims/pair000" + std::to_string(n) + ".pcx");
        ASSERT_EQ(emu::writePcx(path, picture, emu::distinctPalette(3 * n), dir.path()), "");
        frames.push_back(path);
    }
    testutil::TempDir reference;
    emu::PlayerRom rom;
    ASSERT_EQ(emu::buildPlayer(frames, "pair", reference.path(), rom), "");

    std::string script = testutil::repoDir() + "/examples/player/build.sh";
    auto build = [&](const std::string& name) {
        return testutil::run("env", {std::string("QUELM=") + testutil::quelmPath(),
                                     std::string("ANIMCONV=") + testutil::animconvPath(), "sh", script, name},
                             dir.path());
    };
    // Every way of naming the animation that animconv accepts.
    for (const char* name : {"anims/pair", "anims/pair0001.pcx", "anims/pairing.pcx"}) {
        SCOPED_TRACE(name);
        std::remove(dir.file("anims/pair.sfc").c_str());
        testutil::RunResult r = build(name);
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(r.out, "anims/pair.sfc\n");
        std::string sfc = testutil::readFile(dir.file("anims/pair.sfc"));
        std::vector<uint8_t> image(sfc.begin(), sfc.end());
        EXPECT_TRUE(image == rom.sfc);
        ASSERT_EQ(image.size() % bankSize, 0u);  // no copier header
        EXPECT_EQ(testutil::consoleChecksum(sfc), unsigned(image[0x7FDE] | image[0x7FDF] << 8));
        EXPECT_EQ((image[0x7FDC] | image[0x7FDD] << 8) ^ (image[0x7FDE] | image[0x7FDF] << 8), 0xFFFF);
    }
    // No frames, no ROM, and a reason.
    testutil::RunResult r = build("anims/none");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("animconv"), std::string::npos) << r.err;
    EXPECT_FALSE(testutil::fileExists(dir.file("anims/none.sfc")));
}

// The README's three commands from a clip to the console, run as they
// stand (with the programs of this build) on a clip of ffmpeg's: frames,
// animconv with its preview, the ROM.
TEST(Player, ReadmeRecipeFromAClipToTheConsole) {
    const std::string readme = testutil::readFile(testutil::repoDir() + "/README.md");
    const std::size_t section = readme.find("### From a clip to the console");
    ASSERT_NE(section, std::string::npos);
    std::size_t at = readme.find("\n\n    ", section);
    ASSERT_NE(at, std::string::npos);
    std::vector<std::string> commands;
    for (at += 2; readme.compare(at, 4, "    ") == 0;) {
        const std::size_t end = readme.find('\n', at);
        std::string line = readme.substr(at + 4, end - at - 4);
        line = line.substr(0, line.find("  #"));
        commands.push_back(line);
        at = end + 1;
    }
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[0].rfind("sh examples/anim/video-to-pcx.sh ", 0), 0u) << commands[0];
    EXPECT_EQ(commands[1].rfind("build/converter/animconv ", 0), 0u) << commands[1];
    EXPECT_EQ(commands[2].rfind("sh examples/player/build.sh ", 0), 0u) << commands[2];

    testutil::TempDir dir;
    testutil::RunResult r = testutil::run(
        "ffmpeg", {"-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=4",
                   "-c:v", "mpeg4", "-q:v", "2", "clip.mp4"},
        dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    testutil::makeDirs(dir.file("anims"));
    for (std::string command : commands) {
        for (const std::string& from : {std::string("examples/"), std::string("build/converter/animconv")}) {
            const std::size_t k = command.find(from);
            if (k == std::string::npos) continue;
            command.replace(k, from.size(), from == "examples/" ? testutil::repoDir() + "/examples/"
                                                                : std::string(testutil::animconvPath()));
        }
        SCOPED_TRACE(command);
        r = testutil::run("env", {std::string("QUELM=") + testutil::quelmPath(),
                                  std::string("ANIMCONV=") + testutil::animconvPath(), "sh", "-c", command},
                          dir.path());
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    }
    // 4 seconds at 7.5 frames a second; the ROM beside them.
    EXPECT_TRUE(testutil::fileExists(dir.file("anims/clip0030.pcx")));
    EXPECT_FALSE(testutil::fileExists(dir.file("anims/clip0031.pcx")));
    EXPECT_TRUE(testutil::fileExists(dir.file("anims/clip.gif")));
    const std::string sfc = testutil::readFile(dir.file("anims/clip.sfc"));
    EXPECT_GT(sfc.size(), 0u);
    EXPECT_EQ(sfc.size() % bankSize, 0u);
}

// An animation whose frame data is larger than the cartridge's room: whole
// new pictures with palettes of their own, one frame more than the
// cartridge holds. build.sh says so in one line and leaves no ROM, not even
// the one of an earlier build.
TEST(Player, BuildScriptRefusesAnAnimationThatDoesNotFit) {
    testutil::TempDir dir;
    for (unsigned n = 1; n <= 79; ++n) {
        uint32_t seed = 2654435761u * n;
        std::vector<uint8_t> picture = emu::drawFrame([&](unsigned, unsigned) {
            seed = seed * 1664525u + 1013904223u;
            return seed >> 24;
        });
        char name[16];
        std::snprintf(name, sizeof name, "over%04u.pcx", n);
        ASSERT_EQ(emu::writePcx(dir.file(name), picture, emu::distinctPalette(61 * n), dir.path()), "");
    }
    testutil::writeFile(dir.file("over.sfc"), "an earlier ROM");
    std::string script = testutil::repoDir() + "/examples/player/build.sh";
    testutil::RunResult r = testutil::run("env", {std::string("QUELM=") + testutil::quelmPath(),
                                                  std::string("ANIMCONV=") + testutil::animconvPath(), "sh", script,
                                                  "over"},
                                          dir.path());
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    size_t sad = testutil::readFile(dir.file("over.SAD")).size();
    const size_t room = 127 * bankSize - 0x7800;  // banks $81 to $FF, less the frame table's part of bank $81
    EXPECT_GT(sad, room);
    EXPECT_EQ(r.err, "build.sh: the frame data of ./over is " + std::to_string(sad) +
                         " bytes; the cartridge has room for " + std::to_string(room) + "\n");
    EXPECT_FALSE(testutil::fileExists(dir.file("over.sfc")));

    // Assembled by hand, the player fails on it too, rather than writing an
    // image larger than the cartridge: the frame data does not fit between
    // its place and the end of bank $FF.
    testutil::TempDir folder;
    for (const auto& entry : std::filesystem::directory_iterator(testutil::repoDir() + "/examples/player"))
        std::filesystem::copy_file(entry.path(), folder.file(entry.path().filename().string()));
    std::filesystem::copy_file(dir.file("over.SAF"), folder.file("anim.SAF"));
    std::filesystem::copy_file(dir.file("over.SAD"), folder.file("anim.SAD"));
    r = testutil::run(testutil::quelmPath(), {"player.asm", "sfc"}, folder.path());
    EXPECT_NE(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("[data.asm line 16] Error: file too large for the image\n"), std::string::npos) << r.out;
    EXPECT_FALSE(testutil::fileExists(folder.file("player.sfc")));
}

// The walk over a record's sections reads nothing outside the record: each
// record here is cut or damaged somewhere, and the walk says so.
TEST(RecordWalk, StaysInsideTheRecord) {
    using Bytes = std::vector<uint8_t>;
    const Bytes colours = {2, 0, 0, 0x1F, 0x00};  // one colour entry: 2 bytes from colour 0
    const Bytes end = {0xFF, 0xFF};
    const Bytes tiles = {0, 0, 2, 0, 0xAB, 0xCD};  // one tile entry: 2 bytes at word 0
    const Bytes mark = {0xFE, 0xFF};
    auto join = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    const struct {
        const char* name;
        Bytes record;
        bool wellFormed;
        unsigned colourEntries, tileEntries, breakMarkers, tileBytes;
    } cases[] = {
        {"empty record", {}, false, 0, 0, 0, 0},
        {"only the end markers", join({end, end}), true, 0, 0, 0, 0},
        {"a colour, a marker and a tile entry", join({colours, end, mark, tiles, end}), true, 1, 1, 1, 2},
        {"no end of the tile section", join({colours, end, tiles}), false, 1, 1, 0, 2},
        {"colour bytes cut short", Bytes{4, 0, 0, 1, 2}, false, 0, 0, 0, 0},
        {"tile bytes cut short", join({end, Bytes{0, 0, 8, 0, 1, 2}}), false, 0, 0, 0, 0},
        {"half a word at the end", join({end, Bytes{0xFF}}), false, 0, 0, 0, 0},
        {"an odd colour count", join({Bytes{3, 0, 0, 1, 2, 3}, end, end}), false, 0, 0, 0, 0},
        {"a byte behind the record", join({end, end, Bytes{0}}), false, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        emu::RecordShape shape = emu::shapeOf(c.record);
        EXPECT_EQ(shape.wellFormed, c.wellFormed) << c.name;
        EXPECT_EQ(shape.colourEntries, c.colourEntries) << c.name;
        EXPECT_EQ(shape.tileEntries, c.tileEntries) << c.name;
        EXPECT_EQ(shape.breakMarkers, c.breakMarkers) << c.name;
        EXPECT_EQ(shape.tileBytes, c.tileBytes) << c.name;
    }
}

}  // namespace
