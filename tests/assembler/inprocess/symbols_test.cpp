// The symbol table's look-up of a name as it stands in a source line (pass 2
// looks up every name it reads), against a plain map of the same names.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/errors.h"
#include "source/scanner.h"
#include "symbols/symboltable.h"

namespace {

// A line holding `name` followed by `behind`, with the slack every line has.
struct Line {
    char text[lineBufferSize + scanSlack] = {};
    Line(const std::string& name, const std::string& behind) {
        std::string s = "\tlda " + name + behind + "\n";
        std::memcpy(text, s.data(), s.size());
    }
    const char* name() const { return text + 5; }
};

// Names that differ only far behind their start, in every piece of the key
// (the first 8, 16 and 24 characters alike), of every length to the
// longest kept, and names that are each other's beginnings.
std::vector<std::string> manyNames() {
    std::vector<std::string> names;
    const std::string prefixes[] = {"", "a", "SPRITE_A", "SPRITE_ANIMATION", "SPRITE_ANIMATION_FRAME_0",
                                    "x234567890123456789012345678901"};
    const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
    for (const std::string& prefix : prefixes)
        for (size_t i = 0; i < letters.size() && names.size() < maxSymbols; ++i)
            for (size_t j = 0; j < letters.size() && names.size() < maxSymbols; ++j) {
                std::string name = prefix + letters[i] + letters[j];
                if (name.size() > static_cast<size_t>(maxNameLength)) name.resize(maxNameLength);
                if (!std::isdigit(static_cast<unsigned char>(name[0]))) names.push_back(name);
            }
    for (int length = 1; length <= maxNameLength && names.size() < maxSymbols; ++length)
        names.push_back(std::string(static_cast<size_t>(length), 'q'));
    return names;
}

}  // namespace

TEST(SymbolTable, EveryNameFoundFromItsLineWithItsOwnValueAndNoOther) {
    SymbolTable table;
    std::map<std::string, int32_t> plain;
    uint32_t next = 0x1234;
    for (const std::string& name : manyNames()) {
        if (plain.count(name)) continue;
        std::vector<char> copy(name.begin(), name.end());
        copy.push_back('\0');
        next = next * 31 + 7;
        const int32_t value = static_cast<int32_t>(next);
        ASSERT_EQ(table.add(copy.data(), static_cast<int16_t>(name.size()), false, value), success) << name;
        plain[name] = value;
    }
    ASSERT_GT(plain.size(), 7000u);
    for (const auto& [name, expected] : plain) {
        // What stands behind the name in the line is no part of it, name
        // characters included (the reader measured the name).
        for (const char* behind : {"", ",x", "zz_9", "+1"}) {
            Line line(name, behind);
            int32_t found = -1;
            ASSERT_EQ(table.findValue(line.name(), static_cast<int16_t>(name.size()), &found), success) << name << behind;
            EXPECT_EQ(found, expected) << name << behind;
        }
        // The name one character shorter, or with its last character
        // changed, is another name: found only when it was added.
        std::vector<std::string> others;
        if (name.size() > 1) others.push_back(name.substr(0, name.size() - 1));
        others.push_back(name.substr(0, name.size() - 1) + '$');
        for (const std::string& other : others) {
            Line line(other, "");
            int32_t found = -1;
            auto it = plain.find(other);
            ErrorCode code = table.findValue(line.name(), static_cast<int16_t>(other.size()), &found);
            if (it == plain.end()) {
                EXPECT_EQ(code, errNoSuchSymbol) << other;
                EXPECT_EQ(found, -1) << other;
            } else {
                EXPECT_EQ(code, success) << other;
                EXPECT_EQ(found, it->second) << other;
            }
        }
    }
}

// A name longer than the kept characters is found by them.
TEST(SymbolTable, ALongNameFoundByItsFirstCharacters) {
    SymbolTable table;
    std::string kept(static_cast<size_t>(maxNameLength), 'k');
    kept[0] = 'L';
    std::vector<char> copy(kept.begin(), kept.end());
    copy.push_back('\0');
    ASSERT_EQ(table.add(copy.data(), maxNameLength, false, 99), success);
    Line line(kept + "longer_than_kept", "");
    int32_t found = 0;
    ASSERT_EQ(table.findValue(line.name(), maxNameLength, &found), success);
    EXPECT_EQ(found, 99);
}

// Local labels: every one of the most there may be (their index grows many
// times on the way), in scopes and with names that are each other's
// beginnings or end alike, found with its own value against a plain map of
// their full names; a name defined twice in its scope and one past the
// limit refused; a name of another scope not found.
TEST(SymbolTable, EveryLocalLabelFoundInItsScopeWithItsOwnValue) {
    SymbolTable table;
    std::map<std::string, int32_t> expected;
    const char* names[] = {"l", "lo", "loop", "loop1", "wait", "w", "x_9"};
    const char* scopes[] = {"", "r", "r0", "r01", "main.1", "main.12", "m.a"};
    int32_t value = 0;
    for (int32_t n = 0; static_cast<int32_t>(expected.size()) < maxLocalLabels; ++n) {
        std::string scope = std::string(scopes[n % 7]) + std::to_string(n / 49);
        std::string name = names[(n / 7) % 7];
        std::string full = scope + "@" + name;
        if (expected.count(full)) {  // made twice by the pattern: refused the second time
            ASSERT_EQ(table.addLocal(scope, name.data(), static_cast<int16_t>(name.size()), 0), errDuplicateSymbol);
            continue;
        }
        ASSERT_EQ(table.addLocal(scope, name.data(), static_cast<int16_t>(name.size()), ++value), success) << full;
        expected[full] = value;
    }
    EXPECT_EQ(table.addLocal("other", "x", 1, 0), errTooManyLocals);
    EXPECT_EQ(table.localCount(), maxLocalLabels);
    int32_t i = 0;
    for (const auto& e : expected) {
        const size_t at = e.first.find('@');
        const std::string scope = e.first.substr(0, at), name = e.first.substr(at + 1);
        int32_t found = -1;
        ASSERT_EQ(table.findLocal(scope, name.data(), static_cast<int16_t>(name.size()), &found), success) << e.first;
        EXPECT_EQ(found, e.second) << e.first;
        if (i++ % 97 == 0)
            EXPECT_EQ(table.addLocal(scope, name.data(), static_cast<int16_t>(name.size()), 0), errDuplicateSymbol);
        // The same name one scope over, and the scope with its name's end.
        EXPECT_EQ(table.findLocal(scope + "x", name.data(), static_cast<int16_t>(name.size()), &found), errNoSuchSymbol);
        EXPECT_EQ(table.findLocal(scope, name.data(), static_cast<int16_t>(name.size() - 1), &found),
                  expected.count(scope + "@" + name.substr(0, name.size() - 1)) ? success : errNoSuchSymbol);
    }
    for (int32_t k = 0; k < table.localCount(); ++k) EXPECT_EQ(expected.at(table.localName(k)), table.localValue(k));
}
