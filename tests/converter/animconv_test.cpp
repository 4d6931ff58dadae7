// The built animconv, run in temporary folders: console output, exit
// status, and the two output files played back frame by frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "compress.h"
#include "pcxfile.h"
#include "support.h"
#include "testutil.h"

using conv::Bytes;
using conv::Frame;

namespace {

using conv::Picture;

// The tests number their pictures by seed, so a test that needs frames to differ gives each one a
// seed of its own. No test reads the clock or shares a picture with another through a file.
Picture randomPicture(std::uint64_t seed) { return conv::blockPicture(seed); }

// The name may have a folder part, as in "frames/walk0001.pcx"; the tests that use one make the
// folder first. The pixels and palette go through conv::makePcx, so the reader is fed by the
// support code and not by files the program wrote itself.
void writePicture(const testutil::TempDir& dir, const std::string& name, const Picture& p) {
    testutil::writeFile(dir.file(name), conv::toString(conv::makePcx(p.pixels, p.rgb)));
}

// The program runs with the temporary folder as its working directory, so base names in args are
// relative to it and the outputs land where dir.file finds them. With no input given, standard
// input is an empty string, which matters only to the tests without arguments, where the program
// prompts.
testutil::RunResult animconv(const testutil::TempDir& dir, const std::vector<std::string>& args,
                             const std::string& input = "") {
    testutil::RunLimits limits;
    limits.seconds = 60;  // a frame that makes the program wait fails the test, not the suite
    return testutil::run(testutil::animconvPath(), args, dir.path(), input, limits);
}

// The three lists run in parallel: index i of each belongs to record i of the table. An animation
// of n frames has n + 1 records, because the last one leads back to frame 1, so n frames give n +
// 1 entries here.
struct Played {
    std::vector<Frame> frames;
    // Kept as size_t because a compressed record can pass 65535 bytes, as
    // CompressedRecordAbove16Bits shows, while the uncompressed lengths below fit in 16 bits.
    std::vector<std::size_t> compressedLengths;
    std::vector<std::uint16_t> recordLengths;
};

// Plays the run's files back and checks that the frame after each record is
// the expected one; returns what was found for further checks.
Played playBack(const testutil::TempDir& dir, const std::string& prefix, const std::vector<Frame>& expected) {
    // The checks here are EXPECT and not ASSERT: the ASSERT macros return without a value, so they
    // only compile in functions that return void. After a failure the test therefore goes on with
    // whatever could be played.
    Played p;
    const std::string error = conv::playFiles(conv::toBytes(testutil::readFile(dir.file(prefix + ".SAF"))),
                                              conv::toBytes(testutil::readFile(dir.file(prefix + ".SAD"))),
                                              p.frames, p.compressedLengths, p.recordLengths);
    EXPECT_EQ(error, "");
    EXPECT_EQ(p.frames.size(), expected.size());
    // Both sizes bound the loop, so a run with too few or too many records fails at the size check
    // above and is still compared as far as both lists reach, without reading past either.
    for (std::size_t i = 0; i < p.frames.size() && i < expected.size(); ++i)
        EXPECT_TRUE(p.frames[i] == expected[i]) << "frame after record " << i;
    return p;
}

// The console output of a run whose records were named `names`, with the
// lengths found in its files.
std::string consoleLines(const std::vector<std::string>& names, const Played& p) {
    // Names come from the test and lengths from the files, so comparing this text with the real
    // output checks that the console and the files agree. It says nothing about whether the
    // lengths are right; tests that care compare recordLengths too.
    std::string out;
    unsigned long animation = 0, compressed = 0;
    // If the files hold fewer records than there are names, the missing lines and totals make the
    // comparison with the real output fail instead of reading past the lists.
    for (std::size_t i = 0; i < names.size() && i < p.recordLengths.size(); ++i) {
        out += names[i] + " : (" + std::to_string(p.recordLengths[i]) + ") " +
               std::to_string(p.compressedLengths[i]) + "\n";
        animation += p.recordLengths[i];
        compressed += p.compressedLengths[i];
    }
    // The totals are sums over all records, the closing one included: one frame gives 51723 + 4 =
    // 51727 animation bytes.
    return out + std::to_string(animation) + " animation bytes\n" + std::to_string(compressed) +
           " compressed bytes\n";
}

// Uses the same Compressor class as its own measure, so OneFrame checks what the program does
// around the compression: order, positions and lengths. Whether the stream decodes to the right
// bytes is checked separately by playBack.
Bytes compress(const Bytes& record) {
    // The buffer has to hold the worst case before compress writes into it; it is cut to the
    // returned length afterwards. The length is passed as 16 bits, so a record may have at most
    // 65535 bytes; a complete one has 51723.
    Bytes out(Compressor::maxCompressedLength(static_cast<std::uint32_t>(record.size())));
    out.resize(Compressor().compress(record.data(), static_cast<std::uint16_t>(record.size()), out.data()));
    return out;
}

// Turns an offset in the data file into the position the table stores: each 32768 bytes of data
// take the lower half of a 65536-byte step. Offset 40000 is 1 * 65536 + 7232 = 72768, while
// offsets below 32768 stay as they are.
std::uint32_t bankPosition(std::uint32_t offset) { return offset / 32768 * 65536 + offset % 32768; }

// The complete record of a frame, written from the format.
Bytes completeRecord(const Frame& f) {
    // Read low byte first, 00 02 is 512, the byte length of the 256 two-byte colours that follow.
    // In all the record has 3 + 512 + 6 + 51200 + 2 = 51723 bytes, the length the tests expect for
    // a first frame.
    Bytes r = {0x00, 0x02, 0x00};
    for (std::uint16_t c : f.palette) {
        // Colours are stored low byte first, like the other 16-bit values in the record.
        r.push_back(static_cast<std::uint8_t>(c));
        r.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    // FF FF ends the palette part. The tile entry behind it starts at word 0 and has the length
    // 0xC800 = 51200, again low byte first, so one entry carries all tile bytes.
    for (std::uint8_t b : {0xFF, 0xFF, 0x00, 0x00, 0x00, 0xC8}) r.push_back(b);
    r.insert(r.end(), f.tiles.begin(), f.tiles.end());
    // A second FF FF ends the tile part. Both end markers are present even in a record without any
    // change, which is why such a record has 4 bytes.
    r.push_back(0xFF);
    r.push_back(0xFF);
    return r;
}

// The one test that compares both files byte for byte with contents built by hand. An animation of
// one frame still gets two records: the complete picture, and the closing record back to the same
// picture, which holds no change.
TEST(Run, OneFrame) {
    testutil::TempDir dir;
    const Picture p = randomPicture(1);
    writePicture(dir, "walk0001.pcx", p);
    const testutil::RunResult r = animconv(dir, {"walk"});
    const Bytes first = compress(completeRecord(p.frame()));
    const std::string n = std::to_string(first.size());
    // The second line is the closing record: two end markers make 4 bytes, and they take 4 bytes
    // compressed as well.
    EXPECT_EQ(r.out, "walk0001.pcx : (51723) " + n + "\nwalk0001.pcx : (4) 4\n51727 animation bytes\n" +
                         std::to_string(first.size() + 4) + " compressed bytes\n");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    // 18 bytes: two entries and the terminator.
    const std::uint32_t second = bankPosition(static_cast<std::uint32_t>(first.size()));
    // The first entry is position 0 in four bytes, then the uncompressed length 0xCA0B = 51723 in
    // two, low byte first.
    Bytes table = {0, 0, 0, 0, 0x0B, 0xCA};
    // Multiplication binds tighter than the shift, so this shifts by 0, 8, 16 and 24 bits and
    // writes the position low byte first.
    for (int k = 0; k < 4; ++k) table.push_back(static_cast<std::uint8_t>(second >> 8 * k));
    // Length 4 completes the second entry; the six FF bytes are the terminator, as long as an
    // entry.
    for (std::uint8_t b : {0x04, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}) table.push_back(b);
    EXPECT_EQ(conv::hex(conv::toBytes(testutil::readFile(dir.file("walk.SAF")))), conv::hex(table));
    Bytes data = first;
    // The closing record's compressed form, appended with no padding between the records.
    for (std::uint8_t b : {0x01, 0xFF, 0x01, 0xFF}) data.push_back(b);
    EXPECT_TRUE(conv::toBytes(testutil::readFile(dir.file("walk.SAD"))) == data);
    playBack(dir, "walk", {p.frame(), p.frame()});
}

TEST(Run, FramesOneTwoAndFour) {
    testutil::TempDir dir;
    const Picture p1 = randomPicture(2), p2 = randomPicture(3), p4 = randomPicture(4);
    writePicture(dir, "walk0001.pcx", p1);
    writePicture(dir, "walk0002.pcx", p2);
    writePicture(dir, "walk0004.pcx", p4);
    // The name is given with its extension here, and the frames found are still walk0001.pcx
    // onward.
    const testutil::RunResult r = animconv(dir, {"walk.pcx"});
    // Three records for two frames: the last one brings frame 1 back. Frame 4 must not appear,
    // though its file is there and valid.
    const Played played = playBack(dir, "walk", {p1.frame(), p2.frame(), p1.frame()});
    EXPECT_EQ(r.out, consoleLines({"walk0001.pcx", "walk0002.pcx", "walk0001.pcx"}, played));
    EXPECT_EQ(r.exitCode, 0);
    // A number with no file ends the animation, and the frame behind it is
    // said to be left out.
    EXPECT_EQ(r.err, "animconv: walk0003.pcx: no such file, so the animation ends at walk0002.pcx; 1 frame file "
                     "with a higher number is left out\n");
}

// The stdout and the two files of a run in `dir`, to compare runs.
std::string outputsOf(const testutil::TempDir& dir, const std::string& prefix, const testutil::RunResult& r) {
    // Standard error is left out on purpose: the runs being compared differ just there, by the
    // line about files that were not used.
    return r.out + "\n" + testutil::readFile(dir.file(prefix + ".SAF")) + testutil::readFile(dir.file(prefix + ".SAD")) +
           "\nexit " + std::to_string(r.exitCode);
}

// Frame 10 of 20 missing: the animation is frames 1 to 9, as without the
// later files, and one line says what is left out. Only the names the
// naming rule gives count: no folder, no other spelling of a number, no
// other base.
TEST(Run, GapInTheNumbersIsSaidOnce) {
    // In the second case only walk0020.pcx and walk12345.pcx count. A number above 9999 takes five
    // digits, but walk00011.pcx has a zero too many and walk011.pcx one too few; the others differ
    // in the extension, the base or the digits. The third case is there for the singular wording.
    const struct {
        std::string folder;  // "" or "anims/"
        std::vector<std::string> beyond;
        std::string tail;
    } cases[] = {
        {"", {"walk0011.pcx", "walk0012.pcx", "walk0013.pcx", "walk0014.pcx", "walk0015.pcx", "walk0016.pcx",
              "walk0017.pcx", "walk0018.pcx", "walk0019.pcx", "walk0020.pcx"},
         "10 frame files with higher numbers are left out"},
        {"anims/", {"walk0020.pcx", "walk12345.pcx", "walk00011.pcx", "walk0011.PCX", "walx0011.pcx", "wal0011.pcx",
                    "walk011.pcx", "walk0011.pcx.bak", "walk001a.pcx"},
         "2 frame files with higher numbers are left out"},
        {"", {"walk0011.pcx"}, "1 frame file with a higher number is left out"},
    };
    std::vector<Picture> pictures;
    for (int i = 1; i <= 9; ++i) pictures.push_back(randomPicture(static_cast<std::uint64_t>(100 + i)));
    const Picture later = randomPicture(99);
    std::vector<Frame> expected;
    std::vector<std::string> names;
    for (const Picture& p : pictures) expected.push_back(p.frame());
    // The closing record shows frame 1 again, so nine frames give ten expected pictures and,
    // below, ten names.
    expected.push_back(pictures[0].frame());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tail);
        // Both folders get frames 1 to 9; only gap gets the later files. Equal output from both
        // shows that the later files change nothing but the message.
        testutil::TempDir plain, gap;
        if (!c.folder.empty()) {
            testutil::makeDirs(plain.file(c.folder));
            testutil::makeDirs(gap.file(c.folder));
        }
        // The names carry the folder part of the case, so they are made anew each time, unlike the
        // expected pictures.
        names.clear();
        for (int i = 1; i <= 9; ++i) {
            // Three zeros and one digit make the four-digit number; this works because i stays
            // below 10.
            const std::string name = c.folder + "walk000" + std::to_string(i) + ".pcx";
            writePicture(plain, name, pictures[i - 1]);
            writePicture(gap, name, pictures[i - 1]);
            names.push_back(name);
        }
        names.push_back(names[0]);
        for (const std::string& name : c.beyond) writePicture(gap, c.folder + name, later);
        // Its name fits the naming rule and its number is above the gap, so counting it would make
        // each of the expected numbers one too high.
        testutil::makeDirs(gap.file(c.folder + "walk0021.pcx"));  // a folder is no frame

        const testutil::RunResult r = animconv(gap, {c.folder + "walk"});
        const testutil::RunResult without = animconv(plain, {c.folder + "walk"});
        EXPECT_EQ(r.err, "animconv: " + c.folder + "walk0010.pcx: no such file, so the animation ends at " + c.folder +
                             "walk0009.pcx; " + c.tail + "\n");
        // A gap is a normal end: the message appears, yet the exit status is 0. A frame that is
        // there but cannot be used gives 1, as the RefusedFrame cases show.
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(without.err, "");
        EXPECT_EQ(outputsOf(gap, c.folder + "walk", r), outputsOf(plain, c.folder + "walk", without));
        const Played played = playBack(gap, c.folder + "walk", expected);
        EXPECT_EQ(r.out, consoleLines(names, played));
    }
}

