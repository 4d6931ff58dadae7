// The player as the viewer sees it: every video frame from power-on, on
// bsnes-mercury performance, bsnes-mercury accuracy and mednafen's
// snes_faust, compared with the PCX frames as ImageMagick and Pillow decode
// them (never through the converter). What a picture may be:
//  - exactly one PCX frame (its middle 256 x 200 pixels, at 5 bits per
//    channel), with the 24 lines below it black;
//  - all black;
//  - only while a record that needs more than one blank period is written: a
//    picture whose every 8 x 8 tile is a tile of the frame before or of the
//    frame after, in either frame's colours.
// Before frame 1 only black; then frames 1 to N and again from 1, for ever; a
// frame is held exactly 8 video frames when the record that leads
// away from it fits one blank period, at least that long otherwise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "playerbuild.h"
#include "testutil.h"
#include "videorecord.h"

namespace {

using emu::Emulator;

const unsigned pictureWidth = 256, pictureHeight = 200, screenHeight = 224;

uint16_t pack5(const uint8_t* rgb) { return uint16_t((rgb[0] >> 3) << 10 | (rgb[1] >> 3) << 5 | rgb[2] >> 3); }

// A PCX frame, as the viewer should see it.
struct Frame {
    std::vector<uint16_t> picture;  // middle 256 x 200, 5 bits per channel (ImageMagick)
    std::vector<uint8_t> indexes;   // middle 256 x 200 colour numbers (Pillow)
    std::vector<uint16_t> palette;  // 256 colours, 5 bits per channel (Pillow)
};

// Decodes the frame twice, with ImageMagick and with Pillow, and checks that
// the two agree.
std::string loadFrame(const std::string& path, Frame& frame) {
    emu::Picture rgb;
    std::string problem = emu::readPcxPicture(path, rgb);
    if (!problem.empty()) return problem;
    std::vector<uint8_t> indexes, palette;
    problem = emu::readPcxIndexed(path, indexes, palette);
    if (!problem.empty()) return problem;
    for (unsigned c = 0; c < 256; ++c) frame.palette.push_back(pack5(&palette[c * 3]));
    for (unsigned y = 0; y < pictureHeight; ++y) {
        for (unsigned x = 0; x < pictureWidth; ++x) {
            uint16_t colour = pack5(rgb.pixel(x + 32, y));
            uint8_t index = indexes[y * 320 + x + 32];
            if (frame.palette[index] != colour)
                return "ImageMagick and Pillow disagree on " + path + " at (" + std::to_string(x + 32) +
                       ", " + std::to_string(y) + ")";
            frame.picture.push_back(colour);
            frame.indexes.push_back(index);
        }
    }
    return "";
}

// Whether a record surely fits one blank period below the picture (scan
// lines 201 to 261): its bytes at 128 a scan line (general DMA moves about
// 165), rounded up, and two lines for setting up each entry come to no more
// than 55 lines. A record beyond that may take more than one.
bool fitsOneBlank(const std::vector<uint8_t>& record) {
    auto word = [&](size_t at) { return unsigned(record[at]) | unsigned(record[at + 1]) << 8; };
    unsigned bytes = 0, entries = 0;
    size_t at = 0;
    for (unsigned w; (w = word(at)) != 0xFFFF; at += 3 + w) {
        bytes += w;
        ++entries;
    }
    at += 2;
    for (unsigned w; (w = word(at)) != 0xFFFF;) {
        if (w == 0xFFFE) {
            at += 2;
            continue;
        }
        bytes += word(at + 2);
        ++entries;
        at += 4 + word(at + 2);
    }
    return (bytes + 127) / 128 + 2 * entries <= 55;
}

// The screen's picture at 5 bits per channel.
std::vector<uint16_t> screenOf(const emu::Picture& picture) {
    std::vector<uint16_t> screen;
    screen.reserve(size_t(picture.width) * picture.height);
    for (size_t i = 0; i < picture.rgb.size(); i += 3) screen.push_back(pack5(&picture.rgb[i]));
    return screen;
}

bool showsFrame(const std::vector<uint16_t>& screen, const Frame& frame) {
    return std::equal(frame.picture.begin(), frame.picture.end(), screen.begin());
}

bool isBlack(const std::vector<uint16_t>& screen, unsigned fromLine, unsigned toLine) {
    for (size_t i = size_t(fromLine) * pictureWidth; i < size_t(toLine) * pictureWidth; ++i)
        if (screen[i] != 0) return false;
    return true;
}

// Whether every tile of the picture is a tile of `a` or of `b`, in the
// colours of `a` or of `b`.
bool isTileMix(const std::vector<uint16_t>& screen, const Frame& a, const Frame& b) {
    const Frame* frames[2] = {&a, &b};
    for (unsigned ty = 0; ty < pictureHeight / 8; ++ty) {
        for (unsigned tx = 0; tx < pictureWidth / 8; ++tx) {
            bool found = false;
            for (unsigned combination = 0; combination < 4 && !found; ++combination) {
                const Frame& tiles = *frames[combination & 1];
                const Frame& colours = *frames[combination >> 1];
                found = true;
                for (unsigned y = ty * 8; y < ty * 8 + 8 && found; ++y)
                    for (unsigned x = tx * 8; x < tx * 8 + 8 && found; ++x)
                        found = screen[y * pictureWidth + x] == colours.palette[tiles.indexes[y * pictureWidth + x]];
            }
            if (!found) return false;
        }
    }
    return true;
}

// Follows the pictures run by run, as a viewer would see them, and reports
// the first one that breaks the rules above.
class Viewer {
public:
    // leavingFits[f - 1]: whether the record that leads away from frame f
    // fits one blank period.
    Viewer(const std::vector<Frame>& frames, const std::vector<bool>& leavingFits, unsigned long hold)
        : frames_(frames), leavingFits_(leavingFits), hold_(hold) {}

