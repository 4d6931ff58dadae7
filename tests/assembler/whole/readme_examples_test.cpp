// The README's examples of the language's forms assemble as the text around
// them says: each code block of a section, behind a few lines that define
// what it names, gives the bytes and names that the section promises.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asmtest.h"
#include "testutil.h"

namespace {

using asmtest::Workspace;

// The indented lines of the first code block below the heading `heading`,
// without their four-blank indentation.
std::string codeBlockBelow(const std::string& heading) {
    std::string readme = testutil::readFile(testutil::repoDir() + "/README.md");
    size_t at = readme.find("\n" + heading + "\n");
    if (at == std::string::npos) return "";
    at = readme.find("\n    ", at);
    std::string block;
    while (at != std::string::npos && readme.compare(at, 5, "\n    ") == 0) {
        size_t end = readme.find('\n', at + 1);
        block += readme.substr(at + 5, end - at - 5) + "\n";
        at = end;
    }
    return block;
}

struct ReadmeCase {
    const char* heading;
    std::string before;  // what the block names and does not define
    std::string after;
    std::vector<std::string> labels;  // lines the labels file must hold
};

TEST(ReadmeExamples, AssembleAsDescribed) {
    const std::vector<ReadmeCase> cases = {
        {"### Byte operators, characters, groups, comparisons and `=`", "ptr equ $10\n\torg $808000\n",
         "table:\trts\n", {"WIDTH equ $1e"}},
        {"### Conditional assembly, `.error` and `.assert`", "\torg $808000\ntable:\tdc.w 1,2,3,4,5,6,7,8\nshowTimer:\trts\n",
         "", {"DEBUG equ $1", "LEVELS equ $8"}},
        {"### Local and anonymous labels", "ptr equ $10\n\torg $808000\n", "",
         {"clear@loop equ $808003", "copy@loop equ $80800c"}},
    };
    for (const ReadmeCase& c : cases) {
        SCOPED_TRACE(c.heading);
        std::string block = codeBlockBelow(c.heading);
        ASSERT_FALSE(block.empty());
        Workspace ws;
        ws.put("r.asm", c.before + block + c.after);
        testutil::RunResult r = ws.quelm({"r.asm", "object", "labels"});
        EXPECT_EQ(r.out, asmtest::cleanRun()) << block;
        for (const std::string& line : c.labels)
            EXPECT_NE(ws.read("r.lab").find(line + "\n"), std::string::npos) << line << "\n" << ws.read("r.lab");
    }
}

}  // namespace
