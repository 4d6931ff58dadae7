#include "source/macrotable.h"

#include <cstring>
#include <string_view>
#include <unordered_map>

#include "source/scanner.h"

namespace {

// The macros of the pass under way, by name.
struct MacroTable {
    std::unordered_map<std::string_view, std::shared_ptr<const BodyLines>> macros;
    // The lengths (up to 63; 63 stands for longer) and first characters of
    // the macros' names.
    uint64_t nameLengths = 0;
    uint64_t firstCharacters[4] = {};
    bool defined = false;  // macrosDefined()
    uint64_t lastBodyId = 0;  // nextBodyId(): never reset, no two bodies alike
};
MacroTable table;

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

// Cuts line `index` of `body` into its pieces.
void cutLine(BodyLines& body, size_t index) {
    const std::string& line = body.lines[index];
    const char* const start = line.c_str();
    const char* p = start;
    const char* text = start;  // the start of the text not yet in a piece
    std::string unknown;
    auto literal = [&](const char* end) {
        if (end > text)
            body.pieces.push_back({static_cast<uint32_t>(text - start), static_cast<uint32_t>(end - text), -1});
    };
    while (*p != '\0' && *p != ';') {
        if (*p == '"' || *p == '\'') {
            const char* end = quotedEnd(p);
            p = *end == *p ? end + 1 : end;
            continue;
        }
        if (*p != '\\' || !isNameCharacter(p[1])) {
            ++p;
            continue;
        }
        const char* name = p + 1;
        const char* end = name;
        int32_t found = -1;
        if (isDigit(*name)) {
            // By position: as many digits as stand there.
            int64_t n = 0;
            while (isDigit(*end)) {
                if (n < 1000000) n = n * 10 + (*end - '0');
                ++end;
            }
            if (n >= 1 && n <= static_cast<int64_t>(body.parameters.size())) found = static_cast<int32_t>(n - 1);
        } else {
            while (isNameCharacter(*end)) ++end;  // a byte at a time: the body's text has no slack
            const size_t length = static_cast<size_t>(end - name);
            for (size_t i = 0; i < body.parameters.size(); ++i)
                if (body.parameters[i].size() == length && std::memcmp(body.parameters[i].data(), name, length) == 0)
                    found = static_cast<int32_t>(i);
        }
        if (found < 0) {
            if (unknown.empty()) unknown.assign(p, static_cast<size_t>(end - p));
        } else {
            literal(p);
            body.pieces.push_back({0, 0, found});
            text = end;
        }
        p = end;
    }
    literal(start + line.size());
    body.unknownParameter[index] = std::move(unknown);
}

}  // namespace

uint64_t nextBodyId() { return ++table.lastBodyId; }

bool macrosDefined() { return table.defined; }

void clearMacros() {
    table.macros.clear();
    table.defined = false;
    table.nameLengths = 0;
    for (uint64_t& set : table.firstCharacters) set = 0;
}

const std::shared_ptr<const BodyLines>* findMacro(const char* name, size_t length) {
    const unsigned char first = static_cast<unsigned char>(name[0]);
    if (!((table.nameLengths >> (length < 63 ? length : 63)) & 1) ||
        !((table.firstCharacters[first >> 6] >> (first & 63)) & 1))
        return nullptr;
    auto found = table.macros.find(std::string_view(name, length));
    return found == table.macros.end() ? nullptr : &found->second;
}

bool defineMacro(std::shared_ptr<BodyLines> body) {
    if (table.macros.count(std::string_view(body->name))) return false;
    body->pieces.clear();
    body->firstPiece.clear();
    body->unknownParameter.assign(body->lines.size(), std::string());
    for (size_t i = 0; i < body->lines.size(); ++i) {
        body->firstPiece.push_back(static_cast<uint32_t>(body->pieces.size()));
        cutLine(*body, i);
    }
    body->firstPiece.push_back(static_cast<uint32_t>(body->pieces.size()));
    // The key views the body's own name, which lives as long as the entry.
    std::string_view key(body->name);
    const size_t length = key.size();
    const unsigned char first = static_cast<unsigned char>(key[0]);
    table.macros.emplace(key, std::move(body));
    table.nameLengths |= uint64_t{1} << (length < 63 ? length : 63);
    table.firstCharacters[first >> 6] |= uint64_t{1} << (first & 63);
    table.defined = true;
    return true;
}

bool splitArguments(const char* text, std::vector<std::string>& arguments) {
    // The strings already there are assigned, not made anew: a caller that
    // keeps the vector from call to call keeps their room.
    size_t count = 0;
    const char* p = skipWhiteSpaceAt(const_cast<char*>(text));
    if (*p == '\0' || *p == ';') {
        arguments.clear();
        return true;
    }
    const char* start = p;
    auto take = [&](const char* end) {
        while (end > start && isWhiteSpace(end[-1])) --end;
        const size_t n = static_cast<size_t>(end - start);
        if (count < arguments.size()) arguments[count].assign(start, n);
        else arguments.emplace_back(start, n);
        ++count;
    };
    for (;;) {
        if (*p == '"' || *p == '\'') {
            const char* end = quotedEnd(p);
            if (*end != p[0]) {
                arguments.resize(count);
                return false;
            }
            p = end + 1;
        } else if (*p == ',') {
            take(p);
            start = p = skipWhiteSpaceAt(const_cast<char*>(p + 1));
        } else if (*p == '\0' || *p == ';') {
            take(p);
            arguments.resize(count);
            return true;
        } else {
            ++p;
        }
    }
}

ErrorCode substituteArguments(const BodyLines& macro, size_t index, const std::vector<std::string>& arguments,
                              char* out, size_t room, std::string& detail) {
    if (!macro.unknownParameter[index].empty()) {
        detail = macro.unknownParameter[index];
        return errNoSuchParameter;
    }
    const char* text = macro.lines[index].data();
    size_t used = 0;
    for (uint32_t i = macro.firstPiece[index]; i < macro.firstPiece[index + 1]; ++i) {
        const BodyPiece& piece = macro.pieces[i];
        const char* from = text + piece.from;
        size_t n = piece.length;
        if (piece.parameter >= 0) {
            const std::string& argument = arguments[static_cast<size_t>(piece.parameter)];
            from = argument.data();
            n = argument.size();
        }
        if (used + n + 1 > room) return errExpandedLineTooLong;
        if (n <= 32) copyShort(out + used, from, n);  // most pieces are short: no call
        else std::memcpy(out + used, from, n);
        used += n;
    }
    out[used] = '\0';
    return success;
}