    // Returns "" when the run is allowed where it comes.
    std::string see(const emu::PictureRun& run) {
        char where[80];
        std::snprintf(where, sizeof where, "video frames %lu to %lu: ", run.firstFrame,
                      run.firstFrame + run.frames - 1);
        if (run.picture.width != pictureWidth || run.picture.height != screenHeight)
            return where + std::string("the picture is not 256 x 224");
        std::vector<uint16_t> screen = screenOf(run.picture);
        if (!isBlack(screen, pictureHeight, screenHeight)) {
            for (unsigned y = pictureHeight; y < screenHeight; ++y)
                if (!isBlack(screen, y, y + 1)) return where + ("line " + std::to_string(y) + " below the picture is not black");
        }
        unsigned next = shown_ % unsigned(frames_.size()) + 1;  // the frame that comes next
        if (shown_ != 0 && showsFrame(screen, frames_[shown_ - 1]) && !between_) {
            held_ += run.frames;
            if (leavingFits_[shown_ - 1] && held_ > hold_)
                return where + ("frame " + std::to_string(shown_) + " is held " + std::to_string(held_) +
                                " video frames, not " + std::to_string(hold_));
            return "";
        }
        if (showsFrame(screen, frames_[next - 1])) {
            std::string problem = endHold(where);
            if (!problem.empty()) return problem;
            if (shown_ == frames_.size()) ++loops_;
            shown_ = next;
            held_ = run.frames;
            between_ = false;
            ++showings_;
            if (leavingFits_[shown_ - 1] && held_ > hold_)
                return where + ("frame " + std::to_string(shown_) + " is held " + std::to_string(held_) +
                                " video frames, not " + std::to_string(hold_));
            return "";
        }
        bool black = isBlack(screen, 0, pictureHeight);
        if (shown_ == 0) {
            return black ? "" : where + std::string("before frame 1 the picture must be black; it is not, "
                                                    "nor frame 1");
        }
        std::string problem = endHold(where);
        if (!problem.empty()) return problem;
        between_ = true;
        if (leavingFits_[shown_ - 1])
            return where + ("between frames " + std::to_string(shown_) + " and " + std::to_string(next) +
                            ", whose record fits one blank period, a picture that is neither");
        if (!black && !isTileMix(screen, frames_[shown_ - 1], frames_[next - 1]))
            return where + ("between frames " + std::to_string(shown_) + " and " + std::to_string(next) +
                            " a picture that is neither black nor made of their tiles");
        return "";
    }

    unsigned showings() const { return showings_; }  // frames that appeared, counting repeats
    unsigned loops() const { return loops_; }

private:
    // The frame on screen gives way: its hold must be complete.
    std::string endHold(const char* where) {
        if (shown_ == 0 || between_) return "";
        if (held_ < hold_ || (leavingFits_[shown_ - 1] && held_ != hold_))
            return where + ("frame " + std::to_string(shown_) + " was held " + std::to_string(held_) +
                            " video frames, not " + std::to_string(hold_));
        return "";
    }

