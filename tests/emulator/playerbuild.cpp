/*
 * Builds the example player ROM in a folder by running the external tools, then supplies what is
 * needed to check it: decoders for the animation files, a watched emulator run and picture
 * comparison. The usual path goes from buildPlayer to runWatching, which fills a folder that
 * readSnapshots loads and countDifferences compares with a picture from readPcxPicture. Steps that
 * run a program return an empty string on success and otherwise a message with the program's
 * output, while the decoders return a bool. No state is kept between calls, so everything passes
 * through the arguments and the files in the given folders.
 */
#include "playerbuild.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "testutil.h"

namespace emu {

const char* snesrunPath() { return SNESRUN_PATH; }
const char* corePath() { return SNES_CORE_PATH; }
const char* accuracyCorePath() { return SNES_ACCURACY_CORE_PATH; }
const char* mednafenPath() { return MEDNAFEN_PATH; }

namespace {

std::vector<uint8_t> bytesOf(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Joins both output streams to the message, since a tool may explain its failure on either one.
std::string describe(const std::string& what, const testutil::RunResult& r) {
    return what + " failed with status " + std::to_string(r.exitCode) + "\n" + r.out + r.err;
}

}  // namespace

// Takes three words per line, so "start equ $8000" stores 0x8000 under "start". A blank line fails
// the parse like any other malformed one. The map is not cleared first: a repeated name takes the
// last value, and labels read before a bad line stay in it.
bool parseLabels(const std::string& text, Labels& labels) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string name, equ, value;
        if (!(words >> name >> equ >> value) || equ != "equ" || value.size() < 2 || value[0] != '$')
            return false;
        labels[name] = static_cast<long>(std::stoul(value.substr(1), nullptr, 16));
    }
    return true;
}

std::string buildPlayer(const std::vector<std::string>& framePaths, const std::string& base,
                        const std::string& folder, PlayerRom& rom) {
    namespace fs = std::filesystem;
    // Starting from an empty PlayerRom means a build that fails early cannot leave bytes or labels
    // of a previous ROM behind.
    rom = PlayerRom();
    rom.folder = folder;
    // The folder must already exist. Overwriting lets the same folder be used for another build.
    // Failures of the copies and renames here arrive as filesystem exceptions, not as a returned
    // message.
    for (const auto& entry : fs::directory_iterator(testutil::repoDir() + "/examples/player"))
        fs::copy_file(entry.path(), folder + "/" + entry.path().filename().string(),
                      fs::copy_options::overwrite_existing);
    for (const std::string& frame : framePaths)
        fs::copy_file(frame, folder + "/" + fs::path(frame).filename().string(),
                      fs::copy_options::overwrite_existing);

    // The tools run with `folder` as their working directory, which is why their arguments are
    // bare names.
    testutil::RunResult r = testutil::run(testutil::animconvPath(), {base}, folder);
    if (r.exitCode != 0) return describe("animconv " + base, r);
    fs::rename(folder + "/" + base + ".SAF", folder + "/anim.SAF");
    fs::rename(folder + "/" + base + ".SAD", folder + "/anim.SAD");
    r = testutil::run(testutil::quelmPath(), {"player.asm", "labels", "sfc"}, folder);
    if (r.exitCode != 0) return describe("quelm player.asm labels sfc", r);

    rom.image = folder + "/player.sfc";
    rom.sfc = bytesOf(testutil::readFile(rom.image));
    rom.saf = bytesOf(testutil::readFile(folder + "/anim.SAF"));
    rom.sad = bytesOf(testutil::readFile(folder + "/anim.SAD"));
    if (!parseLabels(testutil::readFile(folder + "/player.lab"), rom.labels))
        return "player.lab is not a labels file";
    return "";
}

