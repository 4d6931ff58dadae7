#include "output/dependencies.h"

#include <unordered_set>
#include <vector>

namespace {

std::vector<std::string> dependencies;
std::unordered_set<std::string> noted;

// A file name as make reads it: blanks and "#" behind a backslash, "$" doubled.
std::string makeEscaped(const std::string& name) {
    std::string out;
    for (char c : name) {
        if (c == ' ' || c == '#') out += '\\';
        if (c == '$') out += '$';
        out += c;
    }
    return out;
}

}  // namespace

void clearDependencies() {
    dependencies.clear();
    noted.clear();
}

void addDependency(const std::string& name) {
    if (noted.insert(name).second) dependencies.push_back(name);
}

void writeDependencies(std::FILE* file, const std::string& target) {
    std::fputs(makeEscaped(target).c_str(), file);
    std::fputc(':', file);
    for (const std::string& name : dependencies) {
        std::fputc(' ', file);
        std::fputs(makeEscaped(name).c_str(), file);
    }
    std::fputc('\n', file);
    for (size_t i = 1; i < dependencies.size(); ++i) {
        std::fputc('\n', file);
        std::fputs(makeEscaped(dependencies[i]).c_str(), file);
        std::fputs(":\n", file);
    }
}
