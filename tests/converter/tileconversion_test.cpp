// The ways of turning pixels into tile data, each run on this processor
// where it can be, against the tile layout written from the format.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.h"
#include "tileconversion.h"

using conv::Bytes;

namespace {

const char* methodName(TileConversion::Method method) {
    switch (method) {
    case TileConversion::plain: return "plain";
    case TileConversion::sse2: return "sse2";
    case TileConversion::gfni: return "gfni";
    }
    return "?";
}

// Pictures whose bits catch a plane or a row put in the wrong place: every
// value in every place, single bits, rows and columns that differ.
std::vector<std::pair<std::string, Bytes>> pictures() {
    std::vector<std::pair<std::string, Bytes>> all;
    for (int seed = 1; seed <= 4; ++seed) {
        conv::Random random(seed);
        Bytes pixels(conv::pixelCount);
        for (std::uint8_t& p : pixels) p = random.byte();
        all.push_back({"random " + std::to_string(seed), pixels});
    }
    Bytes counting(conv::pixelCount);
    for (int i = 0; i < conv::pixelCount; ++i) counting[i] = static_cast<std::uint8_t>(i + i / 320 * 7);
    all.push_back({"counting", counting});
    for (int bit = 0; bit < 8; ++bit) {
        Bytes lone(conv::pixelCount, 0);
        for (int i = bit; i < conv::pixelCount; i += 9) lone[i] = static_cast<std::uint8_t>(1 << bit);
        all.push_back({"bit " + std::to_string(bit) + " alone", lone});
    }
    all.push_back({"all set", Bytes(conv::pixelCount, 0xFF)});
    return all;
}

TEST(TileConversion, EveryWayGivesTheLayoutsBytes) {
    int waysRun = 0;
    for (TileConversion::Method method : TileConversion::methods) {
        if (!TileConversion::available(method)) continue;
        ++waysRun;
        for (const auto& picture : pictures()) {
            const Bytes expected = conv::tilesFromPixels(picture.second);
            // Into another thread's buffer too (streamed past the cache),
            // aligned and not.
            for (bool forAnotherThread : {false, true})
                for (std::size_t offset : {0u, 16u, 1u}) {
                    Bytes tiles(conv::tileDataLength + offset, 0xA5);
                    TileConversion::convert(method, picture.second.data(), tiles.data() + offset, forAnotherThread);
                    EXPECT_TRUE(Bytes(tiles.begin() + offset, tiles.end()) == expected)
                        << methodName(method) << ", " << picture.first << (forAnotherThread ? ", streamed" : "")
                        << ", offset " << offset;
                    for (std::size_t i = 0; i < offset; ++i) ASSERT_EQ(tiles[i], 0xA5) << "written in front";
                }
        }
    }
#if defined(__SSE2__)
    // The SSE2 way is there in every build that has SSE2, the way the
    // processor runs when it has no Galois field instructions.
    EXPECT_TRUE(TileConversion::available(TileConversion::sse2));
    EXPECT_GE(waysRun, 2);
#else
    EXPECT_GE(waysRun, 1);
#endif
    RecordProperty("fastest", methodName(TileConversion::fastest()));
}

}  // namespace