// Each entry is six bytes, low byte first: 00 80 01 00 10 00 gives position 0x18000 and length 16.
// Six FF bytes end the table and must be the last bytes of the file. Since `at` grows only after
// six bytes were found, the subtraction in the loop condition cannot wrap.
bool readFrameTable(const std::vector<uint8_t>& saf, std::vector<TableEntry>& entries) {
    entries.clear();
    for (size_t at = 0; saf.size() - at >= 6; at += 6) {
        // The top byte is widened before its shift, because a value of 0x80 or more would
        // otherwise move into the sign bit of an int.
        uint32_t position = saf[at] | saf[at + 1] << 8 | saf[at + 2] << 16 | uint32_t(saf[at + 3]) << 24;
        uint16_t length = static_cast<uint16_t>(saf[at + 4] | saf[at + 5] << 8);
        if (position == 0xFFFFFFFFu && length == 0xFFFF) return at + 6 == saf.size();
        entries.push_back({position, length});
    }
    return false;
}

// The record is packed as two streams, first the bytes at even places, then those at odd places.
// For length 5 the bytes 02 07 81 01 02 mean three times 07 and then the literals 01 02, giving 07
// 01 07 02 07 from two codes. On failure the record may be partly filled, and `packedEnd` and
// `codes` are left untouched.
bool unpackRecord(const std::vector<uint8_t>& sad, uint32_t offset, uint16_t length,
                  std::vector<uint8_t>& record, uint32_t* packedEnd, unsigned* codes) {
    record.assign(length, 0);
    unsigned codeCount = 0;
    size_t at = offset;
    for (unsigned stream = 0; stream < 2; ++stream) {
        // The even stream gets the extra byte of an odd length: 5 splits into 3 and 2.
        size_t count = stream == 0 ? (length + 1u) / 2 : length / 2u;
        size_t done = 0;
        while (done < count) {
            if (at >= sad.size()) return false;
            unsigned code = sad[at++];
            ++codeCount;
            size_t n = (code & 0x7F) + 1u;
            // A run may not cross from one stream into the other, and this check also keeps the
            // writes below inside the record.
            if (n > count - done) return false;
            if (code < 0x80) {
                if (at >= sad.size()) return false;
                uint8_t value = sad[at++];
                for (size_t k = 0; k < n; ++k) record[stream + 2 * (done + k)] = value;
            } else {
                if (n > sad.size() - at) return false;
                for (size_t k = 0; k < n; ++k) record[stream + 2 * (done + k)] = sad[at + k];
                at += n;
            }
            done += n;
        }
    }
    if (packedEnd) *packedEnd = static_cast<uint32_t>(at);
    if (codes) *codes = codeCount;
    return true;
}

// The shortest well-formed record is FF FF FF FF, two empty sections. `at` never passes the end of
// the record, so the size subtractions cannot wrap. Entries already visited are not taken back
// when a later one proves bad.
bool walkRecord(const std::vector<uint8_t>& record, const std::function<void(const RecordPart&)>& visit) {
    constexpr unsigned sectionEnd = 0xFFFF, breakMarker = 0xFFFE;
    constexpr unsigned maxColourBytes = 512;    // the whole palette: 256 colours of 2 bytes
    constexpr unsigned tileAreaBytes = 51200;   // the tile bytes of a frame: no entry reaches past them
    size_t at = 0;
    auto word = [&](size_t p) { return unsigned(record[p]) | unsigned(record[p + 1]) << 8; };
    // Colour entries: a byte count, a first colour, the bytes.
    for (;;) {
        if (record.size() - at < 2) return false;
        unsigned w = word(at);
        if (w == sectionEnd) {
            at += 2;
            break;
        }
        // The header is three bytes, the count and the first colour, so an entry of 2 colour bytes
        // takes 5. The end marker has to be tested earlier, as its value would fail the limit
        // here.
        if (w == 0 || w > maxColourBytes || w % 2 || record.size() - at < 3 + size_t(w)) return false;
        visit({RecordPart::colourEntry, w});
        at += 3 + w;
    }
    // Tile entries: a place in words, a byte count, the bytes; break markers between.
    for (;;) {
        if (record.size() - at < 2) return false;
        unsigned w = word(at);
        if (w == sectionEnd) {
            at += 2;
            break;
        }
        if (w == breakMarker) {
            visit({RecordPart::breakMarker, 0});
            at += 2;
            continue;
        }
        if (record.size() - at < 4) return false;
        unsigned n = word(at + 2);
        // The place counts words, so it is doubled: place 25599 with 2 bytes ends exactly at 51200
        // and passes, with 3 bytes it fails. Both markers lie far beyond this limit as places, so
        // they cannot be mistaken for a valid entry.
        if (record.size() - at - 4 < n || size_t(w) * 2 + n > tileAreaBytes) return false;
        visit({RecordPart::tileEntry, n});
        at += 4 + n;
    }
    return at == record.size();
}

