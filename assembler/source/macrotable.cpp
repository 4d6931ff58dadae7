#include "source/macrotable.h"

#include <cstring>
#include <string_view>
#include <unordered_map>

#include "source/scanner.h"

bool macrosDefined = false;

namespace {

std::unordered_map<std::string_view, std::shared_ptr<const BodyLines>> macros;

// The end of the string or character constant that starts at p (its
// closing quote or the end of the line), escapes stepped over as the
// readers of strings do.
const char* quotedEnd(const char* p) {
    const char quote = *p++;
    while (*p != '\0' && *p != '\n' && *p != quote) {
        if (*p == '\\' && p[1] != '\0' && p[1] != '\n') ++p;
        ++p;
    }
    return p;
}

}  // namespace

void clearMacros() {
    macros.clear();
    macrosDefined = false;
}

const BodyLines* findMacro(const char* name, size_t length) {
    auto found = macros.find(std::string_view(name, length));
    return found == macros.end() ? nullptr : found->second.get();
}

bool defineMacro(std::shared_ptr<const BodyLines> body) {
    // The key views the body's own name, which lives as long as the entry.
    std::string_view key(body->name);
    if (!macros.emplace(key, std::move(body)).second) return false;
    macrosDefined = true;
    return true;
}

std::shared_ptr<const BodyLines> macroBody(const BodyLines* macro) {
    auto found = macros.find(std::string_view(macro->name));
    return found == macros.end() ? nullptr : found->second;
}

bool splitArguments(const char* text, std::vector<std::string>& arguments) {
    arguments.clear();
    const char* p = skipWhiteSpaceAt(const_cast<char*>(text));
    if (*p == '\0' || *p == ';') return true;
    const char* start = p;
    auto take = [&](const char* end) {
        while (end > start && isWhiteSpace(end[-1])) --end;
        arguments.emplace_back(start, static_cast<size_t>(end - start));
    };
    for (;;) {
        if (*p == '"' || *p == '\'') {
            const char* end = quotedEnd(p);
            if (*end != p[0]) return false;
            p = end + 1;
        } else if (*p == ',') {
            take(p);
            start = p = skipWhiteSpaceAt(const_cast<char*>(p + 1));
        } else if (*p == '\0' || *p == ';') {
            take(p);
            return true;
        } else {
            ++p;
        }
    }
}

ErrorCode substituteArguments(const std::string& line, const BodyLines& macro,
                              const std::vector<std::string>& arguments, char* out, size_t room,
                              std::string& detail) {
    const char* p = line.c_str();
    size_t used = 0;
    auto put = [&](const char* text, size_t n) {
        if (used + n + 1 > room) return false;
        std::memcpy(out + used, text, n);
        used += n;
        return true;
    };
    while (*p != '\0') {
        if (*p == ';') {
            // The comment is kept as written.
            if (!put(p, std::strlen(p))) return errExpandedLineTooLong;
            break;
        }
        if (*p == '"' || *p == '\'') {
            const char* end = quotedEnd(p);
            if (*end == *p) ++end;
            if (!put(p, static_cast<size_t>(end - p))) return errExpandedLineTooLong;
            p = end;
            continue;
        }
        if (*p == '\\' && isNameCharacter(p[1])) {
            const char* name = p + 1;
            const char* end = name;
            int32_t index = -1;
            if (isDigit(*name)) {
                // By position: as many digits as stand there.
                int64_t n = 0;
                while (isDigit(*end)) {
                    if (n < 1000000) n = n * 10 + (*end - '0');
                    ++end;
                }
                if (n >= 1 && n <= static_cast<int64_t>(macro.parameters.size())) index = static_cast<int32_t>(n - 1);
            } else {
                while (isNameCharacter(*end)) ++end;  // a byte at a time: the body's text has no slack
                const size_t length = static_cast<size_t>(end - name);
                for (size_t i = 0; i < macro.parameters.size(); ++i)
                    if (macro.parameters[i].size() == length && std::memcmp(macro.parameters[i].data(), name, length) == 0)
                        index = static_cast<int32_t>(i);
            }
            if (index < 0) {
                detail.assign(p, static_cast<size_t>(end - p));
                return errNoSuchParameter;
            }
            const std::string& argument = arguments[static_cast<size_t>(index)];
            if (!put(argument.data(), argument.size())) return errExpandedLineTooLong;
            p = end;
            continue;
        }
        if (!put(p, 1)) return errExpandedLineTooLong;
        ++p;
    }
    out[used] = '\0';
    return success;
}
