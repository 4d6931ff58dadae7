// No include circle among the modules of a program: a module is a source
// file and its header (pass/pass.cpp and pass/pass.h are module pass/pass),
// and module A depends on module B when a file of A includes a file of B.
// A circle means that no module of it can be read, built or tested without
// the others; a lower module that must tell a higher one something returns
// it or takes a callback instead.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "testutil.h"

namespace fs = std::filesystem;

namespace {

using Graph = std::map<std::string, std::set<std::string>>;

std::string moduleOf(const fs::path& relative) {
    fs::path p = relative;
    p.replace_extension();
    return p.generic_string();
}

// The modules under `root` and the modules each includes. An include names
// a file beside the including file or below `root`; any other (a system or
// library header) is no module of the program and is left out.
Graph includeGraph(const fs::path& root) {
    static const std::regex includeLine(R"re(^\s*#\s*include\s*"([^"]+)")re");
    Graph graph;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        fs::path file = entry.path();
        if (!entry.is_regular_file() || (file.extension() != ".cpp" && file.extension() != ".h")) continue;
        std::string module = moduleOf(fs::relative(file, root));
        std::set<std::string>& uses = graph[module];
        std::ifstream in(file);
        std::string line;
        std::smatch match;
        while (std::getline(in, line)) {
            if (!std::regex_search(line, match, includeLine)) continue;
            fs::path named = match[1].str();
            fs::path beside = file.parent_path() / named;
            fs::path target;
            if (fs::exists(beside)) target = beside;
            else if (fs::exists(root / named)) target = root / named;
            else continue;
            std::string used = moduleOf(fs::relative(fs::weakly_canonical(target), fs::weakly_canonical(root)));
            if (used != module) uses.insert(used);
        }
    }
    return graph;
}

// One circle of the graph, as the modules along it with the first one again
// at the end ("a -> b -> a"); empty when there is none.
std::vector<std::string> findCircle(const Graph& graph) {
    enum State { unseen, open, closed };
    std::map<std::string, State> state;
    std::vector<std::string> path;
    std::vector<std::string> circle;
    std::function<bool(const std::string&)> visit = [&](const std::string& module) {
        state[module] = open;
        path.push_back(module);
        auto uses = graph.find(module);
        if (uses != graph.end())
            for (const std::string& used : uses->second) {
                if (state[used] == open) {
                    circle.assign(std::find(path.begin(), path.end(), used), path.end());
                    circle.push_back(used);
                    return true;
                }
                if (state[used] == unseen && visit(used)) return true;
            }
        path.pop_back();
        state[module] = closed;
        return false;
    };
    for (const auto& node : graph)
        if (state[node.first] == unseen && visit(node.first)) return circle;
    return {};
}

std::string circleText(const std::vector<std::string>& circle) {
    std::string text;
    for (const std::string& module : circle) text += (text.empty() ? "" : " -> ") + module;
    return text;
}

// The check itself on small trees written for it: each case is the files
// of a tree and the circle the check must find ("" for none).
TEST(IncludeCircles, FoundInSmallTrees) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> files;
        const char* circle;
    };
    const Case cases[] = {
        {"a chain", {{"a.cpp", "#include \"a.h\"\n#include \"b.h\"\n"}, {"a.h", ""}, {"b.h", "#include <cstdio>\n"}},
         ""},
        {"a source and its header are one module",
         {{"a.cpp", "#include \"a.h\"\n"}, {"a.h", "#include \"b.h\"\n"}, {"b.h", ""}}, ""},
        {"two headers", {{"a.h", "#include \"b.h\"\n"}, {"b.h", "#include \"a.h\"\n"}}, "a -> b -> a"},
        {"through the sources of two modules",
         {{"a.cpp", "#include \"a.h\"\n#include \"b.h\"\n"}, {"a.h", ""},
          {"b.cpp", "#include \"b.h\"\n  #  include \"a.h\"\n"}, {"b.h", ""}},
         "a -> b -> a"},
        {"across folders, named from the top",
         {{"low/x.cpp", "#include \"high/y.h\"\n"}, {"low/x.h", ""}, {"high/y.cpp", "#include \"low/x.h\"\n"},
          {"high/y.h", ""}},
         "high/y -> low/x -> high/y"},
        {"three modules, named beside the file",
         {{"p/a.h", "#include \"b.h\"\n"}, {"p/b.h", "#include \"c.h\"\n"}, {"p/c.cpp", "#include \"a.h\"\n"},
          {"p/c.h", ""}},
         "p/a -> p/b -> p/c -> p/a"},
        {"an include in a comment is not read",
         {{"a.h", "// #include \"b.h\"\n"}, {"b.h", "#include \"a.h\"\n"}}, ""},
    };
    for (const Case& c : cases) {
        testutil::TempDir dir;
        for (const auto& file : c.files) {
            fs::create_directories(fs::path(dir.file(file.first)).parent_path());
            testutil::writeFile(dir.file(file.first), file.second);
        }
        EXPECT_EQ(circleText(findCircle(includeGraph(dir.path()))), c.circle) << c.name;
    }
}

TEST(IncludeCircles, NoneInEitherProgram) {
    for (const char* program : {"assembler", "converter"}) {
        Graph graph = includeGraph(fs::path(testutil::repoDir()) / program);
        EXPECT_GT(graph.size(), 10u) << program;  // the tree was found and read
        EXPECT_EQ(circleText(findCircle(graph)), "") << program << ": modules that include each other";
    }
}

}  // namespace
