#include "output/dependencies.h"

#include <unordered_set>
#include <vector>

namespace {

// The files read so far, in the order they were first read, and the same as a set.
struct DependencyNotes {
    std::vector<std::string> dependencies;
    std::unordered_set<std::string> noted;
};
DependencyNotes notes;

// Where a name stands in a rule: as a target (before the colon), or as a
// prerequisite (behind it), where make reads "%" as it stands.
enum class RulePlace { target, prerequisite };

// Characters make gives a meaning in a rule, which a backslash takes away:
// the blanks, the comment, the colon, the wildcards.
bool escapedByBackslash(char c) {
    return c == ' ' || c == '\t' || c == '#' || c == ':' || c == '*' || c == '?' || c == '[' || c == ']';
}

// A file name as make reads it: the characters above behind a backslash (and
// the backslashes right before one of them doubled), "%" behind one in a
// target, where it would make a pattern, "$" doubled.
std::string makeEscaped(const std::string& name, RulePlace place) {
    std::string out;
    size_t backslashes = 0;
    for (char c : name) {
        const bool escaped = escapedByBackslash(c) || (c == '%' && place == RulePlace::target);
        if (escaped) out.append(backslashes + 1, '\\');
        backslashes = c == '\\' ? backslashes + 1 : 0;
        if (c == '$') out += '$';
        out += c;
    }
    return out;
}

// What keeps make from reading `name` in any spelling; null for nothing.
const char* unreadable(const std::string& name) {
    if (name.find('\n') != std::string::npos) return "a line feed";
    if (name.find(';') != std::string::npos) return "a ';'";
    if (name.find('=') != std::string::npos) return "a '='";
    if (name.find('|') != std::string::npos) return "a '|'";
    if (!name.empty() && name.back() == '\\') return "a '\\' at its end";
    return nullptr;
}

}  // namespace

void clearDependencies() {
    notes.dependencies.clear();
    notes.noted.clear();
}

void addDependency(const std::string& name) {
    if (notes.noted.insert(name).second) notes.dependencies.push_back(name);
}

const std::vector<std::string>& dependencyNames() { return notes.dependencies; }

const char* unreadableByMake(const std::string& target, std::string* name) {
    if (const char* what = unreadable(target)) {
        *name = target;
        return what;
    }
    for (const std::string& dependency : notes.dependencies)
        if (const char* what = unreadable(dependency)) {
            *name = dependency;
            return what;
        }
    return nullptr;
}

void writeDependencies(std::FILE* file, const std::string& target) {
    std::fputs(makeEscaped(target, RulePlace::target).c_str(), file);
    std::fputc(':', file);
    for (const std::string& name : notes.dependencies) {
        std::fputc(' ', file);
        std::fputs(makeEscaped(name, RulePlace::prerequisite).c_str(), file);
    }
    std::fputc('\n', file);
    for (size_t i = 1; i < notes.dependencies.size(); ++i) {
        std::fputc('\n', file);
        std::fputs(makeEscaped(notes.dependencies[i], RulePlace::target).c_str(), file);
        std::fputs(":\n", file);
    }
}