    const std::vector<Frame>& frames_;
    const std::vector<bool>& leavingFits_;
    unsigned long hold_;
    unsigned shown_ = 0;         // the frame on screen or last on screen, 0 before frame 1
    unsigned long held_ = 0;     // video frames it has been shown
    bool between_ = false;       // it has given way, and the next one has not come yet
    unsigned showings_ = 0;
    unsigned loops_ = 0;
};

// Groups of a record's tile section between break markers, in bytes.
std::vector<unsigned> tileGroups(const std::vector<uint8_t>& record) {
    auto word = [&](size_t at) { return unsigned(record[at]) | unsigned(record[at + 1]) << 8; };
    size_t at = 0;
    for (unsigned w; (w = word(at)) != 0xFFFF;) at += 3 + w;
    at += 2;
    std::vector<unsigned> groups{0};
    for (unsigned w; (w = word(at)) != 0xFFFF;) {
        if (w == 0xFFFE) {
            groups.push_back(0);
            at += 2;
            continue;
        }
        groups.back() += word(at + 2);
        at += 4 + word(at + 2);
    }
    return groups;
}

// Animations, each made in `dir` (or taken from the examples); `check` says
// whether the records are of the kind the animation is there for.
struct Animation {
    const char* name;
    std::function<std::string(const std::string& dir, std::vector<std::string>& frames)> make;
    std::function<void(const std::vector<std::vector<uint8_t>>& records)> check;
};

std::string writeFrames(const std::string& dir, const std::string& base, unsigned count,
                        const std::function<std::vector<uint8_t>(unsigned)>& picture,
                        const std::function<std::vector<uint8_t>(unsigned)>& palette,
                        std::vector<std::string>& frames) {
    for (unsigned n = 1; n <= count; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "%s%04u.pcx", base.c_str(), n);
        std::string path = dir + "/" + name;
        std::string problem = emu::writePcx(path, picture(n), palette(n), dir);
        if (!problem.empty()) return problem;
        frames.push_back(path);
    }
    return "";
}

const Animation animations[] = {
    {"walk",
     [](const std::string&, std::vector<std::string>& frames) {
         frames = emu::exampleFrames();
         return std::string(frames.size() >= 2 ? "" : "no frames in examples/anim");
     },
     [](const std::vector<std::vector<uint8_t>>& records) {
         for (size_t i = 1; i < records.size(); ++i) EXPECT_TRUE(fitsOneBlank(records[i])) << "record " << i;
     }},
    // The same colour numbers in every frame; the palette moves on by 40
    // entries each time: every change record writes colours only.
    {"cols",
     [](const std::string& dir, std::vector<std::string>& frames) {
         std::vector<uint8_t> picture = emu::drawFrame([](unsigned x, unsigned y) { return (x / 4 + y / 8 * 13) & 0xFF; });
         return writeFrames(dir, "cols", 4, [&](unsigned) { return picture; },
                            [](unsigned n) { return emu::distinctPalette(40 * n); }, frames);
     },
     [](const std::vector<std::vector<uint8_t>>& records) {
         for (size_t i = 1; i < records.size(); ++i) {
             EXPECT_EQ(emu::shapeOf(records[i]).tileEntries, 0u) << "record " << i;
             EXPECT_GE(emu::shapeOf(records[i]).colourEntries, 1u) << "record " << i;
             EXPECT_TRUE(fitsOneBlank(records[i])) << "record " << i;
         }
     }},
    // Noise of a new seed over the top 24 tile rows of each frame, the last
    // row the same in all: every change record writes 49152 bytes of tiles in
    // several groups, and its last group is as large as any.
    {"nois",
     [](const std::string& dir, std::vector<std::string>& frames) {
         return writeFrames(dir, "nois", 3,
                            [](unsigned n) {
                                uint32_t seed = 2654435761u * n;
                                return emu::drawFrame([&](unsigned x, unsigned y) {
                                    if (y >= 192) return (x + y) & 0xFF;
                                    seed = seed * 1664525u + 1013904223u;
                                    return unsigned(seed >> 24);
                                });
                            },
                            [](unsigned) { return emu::distinctPalette(0); }, frames);
     },
     [](const std::vector<std::vector<uint8_t>>& records) {
         for (size_t i = 1; i < records.size(); ++i) {
             EXPECT_EQ(emu::shapeOf(records[i]).tileBytes, 49152u) << "record " << i;
             std::vector<unsigned> groups = tileGroups(records[i]);
             EXPECT_GE(groups.size(), 4u) << "record " << i;
             EXPECT_EQ(groups.back(), *std::max_element(groups.begin(), groups.end())) << "record " << i;
             EXPECT_GE(groups.back(), 10240u) << "record " << i;
         }
     }},
    // Two frames: a square on a gradient, moved from left to right.
    {"pair",
     [](const std::string& dir, std::vector<std::string>& frames) {
         return writeFrames(dir, "pair", 2,
                            [](unsigned n) {
                                unsigned left = n == 1 ? 80 : 200;
                                return emu::drawFrame([&](unsigned x, unsigned y) {
                                    bool square = x >= left && x < left + 24 && y >= 90 && y < 114;
                                    return square ? 255u : (x / 2 + y) % 200;
                                });
                            },
                            [](unsigned) { return emu::distinctPalette(7); }, frames);
     },
     [](const std::vector<std::vector<uint8_t>>& records) {
         ASSERT_EQ(records.size(), 3u);
         for (size_t i = 1; i < records.size(); ++i) EXPECT_TRUE(fitsOneBlank(records[i])) << "record " << i;
     }},
};