// BASE0000.pcx is no frame: it is said, and the animation is that of the
// frames from 0001 on; without frame 0001, that is said too.
TEST(Run, FrameZeroIsSaidAndNotRead) {
    testutil::TempDir plain, zero;
    const Picture p1 = randomPicture(31), p2 = randomPicture(32), p0 = randomPicture(30);
    // The list holds pointers so that the loop works on the two folders themselves and not on
    // copies.
    for (const testutil::TempDir* dir : {&plain, &zero}) {
        writePicture(*dir, "walk0001.pcx", p1);
        writePicture(*dir, "walk0002.pcx", p2);
    }
    writePicture(zero, "walk0000.pcx", p0);
    const testutil::RunResult r = animconv(zero, {"walk", "preview"});
    const testutil::RunResult without = animconv(plain, {"walk", "preview"});
    // Whatever the preview run writes to standard error in the plain folder must follow unchanged,
    // so the line about frame 0 is the only difference allowed.
    EXPECT_EQ(r.err, "animconv: walk0000.pcx: frames are numbered from 0001; this file is not read\n" + without.err);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(outputsOf(zero, "walk", r), outputsOf(plain, "walk", without));
    // The preview is compared as well, since a frame 0 taken in there would not show in the two
    // files checked above.
    EXPECT_EQ(testutil::readFile(zero.file("walk.gif")), testutil::readFile(plain.file("walk.gif")));
    playBack(zero, "walk", {p1.frame(), p2.frame(), p1.frame()});

    // Frame 2 is valid but does not help: the animation has to start at frame 1. Both messages
    // must come, the one about frame 0 first.
    testutil::TempDir only;
    writePicture(only, "walk0000.pcx", p0);
    writePicture(only, "walk0002.pcx", p2);
    const testutil::RunResult alone = animconv(only, {"walk"});
    EXPECT_EQ(alone.err, "animconv: walk0000.pcx: frames are numbered from 0001; this file is not read\n"
                         "animconv: walk0001.pcx: no such file (frames are named BASE0001.pcx, BASE0002.pcx, ... "
                         "with at most four characters of BASE: \"walk\" reads walk0001.pcx)\n");
    EXPECT_EQ(alone.exitCode, 1);
}

