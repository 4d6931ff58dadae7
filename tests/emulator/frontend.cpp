// snesrun: a headless libretro frontend for the emulator tests.
//
// Loads a SNES core (a libretro shared library) from the path given with
// --core, loads a ROM image without copier header, runs exactly N video
// frames with no display, no sound and no input, and writes the last picture
// (PPM and/or PNG) and the 128 KB of work RAM. With --watch it also writes a
// snapshot (picture and work RAM) at the end of every video frame in which a
// 16-bit word of work RAM has changed, so that a test can see each state of
// a program exactly once. With --video it writes the picture of every video
// frame, one binary PPM after the other, to FILE (a file, or a pipe such as
// /dev/fd/3 that a test reads while the core runs).
//
//   snesrun --core CORE.so --rom IMAGE.sfc --frames N
//           [--ppm PICTURE.ppm] [--png PICTURE.png] [--wram WRAM.bin]
//           [--watch ADDRESS --snapshots FOLDER] [--video FILE]
//
// ADDRESS is an offset into work RAM (0 to 0x1FFFE), in decimal or with a
// leading 0x or $ in hexadecimal. Snapshots are named FOLDER/NNNNNN.ppm and
// FOLDER/NNNNNN.wram after the number of the video frame (counted from 1).
//
// Exit status 0 on success, 1 on a usage error, 2 when the core or the image
// cannot be loaded, 3 when an output file cannot be written.

#include <libretro.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "picture.h"

namespace {

// The entry points of the core that the frontend calls.
struct Core {
    void* handle = nullptr;
    void (*setEnvironment)(retro_environment_t) = nullptr;
    void (*setVideoRefresh)(retro_video_refresh_t) = nullptr;
    void (*setAudioSample)(retro_audio_sample_t) = nullptr;
    void (*setAudioSampleBatch)(retro_audio_sample_batch_t) = nullptr;
    void (*setInputPoll)(retro_input_poll_t) = nullptr;
    void (*setInputState)(retro_input_state_t) = nullptr;
    void (*init)() = nullptr;
    void (*deinit)() = nullptr;
    unsigned (*apiVersion)() = nullptr;
    void (*getSystemInfo)(retro_system_info*) = nullptr;
    void (*getSystemAvInfo)(retro_system_av_info*) = nullptr;
    bool (*loadGame)(const retro_game_info*) = nullptr;
    void (*unloadGame)() = nullptr;
    void (*run)() = nullptr;
    void* (*getMemoryData)(unsigned) = nullptr;
    size_t (*getMemorySize)(unsigned) = nullptr;
};

// What the callbacks see: the pixel format the core asked for and the last
// picture it delivered, already in 8-bit RGB.
retro_pixel_format pixelFormat = RETRO_PIXEL_FORMAT_0RGB1555;
emu::Picture lastPicture;
bool quiet = false;

void logToStderr(enum retro_log_level level, const char* format, ...) {
    if (quiet && level < RETRO_LOG_WARN) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

bool environment(unsigned cmd, void* data) {
    switch (cmd) {
    case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT: {
        retro_pixel_format format = *static_cast<const retro_pixel_format*>(data);
        if (format != RETRO_PIXEL_FORMAT_0RGB1555 && format != RETRO_PIXEL_FORMAT_XRGB8888 &&
            format != RETRO_PIXEL_FORMAT_RGB565)
            return false;
        pixelFormat = format;
        return true;
    }
    case RETRO_ENVIRONMENT_GET_CAN_DUPE:
        *static_cast<bool*>(data) = true;
        return true;
    case RETRO_ENVIRONMENT_GET_LOG_INTERFACE:
        static_cast<retro_log_callback*>(data)->log = logToStderr;
        return true;
    default:
        // No system folder, no save folder, no core options: the core runs
        // with its defaults.
        return false;
    }
}

// Expands a colour channel of `bits` bits to 8 bits, repeating its top bits
// in the low ones (so 31 of 5 bits becomes 255 and the top 5 bits survive).
uint8_t expand(unsigned value, unsigned bits) {
    unsigned v = value << (8 - bits);
    return static_cast<uint8_t>(v | (v >> bits));
}

void videoRefresh(const void* data, unsigned width, unsigned height, size_t pitch) {
    if (!data) return;  // a duplicate of the previous picture
    lastPicture.width = width;
    lastPicture.height = height;
    lastPicture.rgb.resize(size_t(width) * height * 3);
    const uint8_t* rows = static_cast<const uint8_t*>(data);
    for (unsigned y = 0; y < height; ++y) {
        const uint8_t* row = rows + y * pitch;
        uint8_t* out = &lastPicture.rgb[size_t(y) * width * 3];
        for (unsigned x = 0; x < width; ++x, out += 3) {
            if (pixelFormat == RETRO_PIXEL_FORMAT_XRGB8888) {
                uint32_t p;
                std::memcpy(&p, row + x * 4, 4);
                out[0] = static_cast<uint8_t>(p >> 16);
                out[1] = static_cast<uint8_t>(p >> 8);
                out[2] = static_cast<uint8_t>(p);
            } else {
                uint16_t p;
                std::memcpy(&p, row + x * 2, 2);
                if (pixelFormat == RETRO_PIXEL_FORMAT_RGB565) {
                    out[0] = expand(p >> 11, 5);
                    out[1] = expand((p >> 5) & 0x3F, 6);
                    out[2] = expand(p & 0x1F, 5);
                } else {
                    out[0] = expand((p >> 10) & 0x1F, 5);
                    out[1] = expand((p >> 5) & 0x1F, 5);
                    out[2] = expand(p & 0x1F, 5);
                }
            }
        }
    }
}

void audioSample(int16_t, int16_t) {}
size_t audioSampleBatch(const int16_t*, size_t frames) { return frames; }
void inputPoll() {}
int16_t inputState(unsigned, unsigned, unsigned, unsigned) { return 0; }

template <typename F>
bool bind(Core& core, F& function, const char* name) {
    function = reinterpret_cast<F>(dlsym(core.handle, name));
    if (!function) std::fprintf(stderr, "snesrun: the core has no %s\n", name);
    return function != nullptr;
}

bool loadCore(Core& core, const std::string& path) {
    // The path comes from the test setup; still, load only an existing
    // regular file named by an absolute path, never a name that the dynamic
    // loader would look up in its search path.
    struct stat st;
    if (path.empty() || path[0] != '/' || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "snesrun: no core at %s (an absolute path to the file is needed)\n",
                     path.c_str());
        return false;
    }
    core.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!core.handle) {
        std::fprintf(stderr, "snesrun: cannot load %s: %s\n", path.c_str(), dlerror());
        return false;
    }
    return bind(core, core.setEnvironment, "retro_set_environment") &&
           bind(core, core.setVideoRefresh, "retro_set_video_refresh") &&
           bind(core, core.setAudioSample, "retro_set_audio_sample") &&
           bind(core, core.setAudioSampleBatch, "retro_set_audio_sample_batch") &&
           bind(core, core.setInputPoll, "retro_set_input_poll") &&
           bind(core, core.setInputState, "retro_set_input_state") &&
           bind(core, core.init, "retro_init") && bind(core, core.deinit, "retro_deinit") &&
           bind(core, core.apiVersion, "retro_api_version") &&
           bind(core, core.getSystemInfo, "retro_get_system_info") &&
           bind(core, core.getSystemAvInfo, "retro_get_system_av_info") &&
           bind(core, core.loadGame, "retro_load_game") &&
           bind(core, core.unloadGame, "retro_unload_game") && bind(core, core.run, "retro_run") &&
           bind(core, core.getMemoryData, "retro_get_memory_data") &&
           bind(core, core.getMemorySize, "retro_get_memory_size");
}

