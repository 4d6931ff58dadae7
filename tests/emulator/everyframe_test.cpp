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
// Before frame 1 only black; then frames 1 to N and again from 1, for ever
// (each animation is watched twice round).
// The period of a frame, from the first video frame that shows it complete
// to the first that shows the next one complete, is exactly 8 video frames
// when the record that leads away from it has at most 4000 codes (whatever
// its size), and 8 to 12 when it has more. A frame may look complete up to
// two video frames early when some of its changes cannot be seen (two
// colour numbers that are the same SNES colour, as a palette made for 8
// bits a channel often has): the last blanks of its record then change
// nothing visible. The periods are then counted from when it would have
// come, so the pace over the two periods is held all the same.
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
    unsigned bytes = 0, entries = 0;
    bool wellFormed = emu::walkRecord(record, [&](const emu::RecordPart& part) {
        if (part.kind == emu::RecordPart::breakMarker) return;
        bytes += part.bytes;
        ++entries;
    });
    return wellFormed && (bytes + 127) / 128 + 2 * entries <= 55;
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
    // fits one blank period; maxPeriod[f - 1]: the longest period of frame f.
    // mayComeEarly[f - 1]: whether some pixels of frame f + 1 (1 after the
    // last) differ from frame f in their colour numbers but not in what the
    // viewer sees.
    Viewer(const std::vector<Frame>& frames, const std::vector<bool>& leavingFits,
           const std::vector<unsigned long>& maxPeriod, const std::vector<bool>& mayComeEarly, unsigned long hold)
        : frames_(frames), leavingFits_(leavingFits), maxPeriod_(maxPeriod), mayComeEarly_(mayComeEarly),
          hold_(hold) {}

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
        if (shown_ != 0 && !between_ && showsFrame(screen, frames_[shown_ - 1]))
            return overdue(run, where);
        if (showsFrame(screen, frames_[next - 1])) {
            unsigned long early = 0;
            if (shown_ != 0) {
                long period = long(run.firstFrame) - long(since_);
                if (period < long(hold_) && mayComeEarly_[shown_ - 1] && long(hold_) - period <= 2)
                    early = hold_ - static_cast<unsigned long>(period);
                periods_.push_back(static_cast<unsigned long>(period) + early);
                if (period + long(early) < long(hold_) || period > long(maxPeriod_[shown_ - 1]))
                    return where + ("frame " + std::to_string(shown_) + " has a period of " + std::to_string(period) +
                                    " video frames, not " + rangeOf(shown_));
            }
            if (shown_ == frames_.size()) ++loops_;
            shown_ = next;
            since_ = run.firstFrame + early;
            between_ = false;
            ++showings_;
            return overdue(run, where);
        }
        bool black = isBlack(screen, 0, pictureHeight);
        if (shown_ == 0) {
            return black ? "" : where + std::string("before frame 1 the picture must be black; it is not, "
                                                    "nor frame 1");
        }
        between_ = true;
        if (leavingFits_[shown_ - 1])
            return where + ("between frames " + std::to_string(shown_) + " and " + std::to_string(next) +
                            ", whose record fits one blank period, a picture that is neither");
        if (!black && !isTileMix(screen, frames_[shown_ - 1], frames_[next - 1]))
            return where + ("between frames " + std::to_string(shown_) + " and " + std::to_string(next) +
                            " a picture that is neither black nor made of their tiles");
        return overdue(run, where);
    }

    unsigned showings() const { return showings_; }  // frames that appeared, counting repeats
    unsigned loops() const { return loops_; }
    const std::vector<unsigned long>& periods() const { return periods_; }