TEST(Run, PaletteOnlyChanges) {
    testutil::TempDir dir;
    const Picture p1 = randomPicture(5);
    Picture p2 = p1, p3 = p1;
    // Three bytes per colour, so 3 * 5 is the first byte of colour 5, and the + 2 below picks the
    // last byte of colour 200.
    p2.rgb[3 * 5] ^= 0x80;    // colour 5
    p3.rgb[3 * 200 + 2] ^= 0x40;  // colour 200
    // Flips only the lowest three of the eight bits, and a SNES colour keeps five per component.
    // If the change were seen, records 3 and 4 would be longer than the lengths expected below.
    p3.rgb[3 * 201] ^= 0x07;  // below what a SNES colour holds: no change
    writePicture(dir, "anim0001.pcx", p1);
    writePicture(dir, "anim0002.pcx", p2);
    writePicture(dir, "anim0003.pcx", p3);
    // The base is cut to its first four characters, so "animation" reads the anim files.
    const testutil::RunResult r = animconv(dir, {"animation"});
    const Played played = playBack(dir, "anim", {p1.frame(), p2.frame(), p3.frame(), p1.frame()});
    // One colour: 2 + 1 + 2 bytes, two end markers; two colours far apart:
    // two entries.
    EXPECT_EQ(played.recordLengths, (std::vector<std::uint16_t>{51723, 9, 14, 9}));
    EXPECT_EQ(r.out, consoleLines({"anim0001.pcx", "anim0002.pcx", "anim0003.pcx", "anim0001.pcx"}, played));
    EXPECT_EQ(r.exitCode, 0);
}

TEST(Run, WholePictureChangeHasBreakMarkers) {
    testutil::TempDir dir;
    // Both pictures share one palette and differ in every pixel number, so the change records have
    // an empty palette part and all the tile data.
    const Picture black{Bytes(conv::pixelCount, 0x00), conv::greyPalette()};
    const Picture white{Bytes(conv::pixelCount, 0xFF), conv::greyPalette()};
    writePicture(dir, "walk0001.pcx", black);
    writePicture(dir, "walk0002.pcx", white);
    const testutil::RunResult r = animconv(dir, {"walk"});
    const Played played = playBack(dir, "walk", {black.frame(), white.frame(), black.frame()});
    // A change record of the whole picture has 2 bytes for the palette end, 25 entries of 4 + 2048
    // bytes, 5 breaks of 2 bytes and 2 for the tile end: 2 + 51300 + 10 + 2 = 51314.
    EXPECT_EQ(played.recordLengths, (std::vector<std::uint16_t>{51723, 51314, 51314}));
    EXPECT_EQ(r.out, consoleLines({"walk0001.pcx", "walk0002.pcx", "walk0001.pcx"}, played));
    EXPECT_EQ(r.exitCode, 0);
    // The record itself, decoded: 25 entries of 2048 bytes, a break in
    // front of every fifth.
    std::vector<conv::TableEntry> entries;
    // ASSERT, because entries[1] is read below and must exist; with an error here the table may be
    // short.
    ASSERT_EQ(conv::readTable(conv::toBytes(testutil::readFile(dir.file("walk.SAF"))), entries), "");
    Bytes record;
    std::size_t used;
    // Entry 1 is the change from black to white. The table holds a bank position, so it has to be
    // turned back into a file offset before the data can be decoded.
    ASSERT_EQ(conv::decodeRecord(conv::toBytes(testutil::readFile(dir.file("walk.SAD"))),
                                 conv::offsetOfPosition(entries[1].position), 51314, record, used), "");
    // An empty palette part: its end marker stands alone at the front.
    Bytes expected = {0xFF, 0xFF};
    for (int e = 1; e <= 25; ++e) {
        // The break comes before the entry, so the first group has four entries (1 to 4), the next
        // four groups have five, and entry 25 stands alone behind the last break.
        if (e % 5 == 0) expected.insert(expected.end(), {0xFE, 0xFF});
        // Addresses count words and lengths count bytes, so 2048 bytes advance the address by
        // 1024. Entry 5 starts at word 4096 = 0x1000, written 00 10; the length 0x0800 is written
        // 00 08.
        const int word = 1024 * (e - 1);
        expected.insert(expected.end(), {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8), 0x00, 0x08});
        expected.insert(expected.end(), 2048, 0xFF);
    }
    expected.insert(expected.end(), {0xFF, 0xFF});
    EXPECT_TRUE(record == expected);
}

