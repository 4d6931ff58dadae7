// A realistic program (labels, branches both ways, data, an include file, a
// binary file across a bank boundary, bank reduction in three banks),
// assembled by quelm and by 64tass from its twin source: images and label
// values must agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>

#include "asmtest.h"

namespace {

using asmtest::Workspace;

std::string programFile(const std::string& name) {
    std::string text = testutil::readFile(std::string(ASM_TEST_DATA) + "/" + name);
    if (text.empty()) ADD_FAILURE() << "missing test program " << name;
    return text;
}

// 64tass labels file: "name<tabs>= value" with $hex or decimal values.
std::map<std::string, long long> peerLabels(const std::string& text) {
    std::map<std::string, long long> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string name = line.substr(0, line.find_first_of(" \t"));
        std::string value = line.substr(line.find_first_not_of(" \t", eq + 1));
        out[name] = value[0] == '$' ? std::strtoll(value.c_str() + 1, nullptr, 16)
                                    : std::strtoll(value.c_str(), nullptr, 10);
    }
    return out;
}

class Tour : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"tour.asm", "tour_data.inc", "tour.s", "tour_data.s"})
            ws.put(name, programFile(name));
        ws.put("tiles.bin", asmtest::pattern(300, 3));
        ASSERT_TRUE(testutil::haveProgram("64tass")) << "64tass is needed for this test";
        testutil::RunResult peer = testutil::run(
            "64tass", {"--m65816", "-C", "-q", "-b", "-X", "-o", "tour.bin", "-l", "tour.l", "tour.s"},
            ws.root());
        ASSERT_EQ(peer.exitCode, 0) << peer.out << peer.err;
        image = ws.read("tour.bin");
        labels = peerLabels(ws.read("tour.l"));
        ASSERT_EQ(image.size(), 2u * 32768 + 0x101);  // two full banks and $828000-$828100
        ASSERT_EQ(labels.size(), 21u);
    }

    Workspace ws;
    std::string image;
    std::map<std::string, long long> labels;
};

TEST_F(Tour, ObjectFileAndLabelsMatchTheIndependentAssembler) {
    testutil::RunResult r = ws.quelm({"tour.asm", "object", "labels"});
    EXPECT_EQ(r.out, asmtest::cleanRun());
    EXPECT_EQ(r.exitCode, 0);
    std::string obj = ws.read("tour.obj");
    EXPECT_TRUE(obj == image) << asmtest::firstDifference(image, obj);

    auto lines = asmtest::labelLines(ws.read("tour.lab"));
    std::map<std::string, long long> ours;
    std::vector<std::string> order;
    for (const auto& entry : lines) {
        ours[entry.first] = std::strtoll(entry.second.c_str(), nullptr, 16);
        order.push_back(entry.first);
    }
    EXPECT_EQ(ours, labels);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << "labels file not in name order";
}

TEST_F(Tour, RomImageIsHeaderImageAndFillToTheBankEnd) {
    testutil::RunResult r = ws.quelm({"tour.asm", "list", "pubs"});
    EXPECT_EQ(r.out, asmtest::cleanRun());
    EXPECT_EQ(r.exitCode, 0);
    // The image ends at $828101, so it is rounded up to $838000: banks $80 to
    // $82. The block count is 4 per bank from bank 0: 4 * $83 = $20C.
    std::string expected(512, '\0');
    expected[0] = '\x0C';
    expected += image;
    expected.resize(512 + 3 * 32768, '\0');
    std::string smc = ws.read("tour.smc");
    EXPECT_TRUE(smc == expected) << asmtest::firstDifference(expected, smc);

    char colors[32];
    std::snprintf(colors, sizeof colors, "%llx", labels.at("Colors"));
    EXPECT_EQ(ws.read("tour.lab"), "Colors equ $" + std::string(colors) + "\nvramPort equ $2118\n");
    EXPECT_TRUE(ws.exists("tour.lis"));
}

TEST_F(Tour, ListingAndLabelsDoNotChangeTheImage) {
    ASSERT_EQ(ws.quelm({"tour.asm"}).exitCode, 0);
    std::string plain = ws.read("tour.smc");
    ASSERT_EQ(ws.quelm({"tour.asm", "list", "labels"}).exitCode, 0);
    EXPECT_TRUE(ws.read("tour.smc") == plain);
}

}  // namespace

// Three banks packed with instructions of one to four bytes and constant
// data, the first two filled to their last byte so that the program counter
// runs on into the next bank: more bytes than pass 2 gathers before it
// writes, at every alignment. The last bank mixes in binary files and ends
// with a pad. The image must be 64tass's.
TEST(DenseProgram, ThreeBanksMatchTheIndependentAssembler) {
    ASSERT_TRUE(testutil::haveProgram("64tass")) << "64tass is needed for this test";
    struct Form {
        const char* ours;
        const char* peer;
        long size;
    };
    const Form forms[] = {
        {"\tnop", "\tnop", 1},
        {"\tlda #$12", "\tlda #$12", 2},
        {"\tsta.w $2118", "\tsta @w $2118", 3},
        {"\tldx.w #$1234", "\tldx @w #$1234", 3},
        {"\tlda.l $7e1234,x", "\tlda @l $7e1234,x", 4},
        {"\tdc.b 1,2,3,4,5", "\t.byte 1,2,3,4,5", 5},
        {"\tdc.w $beef", "\t.word $beef", 2},
        {"\tincbin \"b.bin\"", "\t.binary \"b.bin\"", 333},
    };
    std::string ours = "\torg $008000\n";
    std::string peer = "\t.cpu \"65816\"\n\t.as\n\t.xs\n* = 0\n\t.logical $008000\n";
    unsigned state = 99;
    for (int bank = 0; bank < 3; ++bank) {
        long used = 0;
        for (;;) {
            state = state * 1103515245u + 12345u;
            unsigned pick = (state >> 8) % 64;
            const Form& f = forms[bank == 2 && pick >= 60 ? 7 : pick % 7];
            if (used + f.size > 32768) break;
            ours += std::string(f.ours) + "\n";
            peer += std::string(f.peer) + "\n";
            used += f.size;
        }
        if (bank < 2) {
            for (; used < 32768; ++used) {
                ours += "\tnop\n";
                peer += "\tnop\n";
            }
            peer += "\t.endlogical\n\t.logical $0" + std::to_string(bank + 1) + "8000\n";
        } else {
            ours += "\tpad\n";
            peer += "\t.fill " + std::to_string(32768 - used) + ", 0\n\t.endlogical\n";
        }
    }
    Workspace ws;
    ws.put("d.asm", ours);
    ws.put("d.s", peer);
    ws.put("b.bin", asmtest::pattern(333, 5));
    testutil::RunResult p = testutil::run("64tass", {"-q", "-C", "--flat", "-o", "d.bin", "d.s"}, ws.root());
    ASSERT_EQ(p.exitCode, 0) << p.out << p.err;
    std::string image = ws.read("d.bin");
    ASSERT_EQ(image.size(), 3u * 32768);
    testutil::RunResult r = ws.quelm({"d.asm", "object"});
    EXPECT_EQ(r.out, asmtest::cleanRun());
    EXPECT_EQ(r.exitCode, 0);
    std::string obj = ws.read("d.obj");
    EXPECT_TRUE(obj == image) << asmtest::firstDifference(image, obj);
}