private:
    std::string rangeOf(unsigned frame) const {
        unsigned long most = maxPeriod_[frame - 1];
        return most == hold_ ? std::to_string(hold_) : std::to_string(hold_) + " to " + std::to_string(most);
    }
    // Whether the next frame is already late at the end of this run.
    std::string overdue(const emu::PictureRun& run, const char* where) const {
        if (shown_ != 0 && run.firstFrame + run.frames - since_ > maxPeriod_[shown_ - 1])
            return where + ("frame " + std::to_string(shown_) + " has a period of more than " +
                            std::to_string(run.firstFrame + run.frames - 1 - since_) + " video frames, not " +
                            rangeOf(shown_));
        return "";
    }

    const std::vector<Frame>& frames_;
    const std::vector<bool>& leavingFits_;
    const std::vector<unsigned long>& maxPeriod_;
    const std::vector<bool>& mayComeEarly_;
    unsigned long hold_;
    unsigned shown_ = 0;         // the frame on screen or last on screen, 0 before frame 1
    unsigned long since_ = 0;    // the first video frame that showed it complete (or would have)
    bool between_ = false;       // it has given way, and the next one has not come yet
    unsigned showings_ = 0;
    unsigned loops_ = 0;
    std::vector<unsigned long> periods_;
};

// Groups of a record's tile section between break markers, in bytes.
// Empty for a record that is not well formed.
std::vector<unsigned> tileGroups(const std::vector<uint8_t>& record) {
    std::vector<unsigned> groups{0};
    bool wellFormed = emu::walkRecord(record, [&](const emu::RecordPart& part) {
        if (part.kind == emu::RecordPart::breakMarker) groups.push_back(0);
        else if (part.kind == emu::RecordPart::tileEntry) groups.back() += part.bytes;
    });
    return wellFormed ? groups : std::vector<unsigned>();
}

// Animations, each made in `dir` (or taken from the examples); `check` says
// whether the records are of the kind the animation is there for.
struct Animation {
    const char* name;
    std::function<std::string(const std::string& dir, std::vector<std::string>& frames)> make;
    // The records of the frame table and the codes of each.
    std::function<void(const std::vector<std::vector<uint8_t>>& records, const std::vector<unsigned>& codes)> check;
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

// A picture of noise, of a seed of its own for each frame.
std::vector<uint8_t> noisePicture(unsigned n) {
    uint32_t seed = 2654435761u * n;
    return emu::drawFrame([&](unsigned, unsigned) {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 24;
    });
}

// The period that a record of `codes` codes allows the frame it leads away
// from, at most.
unsigned long maxPeriodOf(unsigned codes) { return codes <= 4000 ? 8 : 12; }

// A clip of one of ffmpeg's test sources, as a user turns a video into
// frames: `count` frames of 320 x 200, one palette for the whole clip
// (palettegen over all frames) or one of its own for each frame, with the
// dithering named, written by ffmpeg as BASE0001.pcx, ... The frames are
// then decoded by ImageMagick and Pillow like every other.
struct Clip {
    const char* source;   // the lavfi source and its options, without the size
    const char* filter;   // filters on it, each with a comma behind, or ""
    unsigned count;
    bool palettePerFrame;
    const char* dither;   // paletteuse's dither: none, bayer, floyd_steinberg, sierra2_4a, ...
};

std::string writeClip(const std::string& dir, const std::string& base, const Clip& clip,
                      std::vector<std::string>& frames) {
    // The source is cut at its input so that palettegen sees its end; one
    // second more than the frames need, of which the first `count` are kept.
    std::string source = std::string(clip.source) + ":size=320x200";
    std::string filter = std::string(clip.filter) + "split[a][b];[a]palettegen=max_colors=256:stats_mode=" +
                         (clip.palettePerFrame ? "single" : "full") + "[p];[b][p]paletteuse=dither=" +
                         clip.dither + (clip.palettePerFrame ? ":new=1" : "");
    testutil::RunResult r = testutil::run(
        "ffmpeg", {"-nostdin", "-v", "error", "-t", std::to_string(clip.count / 10 + 2), "-f", "lavfi", "-i",
                   source, "-frames:v", std::to_string(clip.count), "-vf", filter, "-pix_fmt", "pal8",
                   "-start_number", "1", dir + "/" + base + "%04d.pcx"},
        dir);
    if (r.exitCode != 0) return "ffmpeg failed with status " + std::to_string(r.exitCode) + "\n" + r.err;
    for (unsigned n = 1; n <= clip.count; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "%s%04u.pcx", base.c_str(), n);
        if (!testutil::fileExists(dir + "/" + name)) return std::string("ffmpeg wrote no ") + name;
        frames.push_back(dir + "/" + name);
    }
    return "";
}