class EveryFrame : public ::testing::TestWithParam<std::tuple<size_t, Emulator>> {};

TEST_P(EveryFrame, ShowsOnlyWhatTheViewerMaySee) {
    const Animation& animation = animations[std::get<0>(GetParam())];
    Emulator emulator = std::get<1>(GetParam());
    testutil::TempDir work;
    std::string made = work.file("frames"), rom = work.file("rom"), scratch = work.file("scratch");
    for (const std::string& dir : {made, rom, scratch}) testutil::makeDirs(dir);
    std::vector<std::string> framePaths;
    ASSERT_EQ(animation.make(made, framePaths), "");
    emu::PlayerRom player;
    ASSERT_EQ(emu::buildPlayer(framePaths, animation.name, rom, player), "");
    // Each frame stays 8 video frames, as the README promises the viewer.
    const unsigned long hold = 8;

    std::vector<emu::TableEntry> table;
    ASSERT_TRUE(emu::readFrameTable(player.saf, table));
    ASSERT_EQ(table.size(), framePaths.size() + 1);
    std::vector<std::vector<uint8_t>> records;
    // Record f leads away from frame f (record N from the last frame to the first).
    std::vector<bool> leavingFits;
    // A generous bound of the video frames needed to see every frame, then
    // frames 1 and 2 once more: the first record's unpacking and writing, and
    // for each record its unpacking (well over 1000 bytes a video frame), the
    // hold and a blank period for every 4 KB.
    unsigned long videoFrames = 60;
    for (size_t i = 0; i < table.size(); ++i) {
        std::vector<uint8_t> record;
        ASSERT_TRUE(emu::unpackRecord(player.sad, emu::fileOffset(table[i].position), table[i].length, record));
        ASSERT_TRUE(emu::shapeOf(record).wellFormed) << "record " << i;
        if (i > 0) leavingFits.push_back(fitsOneBlank(record));
        videoFrames += record.size() / 1000 + record.size() / 4096 + hold + 4;
        records.push_back(std::move(record));
    }
    videoFrames += 2 * (records[1].size() / 1000 + records[1].size() / 4096 + hold + 4);
    animation.check(records);

    std::vector<Frame> frames(framePaths.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        ASSERT_EQ(loadFrame(framePaths[i], frames[i]), "");
        if (i > 0) {
            ASSERT_NE(frames[i].picture, frames[i - 1].picture) << "frames " << i << " and " << i + 1;
        }
    }

    std::vector<emu::PictureRun> runs;
    ASSERT_EQ(emu::recordEveryFrame(emulator, player.image, videoFrames, scratch, runs), "");
    unsigned long seen = 0;
    Viewer viewer(frames, leavingFits, hold);
    for (const emu::PictureRun& run : runs) {
        seen += run.frames;
        std::string problem = viewer.see(run);
        ASSERT_EQ(problem, "") << emu::emulatorName(emulator);
    }
    EXPECT_EQ(seen, videoFrames);
    // The whole animation, the loop back to frame 1 and on to frame 2.
    EXPECT_GE(viewer.showings(), frames.size() + 2) << "in " << videoFrames << " video frames";
    EXPECT_GE(viewer.loops(), 1u);
    std::printf("%s on %s: %lu video frames, %zu pictures, %u frames shown\n", animation.name,
                emu::emulatorName(emulator), videoFrames, runs.size(), viewer.showings());
}

std::string testName(const ::testing::TestParamInfo<std::tuple<size_t, Emulator>>& info) {
    static const char* const emulators[] = {"BsnesPerformance", "BsnesAccuracy", "MednafenFaust"};
    return std::string(animations[std::get<0>(info.param)].name) + "_" +
           emulators[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Player, EveryFrame,
                         ::testing::Combine(::testing::Range<size_t>(0, sizeof animations / sizeof animations[0]),
                                            ::testing::Values(Emulator::BsnesPerformance, Emulator::BsnesAccuracy,
                                                              Emulator::MednafenFaust)),
                         testName);

}  // namespace
