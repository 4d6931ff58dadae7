// Frame file names and the prefix that names the output files.
#include <gtest/gtest.h>

#include <cctype>
#include <map>

#include "filename.h"

namespace {

// Checks how a base name turns into numbered frame names and an output prefix. Each table row is
// put through both getNextFilename and the static prefixOf, which must make the same cut: at most
// four characters of the last path part, ending at its first dot. Two more tests take one object
// far up the count and try a very long name.
struct NameCase {
    const char* baseName;
    const char* firstFrame;
    const char* prefix;  // of the output files
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << '"' << c.baseName << '"'; }

// The test's name after the base name: letters and digits as they are,
// any other character "_" ("walk.pcx": walk_pcx), and Empty for "".
std::string baseNameCase(const ::testing::TestParamInfo<NameCase>& info) {
    std::string name = info.param.baseName;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name.empty() ? "Empty" : name;
}

class FrameNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(FrameNames, FirstFrameAndPrefix) {
    Filename f(GetParam().baseName);
    std::string name;
    f.getNextFilename(name);
    EXPECT_EQ(name, GetParam().firstFrame);
    EXPECT_EQ(Filename::prefixOf(GetParam().baseName), GetParam().prefix);
}

INSTANTIATE_TEST_SUITE_P(
    BaseNames, FrameNames,
    ::testing::Values(NameCase{"walk", "walk0001.pcx", "walk"},
                      NameCase{"walk.pcx", "walk0001.pcx", "walk"},
                      NameCase{"walking", "walk0001.pcx", "walk"},
                      NameCase{"frames.pcx", "fram0001.pcx", "fram"},
                      NameCase{"ab", "ab0001.pcx", "ab"},
                      NameCase{"a.b.c", "a0001.pcx", "a"},
                      NameCase{".walk", "0001.pcx", ""},
                      NameCase{"", "0001.pcx", ""},
                      NameCase{"WALK.PCX", "WALK0001.pcx", "WALK"},
                      // A directory part is kept whole, dots and all.
                      NameCase{"x/walk", "x/walk0001.pcx", "x/walk"},
                      NameCase{"anims/walking.pcx", "anims/walk0001.pcx", "anims/walk"},
                      NameCase{"in.d/sprite.pcx", "in.d/spri0001.pcx", "in.d/spri"},
                      NameCase{"long.folder.name/ab.c", "long.folder.name/ab0001.pcx",
                               "long.folder.name/ab"},
                      NameCase{"a/b.c/walking", "a/b.c/walk0001.pcx", "a/b.c/walk"},
                      NameCase{"dir\\walking", "dir\\walk0001.pcx", "dir\\walk"},
                      NameCase{"anims/.walk", "anims/0001.pcx", "anims/"},
                      NameCase{"anims/", "anims/0001.pcx", "anims/"},
                      NameCase{"/abs/path/walk.pcx", "/abs/path/walk0001.pcx", "/abs/path/walk"}),
    baseNameCase);

TEST(FrameNames, CountUpWithoutWrapping) {
    // Four digits are a minimum width, not a limit: 10000 gives walk10000.pcx. 32768 and 65537 lie
    // past the signed and unsigned 16-bit ranges; an unsigned 16-bit counter would be back at 1
    // for 65537.
    const std::map<int, std::string> expected = {{1, "walk0001.pcx"},   {2, "walk0002.pcx"},
                                                 {9999, "walk9999.pcx"}, {10000, "walk10000.pcx"},
                                                 {32768, "walk32768.pcx"}, {65537, "walk65537.pcx"}};
    Filename f("walk");
    std::string name;
    // Every name is fetched in turn, since each call moves the count on by one.
    for (int i = 1; i <= 65537; ++i) {
        f.getNextFilename(name);
        const auto e = expected.find(i);
        if (e != expected.end()) {
            EXPECT_EQ(name, e->second);
        }
    }
}

// The name of any frame number is the one the counting gives it, so that
// the frames counted behind a gap are the ones the run would have read.
TEST(FrameNames, FrameNameOfANumberIsTheCountedName) {
    Filename f("anims/walk");
    std::string name;
    for (std::uint64_t i = 1; i <= 10001; ++i) {
        f.getNextFilename(name);
        if (i % 997 == 1 || i >= 9999) {
            EXPECT_EQ(Filename::frameName("anims/walk", i), name);
        }
    }
    EXPECT_EQ(Filename::frameName("walk", 0), "walk0000.pcx");
}

TEST(FrameNames, LongBaseNameUsesItsFirstFourCharacters) {
    // The folder does not count towards the four characters.
    const std::string folder(300, 'd');
    Filename f(folder + "/" + std::string(1000, 'w'));
    std::string name;
    f.getNextFilename(name);
    EXPECT_EQ(name, folder + "/wwww0001.pcx");
}

}  // namespace