// Without a frame the program still makes both files: a table with just its terminator, and an
// empty data file. The message repeats the name as typed next to the file name made from it.
TEST(Run, NoFrameAtAll) {
    testutil::TempDir dir;
    const testutil::RunResult r = animconv(dir, {"walking"});
    EXPECT_EQ(r.out, "0 animation bytes\n0 compressed bytes\n");
    EXPECT_EQ(r.err, "animconv: walk0001.pcx: no such file (frames are named BASE0001.pcx, BASE0002.pcx, ... "
                     "with at most four characters of BASE: \"walking\" reads walk0001.pcx)\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(testutil::hex(testutil::readFile(dir.file("walk.SAF"))), "ff ff ff ff ff ff");
    // Checked apart from the contents, so that the empty string expected next belongs to a file
    // that is there.
    EXPECT_TRUE(testutil::fileExists(dir.file("walk.SAD")));
    EXPECT_EQ(testutil::readFile(dir.file("walk.SAD")), "");
}

TEST(Run, FrameOneUnreadable) {
    testutil::TempDir dir;
    const Picture p = randomPicture(6);
    Bytes bad = conv::makePcx(p.pixels, p.rgb);
    // Byte 65 of a PCX header is the number of planes. Nothing else in the file is touched, so the
    // header alone must lead to the refusal.
    bad[65] = 3;  // 24 bits in three planes
    testutil::writeFile(dir.file("walk0001.pcx"), conv::toString(bad));
    // A valid frame 2 shows that the program does not skip a bad first frame and start later.
    writePicture(dir, "walk0002.pcx", p);
    const testutil::RunResult r = animconv(dir, {"walk"});
    EXPECT_EQ(r.out, "0 animation bytes\n0 compressed bytes\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(testutil::hex(testutil::readFile(dir.file("walk.SAF"))), "ff ff ff ff ff ff");
}

// Fixtures are read from the source tree, not from the temporary folder the program runs in.
Bytes fixtureFile(const std::string& name) {
    return conv::toBytes(testutil::readFile(testutil::testsDir() + "/converter/fixtures/" + name));
}

// A file of the given bytes in place of a frame.
std::function<void(const testutil::TempDir&, const std::string&, const Picture&)> fileOf(
    std::function<Bytes(const Picture&)> make) {
    // make is captured by value: the function returned here is kept in a test parameter and called
    // long after fileOf has returned.
    return [make](const testutil::TempDir& dir, const std::string& name, const Picture& p) {
        testutil::writeFile(dir.file(name), conv::toString(make(p)));
    };
}

std::function<Bytes(const Picture&)> fixtureOf(const std::string& name) {
    // The picture is ignored. The fixture is read when the test calls this, not while the
    // parameter list is being built.
    return [name](const Picture&) { return fixtureFile(name); };
}

// A fixture cut to its first `length` bytes (negative: that many fewer).
std::function<Bytes(const Picture&)> cutFixture(const std::string& name, long length) {
    return [name, length](const Picture&) {
        Bytes f = fixtureFile(name);
        // A length of 100 keeps the first 100 bytes. With -300 the last 300 go, which leaves the
        // marker and 768 - 300 = 468 palette bytes. A positive length beyond the end of the
        // fixture would fill up with zero bytes, so it has to stay below the file's size.
        f.resize(length >= 0 ? static_cast<std::size_t>(length) : f.size() - static_cast<std::size_t>(-length));
        return f;
    };
}

// Every kind of file the reader refuses ends the sequence there (frame 4
// is never reached), keeps the records before it, says why on standard
// error and makes the exit status 1. The files come from ImageMagick,
// netpbm and Pillow where those can make them.
struct RefusedFrame {
    const char* name;
    // Gets the folder and the name instead of returning bytes, because some cases put a folder, a
    // link or a FIFO in place of the frame. The picture is a valid one that a case may encode and
    // then damage.
    std::function<void(const testutil::TempDir&, const std::string&, const Picture&)> make;
    std::string reason;  // what standard error says about the file
};

// GoogleTest finds this by the type's namespace and uses it to show the parameter; without it the
// struct would be printed as raw bytes.
void PrintTo(const RefusedFrame& c, std::ostream* os) { *os << c.name; }

// Carries the parameter and no state. Each case runs in both tests below, so its reason must fit a
// file at frame 3 and at frame 1.
class RefusedFrameEndsSequence : public ::testing::TestWithParam<RefusedFrame> {};

TEST_P(RefusedFrameEndsSequence, AtFrame3) {
    testutil::TempDir dir;
    const Picture p1 = randomPicture(20), p2 = randomPicture(21), p3 = randomPicture(22), p4 = randomPicture(23);
    writePicture(dir, "walk0001.pcx", p1);
    writePicture(dir, "walk0002.pcx", p2);
    GetParam().make(dir, "walk0003.pcx", p3);
    // Valid, so if the program skipped the refused file, a record for this picture would show up
    // in the playback.
    writePicture(dir, "walk0004.pcx", p4);
    const testutil::RunResult r = animconv(dir, {"walk"});
    // The animation is closed properly in spite of the error: the third record leads from frame 2
    // back to frame 1, as if frame 3 had never been there.
    const Played played = playBack(dir, "walk", {p1.frame(), p2.frame(), p1.frame()});
    EXPECT_EQ(r.out, consoleLines({"walk0001.pcx", "walk0002.pcx", "walk0001.pcx"}, played));
    EXPECT_EQ(r.err, "animconv: walk0003.pcx: " + GetParam().reason + "; the animation ends at walk0002.pcx\n");
    EXPECT_EQ(r.exitCode, 1);
}

// The same file as frame 1: nothing is converted, and the message also
// says how the frame names are made.
TEST_P(RefusedFrameEndsSequence, AsFrame1) {
    testutil::TempDir dir;
    // With no frame before it there is nothing to keep, so the files are those of a run that found
    // no frame, and the message carries the naming hint instead of the place where the animation
    // ends.
    GetParam().make(dir, "walk0001.pcx", randomPicture(24));
    writePicture(dir, "walk0002.pcx", randomPicture(25));
    const testutil::RunResult r = animconv(dir, {"walking.pcx"});
    EXPECT_EQ(r.out, "0 animation bytes\n0 compressed bytes\n");
    EXPECT_EQ(r.err, "animconv: walk0001.pcx: " + GetParam().reason +
                         " (frames are named BASE0001.pcx, BASE0002.pcx, ... with at most four characters of "
                         "BASE: \"walking.pcx\" reads walk0001.pcx)\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(testutil::hex(testutil::readFile(dir.file("walk.SAF"))), "ff ff ff ff ff ff");
}

// The same ending for each kind of wrong depth; the cases put what the header describes in front
// of it.
const std::string needs8Bits = ", needs 8 bits in 1 plane (256 colours)";
// The cases append the byte found there, in hexadecimal, and the marker it should have been.
const std::string behindPixels = "no 256-colour palette at the end (the byte behind the 64000th pixel is ";

// The reasons here are only the middle of the message: the tests add the file name in front and,
// depending on the frame number, the end of the animation or the naming hint behind.
INSTANTIATE_TEST_SUITE_P(
    Kinds, RefusedFrameEndsSequence,
    ::testing::Values(
        RefusedFrame{"PngFromImageMagick", fileOf(fixtureOf("im-png.pcx")),
                     "not a PCX file (it starts like a PNG picture)"},
        RefusedFrame{"TrueColourFromImageMagick", fileOf(fixtureOf("im-24bit.pcx")),
                     "24 bits per pixel in 3 planes" + needs8Bits},
        RefusedFrame{"TrueColourFromPillow", fileOf(fixtureOf("pil-rgb.pcx")),
                     "24 bits per pixel in 3 planes" + needs8Bits},
        RefusedFrame{"TrueColourFromNetpbm", fileOf(fixtureOf("truecolour.pcx")),
                     "24 bits per pixel in 3 planes" + needs8Bits},
        RefusedFrame{"SixteenColoursInPlanes", fileOf(fixtureOf("planes4.pcx")),
                     "4 bits per pixel in 4 planes (16 colours)" + needs8Bits},
        RefusedFrame{"SixteenColoursPacked", fileOf(fixtureOf("packed4.pcx")),
                     "4 bits per pixel in 1 plane (16 colours)" + needs8Bits},
        RefusedFrame{"TwoColoursFromPillow", fileOf(fixtureOf("pil-1bit.pcx")),
                     "1 bit per pixel in 1 plane (2 colours)" + needs8Bits},
        RefusedFrame{"TallerFromImageMagick", fileOf(fixtureOf("im-320x240.pcx")),
                     "320 x 240 pixels, needs 320 x 200"},
        RefusedFrame{"TallerFromPillow", fileOf(fixtureOf("pil-320x240.pcx")),
                     "320 x 240 pixels, needs 320 x 200"},
        RefusedFrame{"SmallerFromImageMagick", fileOf(fixtureOf("im-256x224.pcx")),
                     "256 x 224 pixels, needs 320 x 200"},
        RefusedFrame{"Empty", fileOf(cutFixture("imagemagick.pcx", 0)), "ends early: the file is empty"},
        RefusedFrame{"CutInTheHeader", fileOf(cutFixture("imagemagick.pcx", 100)),
                     "ends early, inside the 128-byte header (100 bytes)"},
        RefusedFrame{"CutInThePixels", fileOf([](const Picture&) {
                         // No two neighbouring pixels alike and all below
                         // 0xC0: one code byte per pixel.
                         Bytes pixels(conv::pixelCount);
                         // Gives 0, 1, 0, 1, ... In PCX a byte of 0xC0 or more starts a run, so
                         // these small, never repeated values each stand for themselves.
                         for (int i = 0; i < conv::pixelCount; ++i) pixels[i] = static_cast<std::uint8_t>(i % 2);
                         Bytes f = conv::makePcx(pixels, conv::greyPalette());
                         // Behind the 128-byte header 1000 code bytes are left, one pixel each,
                         // which gives the 1000 pixels in the message.
                         f.resize(128 + 1000);
                         return f;
                     }),
                     "ends early, after 1000 of the 64000 pixels"},
        RefusedFrame{"CutInThePalette", fileOf(cutFixture("imagemagick.pcx", -300)),
                     "ends early, inside the 256-colour palette (468 of its 768 bytes)"},
        RefusedFrame{"ShortPalette", fileOf([](const Picture& p) {
                         Bytes f = conv::makePcx(p.pixels, p.rgb);
                         // Three bytes are exactly one colour, so 765 of 768 are left. The marker
                         // and all pixels are intact, and only the palette's length is wrong.
                         f.resize(f.size() - 3);
                         return f;
                     }),
                     "ends early, inside the 256-colour palette (765 of its 768 bytes)"},
        RefusedFrame{"NoPaletteBehindTheImageMagickPixels", fileOf(cutFixture("imagemagick.pcx", -769)),
                     "no 256-colour palette at the end (the file ends behind the pixels)"},
        RefusedFrame{"NoMarker", fileOf([](const Picture& p) {
                         Bytes f = conv::makePcx(p.pixels, p.rgb);
                         // The palette part is the last 769 bytes: the marker and 256 * 3 = 768
                         // colour bytes. This overwrites the marker and keeps the file's length.
                         f[f.size() - 769] = 0x00;
                         return f;
                     }),
                     behindPixels + "0x00, not the marker 0x0C)"},
        RefusedFrame{"MarkerOneByteLate", fileOf([](const Picture& p) {
                         Bytes f = conv::makePcx(p.pixels, p.rgb);
                         // The marker moves one byte back but is still 769 bytes from the end, so
                         // a search from the end would find it. The expected reason shows that the
                         // byte right behind the pixels is the one that counts.
                         f.insert(f.end() - 769, 0x5A);
                         return f;
                     }),
                     behindPixels + "0x5A, not the marker 0x0C)"},
        RefusedFrame{"Folder",
                     [](const testutil::TempDir& dir, const std::string& name, const Picture&) {
                         testutil::makeDirs(dir.file(name));
                     },
                     "a folder, not a picture file"},
        RefusedFrame{"LinkToItself",
                     [](const testutil::TempDir& dir, const std::string& name, const Picture&) {
                         // The link's target is its own bare name, which is looked up in the
                         // link's folder, so opening it goes round in circles and fails with
                         // ELOOP. ASSERT works here since the lambda returns void; it leaves the
                         // lambda, not the test.
                         ASSERT_EQ(symlink(name.c_str(), dir.file(name).c_str()), 0);
                     },
                     std::string("cannot be opened: ") + std::strerror(ELOOP)},
        RefusedFrame{"Fifo",
                     [](const testutil::TempDir& dir, const std::string& name, const Picture&) {
                         // Opening a FIFO for reading normally blocks until someone opens it for
                         // writing, and here nobody does. The program has to tell what it is
                         // first; if it waited, the time limit in animconv() would end the run.
                         ASSERT_EQ(mkfifo(dir.file(name).c_str(), 0644), 0);
                     },
                     "a FIFO, not a picture file"},
        RefusedFrame{"Device",
                     [](const testutil::TempDir& dir, const std::string& name, const Picture&) {
                         // /dev/zero delivers bytes without end, so it must be refused by its kind
                         // and not by reading it to the end.
                         ASSERT_EQ(symlink("/dev/zero", dir.file(name).c_str()), 0);
                     },
                     "a device, not a picture file"},
        RefusedFrame{"OpensButCannotBeRead",
                     [](const testutil::TempDir& dir, const std::string& name, const Picture&) {
                         // The program's own memory file: reading its first
                         // byte fails.
                         ASSERT_EQ(symlink("/proc/self/mem", dir.file(name).c_str()), 0);
                     },
                     std::string("cannot be read: ") + std::strerror(EIO)},
        RefusedFrame{"NarrowerWithItsRowLength", fileOf([](const Picture& p) {
                         Bytes f = conv::makePcx(p.pixels, p.rgb);
                         // Width and row length change together, so the header agrees with itself
                         // and the picture size is what gets reported. Both are 16-bit values, low
                         // byte first: 255 is FF 00, and 256 is 00 01.
                         f[8] = 255;  // xMax: 256 columns
                         f[9] = 0;
                         f[66] = 0;   // 256 bytes per row
                         f[67] = 1;
                         return f;
                     }),
                     "256 x 200 pixels, needs 320 x 200"},
        RefusedFrame{"RowsLongerThanThePicture", fileOf([](const Picture& p) {
                         Bytes f = conv::makePcx(p.pixels, p.rgb);
                         // 322 is 0x0142, stored as 42 01. The picture still claims 320 x 200, so
                         // the row length alone has to be noticed.
                         f[66] = 322 & 0xFF;
                         f[67] = 322 >> 8;
                         return f;
                     }),
                     "322 bytes per pixel row, needs 320"},
        RefusedFrame{"LinkToAMissingFile",
                     [](const testutil::TempDir& dir, const std::string& name, const Picture&) {
                         // The name exists but its target does not. This counts as a refused frame
                         // with exit status 1, unlike a number with no file at all, which ends the
                         // animation with status 0.
                         ASSERT_EQ(symlink("gone.pcx", dir.file(name).c_str()), 0);
                     },
                     "a link to a file that does not exist"}),
    testutil::CaseName());

// A frame file that its owner may not read: the system's reason. Root may
// read anything, so this only runs for other users.
TEST(Run, UnreadableFrame) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads files without read permission";
    testutil::TempDir dir;
    writePicture(dir, "walk0001.pcx", randomPicture(26));
    writePicture(dir, "walk0002.pcx", randomPicture(27));
    // The permissions go only after the picture is written. Frame 1 stays readable, so the message
    // names the place where the animation ends.
    ASSERT_EQ(chmod(dir.file("walk0002.pcx").c_str(), 0), 0);
    const testutil::RunResult r = animconv(dir, {"walk"});
    EXPECT_EQ(r.err, std::string("animconv: walk0002.pcx: cannot be opened: ") + std::strerror(EACCES) +
                         "; the animation ends at walk0001.pcx\n");
    EXPECT_EQ(r.exitCode, 1);
}

// A folder that its owner may not write to. Root may write anywhere, so
// this only runs for other users; the folder-named outputs below stand in
// for it under root.
TEST(Run, ReadOnlyFolder) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes to read-only folders";
    testutil::TempDir dir;
    testutil::makeDirs(dir.file("frames"));
    writePicture(dir, "frames/walk0001.pcx", randomPicture(24));
    // Mode 0555 still lets the program enter the folder and read the frame, so only creating the
    // outputs fails. It has to be set after the frame is written.
    ASSERT_EQ(chmod(dir.file("frames").c_str(), 0555), 0);
    const testutil::RunResult r = animconv(dir, {"frames/walk"});
    EXPECT_EQ(r.exitCode, 1);
    const std::string messages = "Error: opening file frames/walk.SAF\nError: opening file frames/walk.SAD\n";
    // These errors go to standard output, before the first record's line; the system's reason goes
    // to standard error, as the Unwritable test checks.
    EXPECT_EQ(r.out.substr(0, messages.size()), messages);
    // The conversion goes on without its files and still prints each record.
    EXPECT_NE(r.out.find("frames/walk0001.pcx : (51723) "), std::string::npos);
}

// An output file that cannot be made (a folder of that name: no file can
// take its name) is reported; the run goes on, and then leaves neither
// file: a table or data alone is half of a pair.
class Unwritable : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(Unwritable, IsReportedAndTheRunGoesOn) {
    testutil::TempDir dir;
    const Picture p1 = randomPicture(7), p2 = randomPicture(8);
    writePicture(dir, "walk0001.pcx", p1);
    writePicture(dir, "walk0002.pcx", p2);
    std::string messages, reasons;
    // The parameter lists walk.SAF before walk.SAD, the order in which the program reports them,
    // so the texts can be put together in the same loop.
    for (const std::string& name : GetParam()) {
        testutil::makeDirs(dir.file(name));
        messages += "Error: opening file " + name + "\n";
        reasons += "animconv: " + name + ": cannot be created: " + std::strerror(EISDIR) + "\n";
    }
    const testutil::RunResult r = animconv(dir, {"walk"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, reasons) << "the system's reason";
    // ASSERT, because the next line cuts off that many characters, and substr throws when the
    // string is shorter.
    ASSERT_EQ(r.out.substr(0, messages.size()), messages);
    const std::string lines = r.out.substr(messages.size());
    EXPECT_NE(lines.find("walk0002.pcx : ("), std::string::npos);
    EXPECT_NE(lines.find(" compressed bytes\n"), std::string::npos);
    for (const char* name : {"walk.SAF", "walk.SAD"}) {
        struct stat st;
        // A name is there after the run only if this test made it as a folder. In the cases with
        // one blocked output this also proves that the other output, which could be created, has
        // been removed again.
        const bool folder = std::find(GetParam().begin(), GetParam().end(), name) != GetParam().end();
        EXPECT_EQ(stat(dir.file(name).c_str(), &st) == 0, folder) << name;
    }
    // Taking away the half-written pair must not touch the input frames.
    EXPECT_EQ(testutil::readFile(dir.file("walk0001.pcx")), conv::toString(conv::makePcx(p1.pixels, p1.rgb)));
}

INSTANTIATE_TEST_SUITE_P(Outputs, Unwritable,
                         ::testing::Values(std::vector<std::string>{"walk.SAF"},
                                           std::vector<std::string>{"walk.SAD"},
                                           std::vector<std::string>{"walk.SAF", "walk.SAD"}),
                         [](const ::testing::TestParamInfo<std::vector<std::string>>& info) {
                             std::string name;
                             // Drops "walk." from each name, which leaves SAF, SAD and SAFSAD.
                             // GoogleTest allows no dots in test names, and each name must be
                             // unique within the suite.
                             for (const std::string& f : info.param) name += f.substr(5);
                             return name;
                         });

TEST(Prompt, TypedWordIsTheBaseName) {
    testutil::TempDir dir;
    const Picture p = randomPicture(10);
    writePicture(dir, "walk0001.pcx", p);
    const testutil::RunResult withArgument = animconv(dir, {"walk"});
    // The second input has blank space and a line break before the word and more words behind it;
    // the third ends without a line break. All three must give the base "walk".
    for (const std::string input : {"walk\n", "  \n\t walking.pcx  other words\n", "walk"}) {
        const testutil::RunResult r = animconv(dir, {}, input);
        // No line break stands between the prompt and the first record, because the typed text is
        // not echoed into the program's output.
        EXPECT_EQ(r.out, "Filename> " + withArgument.out) << input;
        EXPECT_EQ(r.exitCode, 0);
    }
}

TEST(Prompt, LongWordIsTakenWhole) {
    testutil::TempDir dir;
    writePicture(dir, "walk0001.pcx", randomPicture(11));
    // More than 100000 characters, so a word buffer of fixed size would show. Only the first four
    // characters matter for the file names.
    const testutil::RunResult r = animconv(dir, {}, "walk" + std::string(100000, 'x') + ".pcx\n");
    EXPECT_EQ(r.exitCode, 0);
    // The prompt has 10 characters, the frame name 12 and " : " 3, together 25.
    EXPECT_EQ(r.out.substr(0, 25), "Filename> walk0001.pcx : ");
    EXPECT_TRUE(testutil::fileExists(dir.file("walk.SAF")));
}

TEST(Prompt, EndOfInputCreatesNothing) {
    // Input that is empty and input that is only blank space are the same: there is no word. The
    // folder is new for each, so is_empty also proves that no output was opened before the word
    // was read.
    for (const std::string input : {"", "   \n\t\n"}) {
        testutil::TempDir dir;
        const testutil::RunResult r = animconv(dir, {}, input);
        EXPECT_EQ(r.out, "Filename> ");
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }
}

// A zero byte ends the typed word, as it would end a C string: the word
// before it names the files, and no file is named by what follows it.
TEST(Prompt, ZeroByteEndsTheWord) {
    testutil::TempDir dir;
    writePicture(dir, "w0001.pcx", randomPicture(30));
    // Files named exactly like the typed words, "w" here and "src/a" below. They must keep their
    // contents, which the end of the test checks.
    testutil::writeFile(dir.file("w"), "keep me");
    testutil::makeDirs(dir.file("src"));
    testutil::writeFile(dir.file("src/a"), "keep me too");
    const testutil::RunResult withArgument = animconv(dir, {"w"});
    // Taken from the run with an argument before the loop, since each run with typed input writes
    // w.SAF again.
    const std::string table = testutil::readFile(dir.file("w.SAF"));
    // The lengths are given because a string made from a literal alone would stop at the zero
    // byte, and the test would send just the part in front of it.
    for (const std::string& input : {std::string("w\0zz\n", 5), std::string("w\0", 2), std::string(" w\0 x\n", 6)}) {
        const testutil::RunResult r = animconv(dir, {}, input);
        EXPECT_EQ(r.out, "Filename> " + withArgument.out) << testutil::hex(input);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(testutil::readFile(dir.file("w.SAF")), table);
    }
    // No frame src/a0001.pcx exists, so the status is 1, but the outputs are made in the folder
    // under the word before the zero byte.
    const testutil::RunResult r = animconv(dir, {}, std::string("src/a\0\n", 7));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(testutil::fileExists(dir.file("src/a.SAF")));
    EXPECT_EQ(testutil::readFile(dir.file("w")), "keep me");
    EXPECT_EQ(testutil::readFile(dir.file("src/a")), "keep me too");
}

TEST(Prompt, WordThatStartsWithAZeroByteIsNoName) {
    testutil::TempDir dir;
    // The word is empty although letters follow the zero byte. It must not fall through to "walk",
    // nor create files with an empty base name.
    const testutil::RunResult r = animconv(dir, {}, std::string("\0walk\n", 6));
    EXPECT_EQ(r.out, "Filename> ");
    EXPECT_EQ(r.err, "animconv: no base name was given; nothing done\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// --help, -h and --version, wherever they stand, print and create nothing.
TEST(Options, HelpAndVersionCreateNoFile) {
    // The last entry has both options: help wins, although --version comes first.
    const std::vector<std::vector<std::string>> help = {{"--help"}, {"-h"}, {"walk", "-h"}, {"walk", "preview", "--help"},
                                                        {"--version", "--help"}};
    const std::vector<std::vector<std::string>> version = {{"--version"}, {"walk", "--version"}};
    testutil::TempDir dir;
    // A frame that could be converted, so that a run which took "walk" as a job would leave files
    // behind.
    writePicture(dir, "walk0001.pcx", randomPicture(31));
    for (const auto& args : help) {
        const testutil::RunResult r = animconv(dir, args);
        // 37 is the length of the usage line with its line break; the rest of the text is only
        // searched for key words, so its wording may change.
        EXPECT_EQ(r.out.substr(0, 37), "Usage: animconv [BASENAME [preview]]\n") << args[0];
        for (const char* word : {"preview", "--help", "-h,", "--version", "Exit status", "standard error"})
            EXPECT_NE(r.out.find(word), std::string::npos) << word;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.exitCode, 0);
    }
    for (const auto& args : version) {
        const testutil::RunResult r = animconv(dir, args);
        EXPECT_EQ(r.out, "animconv 1.0\n");
        EXPECT_EQ(r.exitCode, 0);
    }
    // One look at the end covers all the runs above, since they share the folder. The order of
    // directory_iterator is not fixed, but with a single expected name it does not matter.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"walk0001.pcx"});
}

TEST(Run, FurtherArgumentsAreIgnored) {
    testutil::TempDir dir;
    writePicture(dir, "walk0001.pcx", randomPicture(12));
    const testutil::RunResult one = animconv(dir, {"walk"});
    // Runs in the same folder as the first and replaces its files. Unknown words bring one message
    // each, in the order given, but change neither the standard output nor the exit status.
    const testutil::RunResult three = animconv(dir, {"walk", "other", "words"});
    EXPECT_EQ(three.out, one.out);
    EXPECT_EQ(three.exitCode, 0);
    EXPECT_EQ(three.err, "animconv: \"other\" is not an option (preview, --help, --version) and was ignored\n"
                         "animconv: \"words\" is not an option (preview, --help, --version) and was ignored\n");
}

// A folder part of the base name is kept: frames and outputs are in it.
TEST(Run, BaseNameInAFolder) {
    testutil::TempDir dir;
    // The folder name has a dot in it, and the cut to four characters must apply only to the part
    // behind the last slash: "walking.pcx" becomes "walk" while "in.d/anims/" stays whole.
    testutil::makeDirs(dir.file("in.d/anims"));
    const Picture p1 = randomPicture(13), p2 = randomPicture(14);
    writePicture(dir, "in.d/anims/walk0001.pcx", p1);
    writePicture(dir, "in.d/anims/walk0002.pcx", p2);
    const testutil::RunResult r = animconv(dir, {"in.d/anims/walking.pcx"});
    const Played played = playBack(dir, "in.d/anims/walk", {p1.frame(), p2.frame(), p1.frame()});
    EXPECT_EQ(r.out, consoleLines({"in.d/anims/walk0001.pcx", "in.d/anims/walk0002.pcx", "in.d/anims/walk0001.pcx"}, played));
    EXPECT_EQ(r.exitCode, 0);
    // Nothing may appear in the working directory itself.
    EXPECT_FALSE(testutil::fileExists(dir.file("walk.SAF")));
}

// The same picture from netpbm and from ImageMagick: different palette
// orders, so every tile and most colours change between the two frames.
TEST(Run, FramesFromNetpbmAndImageMagick) {
    testutil::TempDir dir;
    const std::string fixtures = testutil::testsDir() + "/converter/fixtures/";
    testutil::writeFile(dir.file("pair0001.pcx"), testutil::readFile(fixtures + "netpbm.pcx"));
    testutil::writeFile(dir.file("pair0002.pcx"), testutil::readFile(fixtures + "imagemagick.pcx"));
    const conv::Pnm index = conv::readPnm(fixtures + "index.pgm");
    const conv::Pnm palette = conv::readPnm(fixtures + "palette.ppm");
    // The expected netpbm frame is built from the source picture and palette, not from the PCX
    // file, so the reader is checked as well.
    const Frame netpbm{conv::snesPalette(palette.samples), conv::tilesFromPixels(index.samples)};
    const testutil::RunResult r = animconv(dir, {"pair"});
    EXPECT_EQ(r.exitCode, 0);
    Played played;
    // playBack cannot be used: it needs each frame in advance, and the palette order of the
    // ImageMagick file is not assumed here.
    ASSERT_EQ(conv::playFiles(conv::toBytes(testutil::readFile(dir.file("pair.SAF"))),
                              conv::toBytes(testutil::readFile(dir.file("pair.SAD"))), played.frames,
                              played.compressedLengths, played.recordLengths), "");
    ASSERT_EQ(played.frames.size(), 3u);
    EXPECT_TRUE(played.frames[0] == netpbm);
    EXPECT_TRUE(played.frames[2] == netpbm);
    // Frame 2 shows every pixel in its source colour.
    const Frame& im = played.frames[1];
    const Bytes numbers = conv::pixelsFromTiles(im.tiles);
    const std::vector<std::uint16_t> colours = conv::snesPalette(palette.samples);
    for (int y = 0; y < conv::height; ++y)
        for (int x = 32; x < 288; ++x)
            ASSERT_EQ(im.palette[numbers[y * 320 + x]], colours[index.samples[y * 320 + x]]) << x << "," << y;
    EXPECT_EQ(r.out, consoleLines({"pair0001.pcx", "pair0002.pcx", "pair0001.pcx"}, played));
}

// Tile data that makes both code streams x x y, x' x' y', ...: the first
// record compresses to more than 65535 bytes, and is stored whole.
TEST(Run, CompressedRecordAbove16Bits) {
    Bytes tiles(conv::tileDataLength);
    for (int j = 0; j < conv::tileDataLength; ++j) {
        // The split into two streams goes by the position in the record, not in the tiles, so the
        // 521 bytes in front (3 + 512 + 6) have to be counted in.
        const int recordOffset = 521 + j;  // where the tile byte stands in the complete record
        // Even and odd record offsets form the two streams, and t is the place within a stream.
        const int t = recordOffset / 2;
        // For t = 0 to 5 this gives 0, 0, 1, 3, 3, 4. The first tile byte, j = 0, has offset 521,
        // so t = 260, which is 2 modulo 3, and v = 3 * 86 + 1 = 259.
        const int v = t % 3 == 2 ? 3 * (t / 3) + 1 : 3 * (t / 3);
        // The odd stream is the same pattern with some bits flipped, so the two differ. Only the
        // low eight bits are kept: 259 ^ 0x5A is 0x159, stored as 0x59.
        tiles[j] = static_cast<std::uint8_t>(recordOffset % 2 ? v ^ 0x5A : v);
    }
    const Picture p1{conv::pixelsFromTiles(tiles), conv::greyPalette()};
    const Picture p2 = randomPicture(15);
    testutil::TempDir dir;
    writePicture(dir, "walk0001.pcx", p1);
    writePicture(dir, "walk0002.pcx", p2);
    const testutil::RunResult r = animconv(dir, {"walk"});
    EXPECT_EQ(r.exitCode, 0);
    const Played played = playBack(dir, "walk", {p1.frame(), p2.frame(), p1.frame()});
    ASSERT_EQ(played.compressedLengths.size(), 3u);
    // 65535 is the largest 16-bit value, so a compressed length or offset kept in 16 bits would
    // show here or in the playback above. The closing record brings the same picture back and
    // passes the limit too.
    EXPECT_GT(played.compressedLengths[0], 65535u);
    EXPECT_GT(played.compressedLengths[2], 65535u);
    EXPECT_EQ(r.out, consoleLines({"walk0001.pcx", "walk0002.pcx", "walk0001.pcx"}, played));
}

// The bundled example: every frame rebuilt from the files.
TEST(Run, ExampleAnimation) {
    testutil::TempDir dir;
    const std::string example = testutil::repoDir() + "/examples/anim/";
    std::vector<Frame> expected;
    std::vector<std::string> names;
    // Copies the frames in order until the first number without a file, the same rule by which the
    // program ends an animation.
    for (int n = 1;; ++n) {
        const std::string name = testutil::frameName("walk", n);
        if (!testutil::fileExists(example + name)) break;
        testutil::writeFile(dir.file(name), testutil::readFile(example + name));
        std::uint8_t readOk = 0;
        // The expected pictures come from the PcxFile class, which reports success through its
        // second argument. The test therefore checks the way from picture to files and back, not
        // the reading of PCX.
        PcxFile frame(example + name, readOk);
        ASSERT_EQ(readOk, 1) << name;
        expected.push_back(PcxFileProbe::contents(frame));
        names.push_back(name);
    }
    // Also keeps the test from passing with nothing when the example folder is not found, and
    // makes front() below valid.
    ASSERT_GE(expected.size(), 12u);
    expected.push_back(expected.front());
    names.push_back(names.front());
    const testutil::RunResult r = animconv(dir, {"walk"});
    EXPECT_EQ(r.exitCode, 0);
    const Played played = playBack(dir, "walk", expected);
    EXPECT_EQ(r.out, consoleLines(names, played));
    // It animates: no two neighbouring frames are alike.
    for (std::size_t i = 1; i < expected.size() - 1; ++i) EXPECT_FALSE(expected[i] == expected[i - 1]) << i;
}

}  // namespace