// When `wellFormed` is false, the counts cover just the entries in front of the damage.
RecordShape shapeOf(const std::vector<uint8_t>& record) {
    RecordShape shape;
    shape.wellFormed = walkRecord(record, [&](const RecordPart& part) {
        switch (part.kind) {
        case RecordPart::colourEntry: ++shape.colourEntries; break;
        case RecordPart::breakMarker: ++shape.breakMarkers; break;
        case RecordPart::tileEntry:
            ++shape.tileEntries;
            shape.tileBytes += part.bytes;
            break;
        }
    });
    return shape;
}

std::string readPcxPicture(const std::string& path, Picture& picture) {
    testutil::RunResult r = testutil::run("convert", {path, "-depth", "8", "ppm:-"}, "");
    if (r.exitCode != 0) return describe("convert " + path, r);
    if (!parsePpm(r.out, picture)) return "convert gave no PPM for " + path;
    if (picture.width != 320 || picture.height != 200)
        return path + " is " + std::to_string(picture.width) + " x " + std::to_string(picture.height);
    return "";
}

// Keeps the colour numbers themselves, which an RGB picture loses when two palette entries share a
// colour. The script writes 768 palette bytes, padded with zeros if the palette is shorter,
// followed by 64000 pixel bytes.
std::string readPcxIndexed(const std::string& path, std::vector<uint8_t>& indexes,
                           std::vector<uint8_t>& paletteRgb) {
    const char* script =
        "import sys\n"
        "from PIL import Image\n"
        "im = Image.open(sys.argv[1])\n"
        "if im.mode != 'P' or im.size != (320, 200): sys.exit('not 320 x 200 with a palette')\n"
        "palette = bytes(im.getpalette()[:768])\n"
        "sys.stdout.buffer.write(palette + bytes(768 - len(palette)) + im.tobytes())\n";
    // Debian's python3, for which tests/run.sh installs Pillow (python3-pil),
    // before any other python3 on the PATH.
    std::string python = testutil::fileExists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    testutil::RunResult r = testutil::run(python, {"-c", script, path}, "");
    if (r.exitCode != 0) return describe("Pillow on " + path, r);
    // The exact size must be settled before the output is split at byte 768.
    if (r.out.size() != 768 + 320 * 200) return "Pillow gave " + std::to_string(r.out.size()) + " bytes for " + path;
    paletteRgb.assign(r.out.begin(), r.out.begin() + 768);
    indexes.assign(r.out.begin() + 768, r.out.end());
    return "";
}

std::string runWatching(const std::string& image, unsigned long frames, long watchAddress,
                        const std::string& folder) {
    if (corePath()[0] == '\0')
        return "the build found no SNES core: run sh tests/emulator/fetch-core.sh BUILD/snes-core "
               "as root, then configure again";
    char address[16];
    std::snprintf(address, sizeof address, "0x%lx", watchAddress);
    testutil::RunResult r = testutil::run(
        snesrunPath(),
        {"--core", corePath(), "--rom", image, "--frames", std::to_string(frames), "--watch", address,
         "--snapshots", folder, "--quiet"},
        "");
    if (r.exitCode != 0) return describe("snesrun", r);
    return "";
}