// The records of a video clip: after the first, each changes tiles in many
// entries (as video does, nearly everywhere a little), and when each frame
// has a palette of its own, most change colours too.
void checkVideo(const std::vector<std::vector<uint8_t>>& records, bool palettePerFrame, unsigned minEntries) {
    EXPECT_GE(records.size(), 41u);
    size_t withColours = 0;
    for (size_t i = 1; i < records.size(); ++i) {
        emu::RecordShape shape = emu::shapeOf(records[i]);
        EXPECT_GE(shape.tileEntries, minEntries) << "record " << i;
        if (shape.colourEntries > 0) ++withColours;
    }
    if (palettePerFrame) {
        EXPECT_GE(withColours * 2, records.size());
    } else {
        EXPECT_EQ(withColours, 0u);
    }
}

const Animation animations[] = {
    {"walk",
     [](const std::string&, std::vector<std::string>& frames) {
         frames = emu::exampleFrames();
         return std::string(frames.size() >= 2 ? "" : "no frames in examples/anim");
     },
     [](const std::vector<std::vector<uint8_t>>& records, const std::vector<unsigned>&) {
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
     [](const std::vector<std::vector<uint8_t>>& records, const std::vector<unsigned>&) {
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
     [](const std::vector<std::vector<uint8_t>>& records, const std::vector<unsigned>&) {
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
     [](const std::vector<std::vector<uint8_t>>& records, const std::vector<unsigned>&) {
         ASSERT_EQ(records.size(), 3u);
         for (size_t i = 1; i < records.size(); ++i) EXPECT_TRUE(fitsOneBlank(records[i])) << "record " << i;
     }},
    // Noise with a palette of its own in every frame: every change record
    // is a whole new picture (all 256 colours, all 51200 bytes of tiles),
    // in some 700 codes.
    {"pict",
     [](const std::string& dir, std::vector<std::string>& frames) {
         return writeFrames(dir, "pict", 3, noisePicture, [](unsigned n) { return emu::distinctPalette(61 * n); },
                            frames);
     },
     [](const std::vector<std::vector<uint8_t>>& records, const std::vector<unsigned>& codes) {
         for (size_t i = 1; i < records.size(); ++i) {
             EXPECT_EQ(emu::shapeOf(records[i]).tileBytes, 51200u) << "record " << i;
             EXPECT_GE(emu::shapeOf(records[i]).colourEntries, 1u) << "record " << i;
             EXPECT_GE(records[i].size(), 51700u) << "record " << i;
             EXPECT_LE(codes[i], 4000u) << "record " << i;
         }
     }},
    // A band of six tile rows whose pattern moves on in every frame, the rest
    // still: records of some 12 KB in 1200 to 4500 codes.
    {"band",
     [](const std::string& dir, std::vector<std::string>& frames) {
         return writeFrames(dir, "band", 3,
                            [](unsigned n) {
                                return emu::drawFrame([&](unsigned x, unsigned y) {
                                    if (y < 64 || y >= 112) return (x + y) & 0xFF;
                                    return ((x * 7 + n * 13) / 3 ^ (y / 2 * 5 + n)) & 0x3F;
                                });
                            },
                            [](unsigned) { return emu::distinctPalette(0); }, frames);
     },
     [](const std::vector<std::vector<uint8_t>>& records, const std::vector<unsigned>& codes) {
         for (size_t i = 1; i < records.size(); ++i) {
             EXPECT_GE(emu::shapeOf(records[i]).tileBytes, 12000u) << "record " << i;
             EXPECT_LE(emu::shapeOf(records[i]).tileBytes, 12288u) << "record " << i;
             EXPECT_GE(codes[i], 1200u) << "record " << i;
             EXPECT_LE(codes[i], 4500u) << "record " << i;
             EXPECT_FALSE(fitsOneBlank(records[i])) << "record " << i;
         }
     }},
    // Large changes in short codes: 24 tile rows of a pattern of few colours
    // in small patches, moved on in every frame; records of some 49 KB in
    // more than 6000 codes of 4 to 6 bytes, where the cost per code binds.
    {"mosa",
     [](const std::string& dir, std::vector<std::string>& frames) {
         return writeFrames(dir, "mosa", 3,
                            [](unsigned n) {
                                return emu::drawFrame([&](unsigned x, unsigned y) {
                                    if (y >= 192) return (x + y) & 0xFF;
                                    return (x / 4 * 37 + y / 5 * 11 + n * 17) % 13 * 3;
                                });
                            },
                            [](unsigned) { return emu::distinctPalette(0); }, frames);
     },
     [](const std::vector<std::vector<uint8_t>>& records, const std::vector<unsigned>& codes) {
         for (size_t i = 1; i < records.size(); ++i) {
             EXPECT_GE(records[i].size(), 45000u) << "record " << i;
             EXPECT_GT(codes[i], 6000u) << "record " << i;
             EXPECT_LE(codes[i], 10600u) << "record " << i;
         }
     }},
    // Scattered changes: one pixel in every other tile moves on in every
    // frame, the rest still: records of 400 short tile entries, so that a
    // blank holds many pieces and their setting up counts as much as their
    // bytes.
    {"spar",
     [](const std::string& dir, std::vector<std::string>& frames) {
         return writeFrames(dir, "spar", 4,
                            [](unsigned n) {
                                return emu::drawFrame([&](unsigned x, unsigned y) {
                                    bool spot = x >= 32 && x < 288 && (x - 32) / 8 % 2 == 0 &&
                                                x % 8 == n * 3 % 8 && y % 8 == n * 5 % 8;
                                    return spot ? 200 + n : (x / 8 + y / 8 * 3) & 0x7F;
                                });
                            },
                            [](unsigned) { return emu::distinctPalette(0); }, frames);
     },
     [](const std::vector<std::vector<uint8_t>>& records, const std::vector<unsigned>&) {
         for (size_t i = 1; i < records.size(); ++i) {
             EXPECT_EQ(emu::shapeOf(records[i]).tileEntries, 400u) << "record " << i;
             EXPECT_LE(emu::shapeOf(records[i]).tileBytes, 25600u) << "record " << i;
         }
     }},
    // Video: testsrc2's moving shapes and counter, one palette, ordered dithering.
    {"tsrc",
     [](const std::string& dir, std::vector<std::string>& frames) {
         return writeClip(dir, "tsrc", Clip{"testsrc2=rate=30", "", 40, false, "bayer"}, frames);
     },
     [](const std::vector<std::vector<uint8_t>>& records, const std::vector<unsigned>&) {
         checkVideo(records, false, 25u);
     }},
    // Video: a zoom into the Mandelbrot set, one palette, no dithering.
    {"mand",
     [](const std::string& dir, std::vector<std::string>& frames) {
         return writeClip(dir, "mand", Clip{"mandelbrot=rate=25", "", 48, false, "none"}, frames);
     },
     [](const std::vector<std::vector<uint8_t>>& records, const std::vector<unsigned>&) {
         checkVideo(records, false, 25u);
     }},
    // Video: the same zoom with a palette of its own in every frame, error diffusion.
    {"mdpf",
     [](const std::string& dir, std::vector<std::string>& frames) {
         return writeClip(dir, "mdpf", Clip{"mandelbrot=rate=25", "", 40, true, "floyd_steinberg"}, frames);
     },
     [](const std::vector<std::vector<uint8_t>>& records, const std::vector<unsigned>&) {
         checkVideo(records, true, 20u);
     }},
    // Video: the game of life, cells that die mouldering: small changes all over the picture.
    {"life",
     [](const std::string& dir, std::vector<std::string>& frames) {
         return writeClip(dir, "life",
                          Clip{"life=rate=25:mold=10:life_color=#00ff00:death_color=#aa0000:ratio=0.5:seed=1", "",
                               40, false, "none"},
                          frames);
     },
     [](const std::vector<std::vector<uint8_t>>& records, const std::vector<unsigned>&) {
         checkVideo(records, false, 20u);
     }},
    // Video: testsrc2 with its hue turning, a palette per frame and error
    // diffusion: nearly every pixel changes a little in every frame.
    {"hues",
     [](const std::string& dir, std::vector<std::string>& frames) {
         return writeClip(dir, "hues", Clip{"testsrc2=rate=25", "hue=H=t*2,", 40, true, "sierra2_4a"}, frames);
     },
     [](const std::vector<std::vector<uint8_t>>& records, const std::vector<unsigned>&) {
         checkVideo(records, true, 20u);
     }},
    // Video: testsrc's colour bars and counter, a palette per frame.
    {"tspf",
     [](const std::string& dir, std::vector<std::string>& frames) {
         return writeClip(dir, "tspf", Clip{"testsrc=rate=25", "", 40, true, "none"}, frames);
     },
     [](const std::vector<std::vector<uint8_t>>& records, const std::vector<unsigned>&) {
         checkVideo(records, true, 20u);
     }},
    // Video: a cellular automaton that scrolls up a line each frame, one palette.
    {"cell",
     [](const std::string& dir, std::vector<std::string>& frames) {
         return writeClip(dir, "cell", Clip{"cellauto=rate=25:rule=18:seed=1", "", 40, false, "floyd_steinberg"}, frames);
     },
     [](const std::vector<std::vector<uint8_t>>& records, const std::vector<unsigned>&) {
         checkVideo(records, false, 20u);
     }},
};

// Room that the timing of the player must leave, on the accuracy core: the
// transfers of every blank end at least this many scan lines before the
// blank's end (the end of scan line 261, from which VRAM and CGRAM take no
// writes until the picture is drawn), and the IRQ handler, however late a
// DMA of the unpacker makes it, is in at least this many dots before the
// horizontal blank of the picture's last line (dot 274 of scan line 200),
// where it blanks the display.
const unsigned blankRoomLines = 3;
const unsigned irqRoomDots = 64;
const unsigned lineMasterCycles = 1364, linesPerFrame = 262;

// Reads the player's notes (see examples/player/memory.inc) from the work
// RAM at the end of a run: the latest end of a blank's transfers, and the
// latest entry of the IRQ handler.
void checkTiming(const emu::PlayerRom& player, const std::string& wram) {
    ASSERT_EQ(wram.size(), 0x20000u);
    for (const char* name : {"latestEnd", "latestPieces", "latestBytes", "latestIrqEntry"})
        ASSERT_EQ(player.labels.count(name), 1u) << name << " missing from player.lab";
    auto word = [&](long at) {
        return unsigned(static_cast<uint8_t>(wram[size_t(at)])) | unsigned(static_cast<uint8_t>(wram[size_t(at) + 1])) << 8;
    };
    long latestEnd = player.labels.at("latestEnd"), latestIrq = player.labels.at("latestIrqEntry");
    unsigned endLine = word(latestEnd), endDot = word(latestEnd + 2);
    ASSERT_GT(endLine, 200u) << "no blank's transfers were noted";
    // Master cycles from the end of the transfers to the end of the blank
    // (a dot is 4 master cycles, but for two of 6 in each line).
    long room = long(linesPerFrame) * lineMasterCycles - (long(endLine) * lineMasterCycles + long(endDot) * 4);
    std::printf("latest end of a blank's transfers: scan line %u, dot %u (%u pieces, %u bytes): %.1f scan lines "
                "before the blank's end\n",
                endLine, endDot, word(player.labels.at("latestPieces")), word(player.labels.at("latestBytes")),
                double(room) / lineMasterCycles);
    EXPECT_GE(room, long(blankRoomLines) * lineMasterCycles)
        << "a blank's transfers (" << word(player.labels.at("latestPieces")) << " pieces, "
        << word(player.labels.at("latestBytes")) << " bytes) end at scan line " << endLine << ", dot " << endDot
        << (endLine >= linesPerFrame ? " (in the next video frame)" : "") << ": less than " << blankRoomLines
        << " scan lines before the end of the blank";
    unsigned irqLine = word(latestIrq), irqDot = word(latestIrq + 2);
    std::printf("latest entry of the IRQ handler: scan line %u, dot %u\n", irqLine, irqDot);
    EXPECT_TRUE(irqLine < 200 || (irqLine == 200 && irqDot + irqRoomDots <= 274))
        << "the IRQ handler entered at scan line " << irqLine << ", dot " << irqDot;
}

// Plays the animation of `framePaths` on `emulator` from power-on through
// all its frames `rounds` times, back to frame 1 and on to frame 2, and
// checks every video frame. `check` (when given) looks at the records first.
void playAndWatch(const std::vector<std::string>& framePaths, const std::string& base, Emulator emulator,
                  const std::function<void(const std::vector<std::vector<uint8_t>>&, const std::vector<unsigned>&)>& check,
                  unsigned rounds, emu::PlayerRom* built = nullptr) {
    testutil::TempDir work;
    std::string rom = work.file("rom"), scratch = work.file("scratch");
    for (const std::string& dir : {rom, scratch}) testutil::makeDirs(dir);
    emu::PlayerRom player;
    ASSERT_EQ(emu::buildPlayer(framePaths, base, rom, player), "");
    // Each frame stays 8 video frames, as the README promises the viewer.
    const unsigned long hold = 8;

    std::vector<emu::TableEntry> table;
    ASSERT_TRUE(emu::readFrameTable(player.saf, table));
    ASSERT_EQ(table.size(), framePaths.size() + 1);
    std::vector<std::vector<uint8_t>> records;
    std::vector<unsigned> codes;
    // Record f leads away from frame f (record N from the last frame to the first).
    std::vector<bool> leavingFits;
    std::vector<unsigned long> maxPeriod;
    // Enough video frames to see every frame `rounds` times, then frames 1
    // and 2 once more: the first record's unpacking and writing, and each
    // period at its longest.
    unsigned long videoFrames = 40, roundFrames = 0;
    for (size_t i = 0; i < table.size(); ++i) {
        std::vector<uint8_t> record;
        unsigned n = 0;
        ASSERT_TRUE(emu::unpackRecord(player.sad, emu::fileOffset(table[i].position), table[i].length, record,
                                      nullptr, &n));
        ASSERT_TRUE(emu::shapeOf(record).wellFormed) << "record " << i;
        if (i > 0) {
            leavingFits.push_back(fitsOneBlank(record));
            maxPeriod.push_back(maxPeriodOf(n));
            roundFrames += maxPeriod.back();
        }
        records.push_back(std::move(record));
        codes.push_back(n);
    }
    videoFrames += rounds * roundFrames + 2 * maxPeriod[0] + 2;
    if (check) check(records, codes);

    std::vector<Frame> frames(framePaths.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        ASSERT_EQ(loadFrame(framePaths[i], frames[i]), "");
        if (i > 0) {
            ASSERT_NE(frames[i].picture, frames[i - 1].picture) << "frames " << i << " and " << i + 1;
        }
    }

    std::vector<emu::PictureRun> runs;
    // On the accuracy core the player's own notes of its timing are read
    // at the end as well.
    std::string wramPath = emulator == Emulator::BsnesAccuracy ? work.file("wram.bin") : "";
    ASSERT_EQ(emu::recordEveryFrame(emulator, player.image, videoFrames, scratch, runs, wramPath), "");
    if (!wramPath.empty()) checkTiming(player, testutil::readFile(wramPath));
    unsigned long seen = 0;
    std::vector<bool> mayComeEarly;
    for (size_t f = 0; f < frames.size(); ++f) {
        const Frame& from = frames[f];
        const Frame& to = frames[(f + 1) % frames.size()];
        bool hidden = false;
        for (size_t i = 0; i < to.indexes.size() && !hidden; ++i)
            hidden = from.indexes[i] != to.indexes[i] && to.palette[from.indexes[i]] == to.palette[to.indexes[i]];
        mayComeEarly.push_back(hidden);
    }
    Viewer viewer(frames, leavingFits, maxPeriod, mayComeEarly, hold);
    for (const emu::PictureRun& run : runs) {
        seen += run.frames;
        std::string problem = viewer.see(run);
        ASSERT_EQ(problem, "") << emu::emulatorName(emulator);
    }
    EXPECT_EQ(seen, videoFrames);
    // The whole animation `rounds` times, back to frame 1 and on to frame 2.
    EXPECT_GE(viewer.showings(), rounds * frames.size() + 2) << "in " << videoFrames << " video frames";
    EXPECT_GE(viewer.loops(), rounds);
    unsigned long longest = 0;
    for (unsigned long p : viewer.periods()) longest = std::max(longest, p);
    std::printf("%s on %s: %lu video frames, %zu pictures, %u frames shown, longest period %lu\n", base.c_str(),
                emu::emulatorName(emulator), videoFrames, runs.size(), viewer.showings(), longest);
    if (built) *built = std::move(player);
}

class EveryFrame : public ::testing::TestWithParam<std::tuple<size_t, Emulator>> {};

TEST_P(EveryFrame, ShowsOnlyWhatTheViewerMaySee) {
    const Animation& animation = animations[std::get<0>(GetParam())];
    testutil::TempDir work;
    std::vector<std::string> framePaths;
    ASSERT_EQ(animation.make(work.path(), framePaths), "");
    playAndWatch(framePaths, animation.name, std::get<1>(GetParam()), animation.check, 2);
}

// An animation that fills the cartridge: whole new pictures, each with a
// palette of its own, until the frame data takes more than 4.1 MB; played to
// its end and round to frame 1, every video frame looked at.
TEST(PlayerCartridge, PlaysAnAnimationThatFillsTheCartridge) {
    testutil::TempDir work;
    std::vector<std::string> framePaths;
    ASSERT_EQ(writeFrames(work.path(), "full", 78, noisePicture, [](unsigned n) { return emu::distinctPalette(61 * n); },
                          framePaths),
              "");
    emu::PlayerRom player;
    playAndWatch(framePaths, "full", Emulator::BsnesPerformance, nullptr, 1, &player);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_GT(player.sad.size(), 4100000u);
    // A 4 MB image, and the internal header says so (2^12 KB).
    EXPECT_EQ(player.sfc.size(), 4u << 20);
    EXPECT_EQ(player.sfc[0x7FD7], 12);
    // The frame data ends where the labels say, in bank $FF at the latest.
    EXPECT_EQ(player.labels["frameDataEnd"] - player.labels["frameData"] -
                  0x8000 * ((player.labels["frameDataEnd"] >> 16) - (player.labels["frameData"] >> 16)),
              long(player.sad.size()));
    EXPECT_LE(player.labels["frameDataEnd"], 0x1008000);
}

std::string testName(const ::testing::TestParamInfo<std::tuple<size_t, Emulator>>& info) {
    static const char* const emulators[] = {"BsnesPerformance", "BsnesAccuracy", "MednafenFaust", "MednafenSnes"};
    return std::string(animations[std::get<0>(info.param)].name) + "_" +
           emulators[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Player, EveryFrame,
                         ::testing::Combine(::testing::Range<size_t>(0, sizeof animations / sizeof animations[0]),
                                            ::testing::Values(Emulator::BsnesPerformance, Emulator::BsnesAccuracy,
                                                              Emulator::MednafenFaust, Emulator::MednafenSnes)),
                         testName);

}  // namespace