bool readWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    bytes.assign(text.begin(), text.end());
    return true;
}

bool writeWholeFile(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}

// Parses an unsigned number in decimal, or in hexadecimal after "0x" or "$".
bool parseNumber(const std::string& text, unsigned long& value) {
    if (text.empty()) return false;
    int base = 10;
    size_t start = 0;
    if (text[0] == '$') { base = 16; start = 1; }
    else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) { base = 16; start = 2; }
    if (start >= text.size()) return false;
    char* end = nullptr;
    value = std::strtoul(text.c_str() + start, &end, base);
    return *end == '\0' && text[start] != '-' && text[start] != '+';
}

// Appends the picture as a binary PPM to `out`. False when it cannot be written.
bool appendPpm(std::FILE* out, const emu::Picture& picture) {
    return std::fprintf(out, "P6\n%u %u\n255\n", picture.width, picture.height) > 0 &&
           std::fwrite(picture.rgb.data(), 1, picture.rgb.size(), out) == picture.rgb.size();
}

int usage() {
    std::fprintf(stderr,
                 "usage: snesrun --core CORE.so --rom IMAGE.sfc --frames N\n"
                 "               [--ppm PICTURE.ppm] [--png PICTURE.png] [--wram WRAM.bin]\n"
                 "               [--watch ADDRESS --snapshots FOLDER] [--video FILE] [--quiet]\n");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string corePath, romPath, ppmPath, pngPath, wramPath, snapshotFolder, videoPath;
    unsigned long frames = 0, watchAddress = 0;
    bool haveFrames = false, watching = false;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        if (option == "--quiet") { quiet = true; continue; }
        if (i + 1 >= argc) return usage();
        std::string value = argv[++i];
        if (option == "--core") corePath = value;
        else if (option == "--rom") romPath = value;
        else if (option == "--ppm") ppmPath = value;
        else if (option == "--png") pngPath = value;
        else if (option == "--wram") wramPath = value;
        else if (option == "--snapshots") snapshotFolder = value;
        else if (option == "--video") videoPath = value;
        else if (option == "--frames") {
            if (!parseNumber(value, frames) || frames == 0 || frames > 10000000) return usage();
            haveFrames = true;
        } else if (option == "--watch") {
            if (!parseNumber(value, watchAddress) || watchAddress > 0x1FFFE) return usage();
            watching = true;
        } else return usage();
    }
    if (corePath.empty() || romPath.empty() || !haveFrames) return usage();
    if (watching != !snapshotFolder.empty()) return usage();

    std::vector<uint8_t> rom;
    if (!readWholeFile(romPath, rom) || rom.empty()) {
        std::fprintf(stderr, "snesrun: cannot read %s\n", romPath.c_str());
        return 2;
    }

    Core core;
    if (!loadCore(core, corePath)) return 2;
    if (core.apiVersion() != RETRO_API_VERSION) {
        std::fprintf(stderr, "snesrun: the core has API version %u, not %u\n", core.apiVersion(),
                     RETRO_API_VERSION);
        return 2;
    }
    core.setEnvironment(environment);
    core.init();
    core.setVideoRefresh(videoRefresh);
    core.setAudioSample(audioSample);
    core.setAudioSampleBatch(audioSampleBatch);
    core.setInputPoll(inputPoll);
    core.setInputState(inputState);

    retro_game_info game{};
    game.path = romPath.c_str();
    game.data = rom.data();
    game.size = rom.size();
    if (!core.loadGame(&game)) {
        std::fprintf(stderr, "snesrun: the core refuses %s\n", romPath.c_str());
        core.deinit();
        return 2;
    }
    // Cores choose their pixel format as late as here.
    retro_system_av_info avInfo{};
    core.getSystemAvInfo(&avInfo);

    const uint8_t* wram = static_cast<const uint8_t*>(core.getMemoryData(RETRO_MEMORY_SYSTEM_RAM));
    size_t wramSize = core.getMemorySize(RETRO_MEMORY_SYSTEM_RAM);
    if (!wram || wramSize < 0x20000) {
        std::fprintf(stderr, "snesrun: the core offers no 128 KB work RAM\n");
        core.unloadGame();
        core.deinit();
        return 2;
    }

    std::FILE* video = nullptr;
    if (!videoPath.empty() && !(video = std::fopen(videoPath.c_str(), "wb"))) {
        std::fprintf(stderr, "snesrun: cannot write %s\n", videoPath.c_str());
        core.unloadGame();
        core.deinit();
        return 3;
    }

    int status = 0;
    auto watchedWord = [&]() { return unsigned(wram[watchAddress]) | unsigned(wram[watchAddress + 1]) << 8; };
    unsigned lastWatched = watching ? watchedWord() : 0;
    for (unsigned long frame = 1; frame <= frames && status == 0; ++frame) {
        core.run();
        if (video && (lastPicture.empty() || !appendPpm(video, lastPicture))) {
            std::fprintf(stderr, "snesrun: cannot write the picture of video frame %lu to %s\n", frame,
                         videoPath.c_str());
            status = 3;
        }
        if (!watching) continue;
        unsigned word = watchedWord();
        if (word == lastWatched) continue;
        lastWatched = word;
        char name[32];
        std::snprintf(name, sizeof name, "/%06lu", frame);
        std::string base = snapshotFolder + name;
        if (!emu::writePpm(base + ".ppm", lastPicture) || !writeWholeFile(base + ".wram", wram, 0x20000)) {
            std::fprintf(stderr, "snesrun: cannot write the snapshot %s\n", base.c_str());
            status = 3;
        }
    }

    if (video && std::fclose(video) != 0 && status == 0) {
        std::fprintf(stderr, "snesrun: cannot write %s\n", videoPath.c_str());
        status = 3;
    }
    if (status == 0 && (!ppmPath.empty() || !pngPath.empty()) && lastPicture.empty()) {
        std::fprintf(stderr, "snesrun: the core delivered no picture\n");
        status = 3;
    }
    if (status == 0 && !ppmPath.empty() && !emu::writePpm(ppmPath, lastPicture)) {
        std::fprintf(stderr, "snesrun: cannot write %s\n", ppmPath.c_str());
        status = 3;
    }
    if (status == 0 && !pngPath.empty() && !emu::writePng(pngPath, lastPicture)) {
        std::fprintf(stderr, "snesrun: cannot write %s\n", pngPath.c_str());
        status = 3;
    }
    if (status == 0 && !wramPath.empty() && !writeWholeFile(wramPath, wram, 0x20000)) {
        std::fprintf(stderr, "snesrun: cannot write %s\n", wramPath.c_str());
        status = 3;
    }

    core.unloadGame();
    core.deinit();
    // The core is not unloaded: some cores leave threads or atexit handlers
    // behind that would then point into unmapped code.
    return status;
}