// Each picture is paired with the memory dump of the same stem, so 120.ppm goes with 120.wram and
// becomes frame 120. A .ppm whose name does not start with a number makes stoul throw.
std::vector<Snapshot> readSnapshots(const std::string& folder) {
    namespace fs = std::filesystem;
    std::vector<Snapshot> snapshots;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() != ".ppm") continue;
        Snapshot s;
        s.frame = std::stoul(entry.path().stem().string());
        parsePpm(testutil::readFile(entry.path().string()), s.picture);
        fs::path wram = entry.path();
        wram.replace_extension(".wram");
        s.wram = testutil::readFile(wram.string());
        snapshots.push_back(std::move(s));
    }
    // Directory order is unspecified, so the snapshots are sorted by number; as text, 100 would
    // come before 20.
    std::sort(snapshots.begin(), snapshots.end(),
              [](const Snapshot& a, const Snapshot& b) { return a.frame < b.frame; });
    return snapshots;
}

unsigned countDifferences(const Picture& screen, const Picture& pcx, std::string& firstDifference) {
    unsigned differences = 0;
    for (unsigned y = 0; y < 200; ++y) {
        for (unsigned x = 0; x < 256; ++x) {
            const uint8_t* s = screen.pixel(x, y);
            // The 64 columns the screen cannot show are split evenly, 32 on each side.
            const uint8_t* p = pcx.pixel(x + 32, y);
            bool same = true;
            // Dropping the low three bits makes 0x48 and 0x4F equal (both 9), while 0x50 (10)
            // differs.
            for (int c = 0; c < 3; ++c) same = same && (s[c] >> 3) == (p[c] >> 3);
            if (same) continue;
            if (differences++ == 0) {
                char text[160];
                std::snprintf(text, sizeof text,
                              "screen (%u, %u) is %u %u %u, the frame's pixel (%u, %u) %u %u %u", x, y,
                              s[0], s[1], s[2], x + 32, y, p[0], p[1], p[2]);
                firstDifference = text;
            }
        }
    }
    return differences;
}

// ppmtopcx receives RGB and finds each pixel's number again by looking its colour up in the given
// palette, so two equal colours would make the numbers ambiguous. `paletteRgb` must hold 768 bytes
// and `indexes` 64000. The scratch files have fixed names, so calls running at the same time need
// separate folders.
std::string writePcx(const std::string& path, const std::vector<uint8_t>& indexes,
                     const std::vector<uint8_t>& paletteRgb, const std::string& scratchFolder) {
    Picture palette{256, 1, paletteRgb};
    Picture frame{320, 200, {}};
    frame.rgb.reserve(320 * 200 * 3);
    for (uint8_t i : indexes)
        frame.rgb.insert(frame.rgb.end(), paletteRgb.begin() + i * 3, paletteRgb.begin() + i * 3 + 3);
    std::string palettePath = scratchFolder + "/palette.ppm";
    std::string framePath = scratchFolder + "/frame.ppm";
    if (!writePpm(palettePath, palette) || !writePpm(framePath, frame)) return "cannot write PPMs";
    testutil::RunResult r = testutil::run("ppmtopcx", {"-8bit", "-palette=" + palettePath, framePath}, "");
    if (r.exitCode != 0) return describe("ppmtopcx", r);
    testutil::writeFile(path, r.out);
    return "";
}

std::vector<std::string> exampleFrames() { return testutil::exampleFramePaths(); }

std::vector<uint8_t> distinctPalette(unsigned shift) {
    std::vector<uint8_t> rgb;
    for (unsigned i = 0; i < 256; ++i) {
        unsigned c = (i + shift) & 0xFF;
        // Splits the number into 3 bits of red, 3 of green and 2 of blue, so no two entries match.
        // The added 1, 2 and 3 keep every channel above zero, and the largest value, 30, still
        // fits 5 bits.
        unsigned r5 = (c & 7) * 4 + 1, g5 = ((c >> 3) & 7) * 4 + 2, b5 = (c >> 6) * 8 + 3;
        // Widens 5 bits to 8 by repeating the top bits: 5 becomes 41, and 41 >> 3 gives 5 again,
        // as countDifferences needs.
        for (unsigned v : {r5, g5, b5}) rgb.push_back(static_cast<uint8_t>(v << 3 | v >> 2));
    }
    return rgb;
}

}  // namespace emu
