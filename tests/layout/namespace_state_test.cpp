// The assembler's mutable objects at namespace scope (and the static objects
// of its functions), read from the symbol tables of its compiled modules:
// the run's state is one value and each module's own state one value of its
// own, so that a reader sees in one place what a run changes and what a new
// run must start from. A new flag or table belongs in its module's value (or
// is made constexpr), not beside it.

#include <gtest/gtest.h>

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

// At most this many (fewer than 15): the figure the assembler was brought
// down to.
constexpr size_t mostObjects = 14;

struct Symbol {
    std::string section;
    std::string name;
};

// The object symbols of one line of `objdump -t` ("VALUE FLAGS SECTION\tSIZE
// NAME", the seven flag characters ending in 'O' for an object); false for
// every other line.
bool parseSymbolLine(const std::string& line, Symbol& symbol) {
    size_t value = line.find(' ');
    if (value == std::string::npos || value == 0 || line.size() < value + 9) return false;
    if (line[value + 7] != 'O') return false;
    size_t tab = line.find('\t', value + 9);
    if (tab == std::string::npos) return false;
    symbol.section = line.substr(value + 9, tab - (value + 9));
    std::istringstream rest(line.substr(tab + 1));
    std::string size, name;
    rest >> size >> name;
    if (name == ".hidden" || name == ".protected" || name == ".internal") rest >> name;
    symbol.name = name;
    return !name.empty();
}

// Written while the program runs: data and bss (thread-local too), not the
// data that is read-only once relocated. The personality references and the
// guard variables of function statics are the compiler's, not the program's
// (the static a guard belongs to is counted itself).
bool isMutable(const Symbol& symbol) {
    const std::string& s = symbol.section;
    bool writable = s.rfind(".data", 0) == 0 || s.rfind(".bss", 0) == 0 || s.rfind(".tdata", 0) == 0 ||
                    s.rfind(".tbss", 0) == 0;
    if (!writable || s.rfind(".data.rel.ro", 0) == 0) return false;
    return symbol.name.rfind("DW.ref.", 0) != 0 && symbol.name.rfind("_ZGV", 0) != 0;
}

std::string demangled(const std::string& name) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> text(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status),
                                                std::free);
    return status == 0 && text ? std::string(text.get()) : name;
}

// An object as its module's source below the target's folder
// (".../quelmmodules.dir/pass/pass.cpp.o" is "pass/pass.cpp.o").
std::string sourceOf(const std::string& object) {
    size_t folder = object.find(".dir/");
    return folder == std::string::npos ? object : object.substr(folder + 5);
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The reading of objdump's lines on lines as it writes them.
TEST(NamespaceState, ObjdumpLinesRead) {
    struct Case {
        const char* line;
        bool isObject;
        const char* section;
        const char* name;
        bool isMutable;
    };
    const Case cases[] = {
        {"0000000000000000 g     O .bss\t0000000000010030 run", true, ".bss", "run", true},
        {"0000000000000020 l     O .bss\t0000000000000050 _ZN12_GLOBAL__N_15stateE", true, ".bss",
         "_ZN12_GLOBAL__N_15stateE", true},
        {"0000000000000000 g     O .data\t0000000000000001 listingMark", true, ".data", "listingMark", true},
        {"0000000000000000 l     O .tbss\t0000000000000004 counter", true, ".tbss", "counter", true},
        {"0000000000000000 g     O .data.rel.ro.local\t0000000000000300 pseudoOperations", true,
         ".data.rel.ro.local", "pseudoOperations", false},
        {"0000000000000000 l     O .rodata\t0000000000000100 _ZN12_GLOBAL__N_1L7lettersE", true, ".rodata",
         "_ZN12_GLOBAL__N_1L7lettersE", false},
        {"0000000000000000  w    O .data.rel.local.DW.ref.__gxx_personality_v0\t0000000000000008 .hidden "
         "DW.ref.__gxx_personality_v0",
         true, ".data.rel.local.DW.ref.__gxx_personality_v0", "DW.ref.__gxx_personality_v0", false},
        {"0000000000000000 l     O .bss\t0000000000000008 _ZGVZN12_GLOBAL__N_11fEvE1a", true, ".bss",
         "_ZGVZN12_GLOBAL__N_11fEvE1a", false},
        {"0000000000000000 g     F .text\t0000000000000010 main", false, "", "", false},
        {"0000000000000000 l    df *ABS*\t0000000000000000 pass.cpp", false, "", "", false},
        {"SYMBOL TABLE:", false, "", "", false},
        {"", false, "", "", false},
    };
    for (const Case& c : cases) {
        Symbol symbol;
        bool isObject = parseSymbolLine(c.line, symbol);
        EXPECT_EQ(isObject, c.isObject) << c.line;
        if (!isObject) continue;
        EXPECT_EQ(symbol.section, c.section) << c.line;
        EXPECT_EQ(symbol.name, c.name) << c.line;
        EXPECT_EQ(isMutable(symbol), c.isMutable) << c.line;
    }
}

TEST(NamespaceState, FewInTheAssembler) {
    if (QUELM_INSTRUMENTED) GTEST_SKIP() << "a sanitizer's build adds objects of its own; counted in the plain build";
    const std::string objdump = QUELM_OBJDUMP;
    if (objdump.empty() || !testutil::haveProgram(objdump)) GTEST_SKIP() << "no objdump found by CMake";
    std::vector<std::string> objects = lines(testutil::readFile(QUELM_OBJECT_LIST));
    ASSERT_GT(objects.size(), 10u) << "the list of the assembler's objects " << QUELM_OBJECT_LIST;

    std::vector<std::string> found;
    bool sawRun = false;
    for (const std::string& object : objects) {
        if (object.empty()) continue;
        testutil::RunResult listed = testutil::run(objdump, {"-t", object}, ".");
        // Objects of intermediate code only (some compilers' link-time
        // optimisation) have no machine symbols to read.
        if (listed.exitCode != 0 || listed.out.find("SYMBOL TABLE") == std::string::npos)
            GTEST_SKIP() << objdump << " cannot read the symbols of " << object << ": " << listed.err;
        for (const std::string& line : lines(listed.out)) {
            Symbol symbol;
            if (!parseSymbolLine(line, symbol) || !isMutable(symbol)) continue;
            std::string name = demangled(symbol.name);
            sawRun = sawRun || name == "run";
            found.push_back(sourceOf(object) + ": " + name);
        }
    }
    std::string list;
    for (const std::string& f : found) list += "\n  " + f;
    // The run's state is there in every build: the symbols were read.
    EXPECT_TRUE(sawRun) << list;
    EXPECT_LE(found.size(), mostObjects) << found.size() << " mutable objects at namespace scope:" << list;
    std::printf("%zu mutable objects at namespace scope:%s\n", found.size(), list.c_str());
}

}  // namespace
