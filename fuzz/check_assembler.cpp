// The assembler run on a fuzzed pair of files.
//
// quelm keeps its state in globals and offers the whole run as quelmMain(),
// which sets up everything it uses at its start. Three runs per input in one
// process prove that: the first and the third get the same command line and
// must agree in every output, with a different run (other options, no
// listing) between them.
//
// The runs take place in a private folder (the assembler writes its outputs
// beside the source); standard output is caught in an unnamed temporary file
// so that no source can include or incbin it. A file-size limit keeps a
// "pad" to a far address from writing gigabytes: the write then fails, which
// the assembler must report like a full disk.
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "checks.h"
#include "driver/main.h"
#include "testutil.h"

namespace fuzzcheck {

const char assemblerSeparator[] = "\n;##\n";

namespace {

namespace fs = std::filesystem;

constexpr rlim_t outputSizeLimit = 16u << 20;

// By code; 34 is success, never a message.
constexpr int numberCodes = 68;
const char* const messages[numberCodes] = {
    "bad size specifier", "bad operand", "operand overflow", "bad index",
    "addressing mode not supported", "bad op code", "expected comment or newline",
    "incorrect addressing mode", "out of range relative offset", "garbled line", "illegal label",
    "size specifier not required", "incorrect size specifier", "unrecognisable line",
    "org cannot be negative", "illegal value for org", "org already defined",
    "attempt to define label before org has been set",
    "attempt to define code before org has been set", "cannot label org statement",
    "duplicate symbol", "too many symbols", "no such symbol", "bad constant data",
    "constant data out of range", "string not terminated", "attempt to pad backwards",
    "illegal pad", "no label for equ", "bad expression", "bad string", "file not found",
    "include files nested too deeply", "gone over bank boundary", "", "file too large for the image",
    "cannot label a directive", "condition has no value when read", ".if without .endif",
    ".else without .if", ".elseif without .if", ".endif without .if", ".else or .elseif after .else",
    "conditionals nested too deeply", "error", "assertion failed", "local label before any label",
    "too many local labels", "bad macro definition", "duplicate macro", "name is both a macro and a label",
    ".macro inside a macro's body", ".endm without .macro", ".macro without .endm", "missing macro argument",
    "too many macro arguments", "no such macro parameter", "line too long after its arguments are put in",
    "macro expansions nested too deeply", ".endr without .rept", ".rept without .endr",
    "repeat count has no value when read", "repeat count out of range", "repeats nested too deeply",
    "repeat does not fit the address space", "expansion runs past the end of the address space",
    "too many lines expanded", "bad macro arguments",
};
// The codes whose report names what it is about: the start of each such
// message, by code.
const std::pair<int, const char*> detailedMessages[] = {
    {54, "missing argument '"}, {55, "macro '"}, {56, "no such macro parameter '"}};
// The code of a report whose message is the source's own text (.error,
// .assert): any text is such a report when the input has those words.
constexpr int sourceTextCode = 44;
bool sourceTextsPossible = false;
// Codes that no operation returns, or that are never reported.
const bool neverReported[numberCodes] = {
    false, false, false, false, true, true, false, false, false, false, false, false, false, true,
    false, false, false, false, false, false, false, false, true, false, false, false, false, false,
    false, false, false, false, false, true, true, false, false, false, false, false, false, false,
    false, false, false, false, false, false, false, false, false, false, false, false, false, false,
    false, false, false, false, false, false, false, false, false, false, false, false,
};
bool isSerious(int code) {
    return (code >= 14 && code <= 19) || code == 21 || code == 31 || code == 32 || code == 35 || code == 43 ||
           code == 47 || code == 58 || (code >= 63 && code <= 66);
}

// The place of a report without the calls of the expansions it stands in
// (", in macro 'NAME' called at ..." or ", in repetition N of M at ...").
std::string reportPlace(const std::string& place) {
    size_t expansion = place.find(", in ");
    return expansion == std::string::npos ? place : place.substr(0, expansion);
}

const char* const outputNames[] = {"main.smc", "main.obj", "main.lis", "main.lab", "main.sym", "main.d"};

struct Workspace {
    fs::path root;
    Workspace() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quelm-fuzz-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (!mkdtemp(name.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        root = name.data();
        fs::create_directory(root / "sub");
        // A pad to a far bank is bounded by this; the write then fails.
        struct rlimit limit;
        if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > outputSizeLimit)) {
            limit.rlim_cur = outputSizeLimit;
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        std::signal(SIGXFSZ, SIG_IGN);
    }
    ~Workspace() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

Workspace& workspace() {
    static Workspace w;
    return w;
}

void writeBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool readBytes(const fs::path& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    bytes = s.str();
    return true;
}

struct Run {
    int status = -1;
    std::string console;
    std::string diagnostics;  // standard error
    std::map<std::string, std::string> files;  // outputs that exist after the run
    bool has(const std::string& name) const { return files.count(name) != 0; }
    const std::string& file(const std::string& name) const { return files.at(name); }
};

// Runs quelmMain in the workspace with `options` after the source name.
Run runQuelm(const std::vector<std::string>& options) {
    Workspace& w = workspace();
    for (const char* name : outputNames) {
        std::error_code ignored;
        fs::remove(w.root / name, ignored);
    }
    std::vector<std::string> words = {"quelm", "main.asm"};
    words.insert(words.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    Run run;
    std::FILE* capture = std::tmpfile();
    std::FILE* errors = std::tmpfile();
    if (!capture || !errors) {
        std::perror("tmpfile");
        std::abort();
    }
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd) || chdir(w.root.c_str()) != 0) {
        std::perror("chdir");
        std::abort();
    }
    std::fflush(stdout);
    std::fflush(stderr);
    int savedStdout = dup(1), savedStderr = dup(2);
    dup2(fileno(capture), 1);
    dup2(fileno(errors), 2);
    run.status = quelmMain(static_cast<int>(words.size()), argv.data());
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(savedStdout, 1);
    dup2(savedStderr, 2);
    close(savedStdout);
    close(savedStderr);
    if (chdir(cwd) != 0) std::abort();

    std::rewind(capture);
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, capture)) > 0) run.console.append(chunk, got);
    std::fclose(capture);
    std::rewind(errors);
    while ((got = std::fread(chunk, 1, sizeof chunk, errors)) > 0) run.diagnostics.append(chunk, got);
    std::fclose(errors);
    for (const char* name : outputNames) {
        std::string bytes;
        if (readBytes(w.root / name, bytes)) run.files[name] = bytes;
    }
    return run;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            result.push_back(text.substr(start));
            break;
        }
        result.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

bool isDigitString(const std::string& s) {
    if (s.empty()) return false;
    size_t i = s[0] == '-' ? 1 : 0;
    if (i == s.size()) return false;
    for (; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// The code of a report line "[" [name " "] "line " n "] Error: " message,
// or -1 when the line is no report.
int reportCode(const std::string& line) {
    static const std::string tail = "] Error: ";
    if (line.empty() || line[0] != '[') return -1;
    size_t close = line.rfind(tail);
    if (close == std::string::npos) return -1;
    std::string message = line.substr(close + tail.size());
    std::string place = reportPlace(line.substr(1, close - 1));
    size_t linePos = place.rfind("line ");
    if (linePos == std::string::npos || (linePos != 0 && place[linePos - 1] != ' ')) return -1;
    if (!isDigitString(place.substr(linePos + 5))) return -1;
    for (int code = 0; code < numberCodes; ++code)
        if (code != 34 && message == messages[code]) return code;
    for (const auto& detailed : detailedMessages)
        if (message.rfind(detailed.second, 0) == 0) return detailed.first;
    return sourceTextsPossible ? sourceTextCode : -1;
}

struct Console {
    bool secondPass = false;
    bool writeFailure = false;   // a write that the size limit refused, or a full disk
    bool driverError = false;    // "Error: ..." from the driver
    int reports[3] = {0, 0, 0};  // per pass
};

// Checks the console text line by line: only known lines, at most 21
// reports per pass, the stop messages exactly where they belong.
std::string checkConsole(const std::string& text, Console& c) {
    std::vector<std::string> ls = lines(text);
    if (ls.size() < 3 || text.compare(0, testutil::quelmBanner.size(), testutil::quelmBanner) != 0)
        return "console does not start with the banner";
    if (text.back() != '\n') return "console text does not end with a line end";
    int passNumber = 0;
    int lastCode = -1;  // code of the line before, when it was a report
    bool stopped = false;
    for (size_t i = 2; i < ls.size(); ++i) {
        const std::string& l = ls[i];
        int code = reportCode(l);
        std::string where = "console line " + std::to_string(i + 1) + " \"" + l + "\": ";
        if (code >= 0) {
            if (passNumber == 0 || stopped) return where + "report outside a pass";
            if (neverReported[code]) return where + "a code that is never reported";
            if (lastCode >= 0 && isSerious(lastCode)) return where + "no stop after a serious error";
            if (c.reports[passNumber] == 21) return where + "a 22nd report in one pass";
            ++c.reports[passNumber];
            lastCode = code;
            continue;
        }
        if (lastCode >= 0 && isSerious(lastCode) && l != "Assembly aborted")
            return where + "a serious error not followed by \"Assembly aborted\"";
        if (lastCode >= 0 && !isSerious(lastCode) && c.reports[passNumber] == 21 &&
            l != "Too many errors, assembly aborted")
            return where + "the 21st error not followed by the stop message";
        lastCode = -1;
        if (l == "Pass 1" || l == "Pass 2") {
            int n = l[5] - '0';
            if (n != passNumber + 1) return where + "passes out of order";
            if (n == 2 && c.reports[1] != 0) return where + "pass 2 after errors in pass 1";
            passNumber = n;
            stopped = false;
            if (n == 2) c.secondPass = true;
        } else if (l == "Assembly aborted" || l == "Too many errors, assembly aborted") {
            if (i == 0 || reportCode(ls[i - 1]) < 0) return where + "stop message without a report";
            stopped = true;
        } else if (l == "Error: cannot write object file") {
            c.writeFailure = true;
            c.driverError = true;
        } else if (l == "Warning: unable to write listing file" || l == "Warning: unable to write labels file" ||
                   l == "Warning: unable to write symbol file" || l == "Warning: unable to write dependency file") {
            c.writeFailure = true;
        } else if (l == "Error: cannot open object file") {
            c.driverError = true;
        } else {
            return where + "unknown console line";
        }
    }
    if (lastCode >= 0 && (isSerious(lastCode) || c.reports[passNumber] == 21))
        return "console ends after a serious or 21st error without its stop";
    if (passNumber == 0) return "no pass was run";
    return "";
}

// The labels file: "name equ $hex" lines in strictly ascending name order.
std::string checkLabels(const std::string& text, std::vector<std::string>& names) {
    std::vector<std::string> ls = lines(text);
    if (!text.empty() && text.back() != '\n') return "labels file does not end with a line end";
    for (const std::string& l : ls) {
        size_t equ = l.find(" equ $");
        if (equ == std::string::npos || equ == 0 || equ > 76) return "labels line \"" + l + "\"";
        std::string name = l.substr(0, equ), value = l.substr(equ + 6);
        if (!(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_'))
            return "labels line \"" + l + "\": name does not start with a letter or _";
        // A local label is scope@name: two names and one "@".
        size_t at = name.find('@');
        if (at != std::string::npos && (at + 1 == name.size() || name.find('@', at + 1) != std::string::npos ||
                                        std::isdigit(static_cast<unsigned char>(name[at + 1]))))
            return "labels line \"" + l + "\": not scope@name";
        // The scope of a macro's local is its expansion: "NAME.N@name".
        size_t dot = name.find('.');
        if (dot != std::string::npos) {
            if (at == std::string::npos || dot > at || dot + 1 == at) return "labels line \"" + l + "\": a dot outside a scope";
            for (size_t k = dot + 1; k < at; ++k)
                if (!std::isdigit(static_cast<unsigned char>(name[k])))
                    return "labels line \"" + l + "\": an expansion's scope not NAME.N";
        }
        for (size_t k = 0; k < name.size(); ++k) {
            const char ch = name[k];
            if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '@' || (ch == '.' && k == dot)))
                return "labels line \"" + l + "\": character outside a name";
        }
        if (value.empty() || value.size() > 8 || (value.size() > 1 && value[0] == '0'))
            return "labels line \"" + l + "\": value digits";
        for (char ch : value)
            if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f')))
                return "labels line \"" + l + "\": value is not lower-case hexadecimal";
        if (!names.empty() && std::strcmp(names.back().c_str(), name.c_str()) >= 0)
            return "labels file not in ascending name order at \"" + l + "\"";
        names.push_back(name);
    }
    return "";
}

const char* const mnemonics[] = {
    "adc", "and", "asl", "bcc", "bcs", "beq", "bit", "bmi", "bne", "bpl", "bra", "brk", "brl", "bvc",
    "bvs", "clc", "cld", "cli", "clv", "cmp", "cop", "cpx", "cpy", "dec", "dex", "dey", "eor", "inc",
    "inx", "iny", "jml", "jmp", "jsl", "jsr", "lda", "ldx", "ldy", "lsr", "mvn", "mvp", "nop", "ora",
    "pea", "pei", "per", "pha", "phb", "phd", "phk", "php", "phx", "phy", "pla", "plb", "pld", "plp",
    "plx", "ply", "rep", "rol", "ror", "rti", "rtl", "rts", "sbc", "sec", "sed", "sei", "sep", "sta",
    "stp", "stx", "sty", "stz", "tax", "tay", "tcd", "tcs", "tdc", "trb", "tsb", "tsc", "tsx", "txa",
    "txs", "txy", "tya", "tyx", "wai", "xba", "xce",
};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isNameCharacter(char c) { return isLetter(c) || (c >= '0' && c <= '9') || c == '_'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// The label that a listed source line defines, "" when its first word is a
// mnemonic: a word of three letters followed by a blank, ".", ";" or the
// end is tried as a mnemonic first, anything else as a label, with an
// optional "public " in front and at most 32 characters kept.
std::string definedLabel(const std::string& source) {
    size_t i = 0;
    while (i < source.size() && isBlank(source[i])) ++i;
    if (source.size() - i >= 3 && isLetter(source[i]) && isLetter(source[i + 1]) && isLetter(source[i + 2])) {
        char after = i + 3 < source.size() ? source[i + 3] : '\0';
        if (after == ' ' || after == '\t' || after == '\n' || after == '\0' || after == '.' || after == ';') {
            std::string word = {lower(source[i]), lower(source[i + 1]), lower(source[i + 2])};
            for (const char* m : mnemonics)
                if (word == m) return "";
        }
    }
    static const char prefix[] = "public ";
    bool isPublic = source.size() - i >= 7;
    for (size_t k = 0; isPublic && k < 7; ++k) isPublic = lower(source[i + k]) == prefix[k];
    if (isPublic) i += 7;
    // A local label keeps its "@" (the labels file names it scope@name, so
    // it is not judged), an anonymous one is its sign.
    if (!isPublic && i < source.size() && (source[i] == '-' || source[i] == '+') &&
        (i + 1 == source.size() || isBlank(source[i + 1]) || source[i + 1] == '\n' || source[i + 1] == ';'))
        return std::string(1, source[i]);
    std::string name;
    if (!isPublic && i < source.size() && source[i] == '@') name = source[i++];
    for (; i < source.size() && isNameCharacter(source[i]); ++i)
        if (name.size() < (!name.empty() && name[0] == '@' ? 33u : 32u)) name += source[i];
    return name;
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// The value of an "org" line of the listing (16 blanks, then the source),
// or -1 when the line is none: the word org in any case, then a decimal,
// "$" hexadecimal or "%" binary constant.
long long orgValue(const std::string& line) {
    if (line.compare(0, 16, std::string(16, ' ')) != 0) return -1;
    size_t i = 16;
    while (i < line.size() && isBlank(line[i])) ++i;
    if (line.size() - i < 4 || lower(line[i]) != 'o' || lower(line[i + 1]) != 'r' || lower(line[i + 2]) != 'g' ||
        !(line[i + 3] == ' ' || line[i + 3] == '\t'))
        return -1;
    i += 3;
    while (i < line.size() && isBlank(line[i])) ++i;
    int base = 10;
    if (i < line.size() && line[i] == '$') base = 16, ++i;
    else if (i < line.size() && line[i] == '%') base = 2, ++i;
    unsigned long long value = 0;
    size_t digits = 0;
    for (; i < line.size(); ++i, ++digits) {
        char c = lower(line[i]);
        int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : 99;
        if (d >= base) break;
        value = value * static_cast<unsigned>(base) + static_cast<unsigned>(d);
        if (value > 0xFFFFFFFFull) return -1;
    }
    return digits ? static_cast<long long>(value) : -1;
}

// After a clean run, the listing against the labels file and the image:
// every listed line that defines a label is listed (in pass 2) at the
// address that its label got in pass 1, and the bytes of every listed
// instruction stand in the image where its address puts them (each bank
// holds 32 KB, from offset $8000).
std::string checkListing(const std::string& listing, const std::string& labels, const std::string& image) {
    std::map<std::string, std::string> value;
    for (const std::string& l : lines(labels)) {
        size_t equ = l.find(" equ $");
        value[l.substr(0, equ)] = l.substr(equ + 6);
    }
    long long org = -1;
    // Every text line of the listing starts a listing line: a source line
    // holds at most one line feed, at its end.
    for (const std::string& l : lines(listing)) {
        if (l.empty()) continue;
        if (l[0] == ' ') {  // pseudo-operation or plain line
            if (org < 0) org = orgValue(l);
            continue;
        }
        if (l.compare(0, 16, "skipped         ") == 0) continue;  // a line a condition left out
        size_t space = l.find(' ');
        if (space == std::string::npos || space < 6) return "listing line \"" + l + "\" without an address";
        std::string address = l.substr(0, space);
        for (char c : address)
            if (!isHex(c)) return "listing address \"" + address + "\"";
        const unsigned long listed = std::strtoul(address.c_str(), nullptr, 16);
        std::string rest = l.substr(space);
        std::string source;
        if (rest.size() >= 10 && rest.compare(0, 10, std::string(10, ' ')) == 0) {
            source = rest.substr(10);  // a label alone (no failed encodings in a clean run)
            if (definedLabel(source).empty()) return "listing line \"" + l + "\" with an address and no label";
        } else if (rest.size() >= 10 && rest[9] == ' ') {
            source = rest.substr(10);  // an instruction, perhaps with a label
            std::string code;
            size_t k = 1;
            for (; k + 1 < 9 && isHex(rest[k]) && isHex(rest[k + 1]); k += 2)
                code += static_cast<char>(std::strtoul(rest.substr(k, 2).c_str(), nullptr, 16));
            for (; k < 9; ++k)
                if (rest[k] != ' ') return "listing line \"" + l + "\": code bytes";
            if (code.empty()) return "listing line \"" + l + "\": an instruction without bytes";
            if (org >= 0) {
                std::uint32_t d = static_cast<std::uint32_t>(listed) - static_cast<std::uint32_t>(org);
                size_t offset = static_cast<size_t>((d >> 16) * 32768u + (d & 0x7FFFu));
                if (offset > image.size() || image.size() - offset < code.size() ||
                    image.compare(offset, code.size(), code) != 0)
                    return "the bytes listed at " + address + " are not at image offset " + std::to_string(offset);
            }
        } else {
            continue;  // a row of data bytes
        }
        std::string name = definedLabel(source);
        if (name.empty()) continue;
        // A last line without a line end runs into the next listing line,
        // so only names that the labels file holds can be judged.
        auto it = value.find(name);
        if (it == value.end()) continue;
        unsigned long defined = std::strtoul(it->second.c_str(), nullptr, 16);
        if (listed != defined)
            return "label " + name + " is $" + it->second + " but its line is listed at " + address;
    }
    return "";
}

bool allZero(const std::string& bytes, size_t from) {
    for (size_t i = from; i < bytes.size(); ++i)
        if (bytes[i] != '\0') return false;
    return true;
}

// Standard error of a run with "explain": lines of the driver ("quelm: ..."),
// and for each error or warning "FILE:LINE:COLUMN: error: TEXT" (or
// "warning"), the source line and a caret line that reaches the column. The
// errors are those of the console's reports, in order: the same line
// number, a text that starts with the report's message.
std::string checkDiagnostics(const std::string& diagnostics, const std::string& console) {
    std::vector<std::pair<std::string, std::string>> reports;  // line number, message
    for (const std::string& l : lines(console)) {
        if (reportCode(l) < 0) continue;
        size_t close = l.rfind("] Error: ");
        std::string place = reportPlace(l.substr(0, close));
        size_t number = place.rfind("line ") + 5;
        reports.emplace_back(place.substr(number), l.substr(close + 9));
    }
    std::vector<std::string> ls = lines(diagnostics);
    if (!diagnostics.empty() && diagnostics.back() != '\n') return "standard error does not end with a line end";
    size_t errors = 0;
    for (size_t i = 0; i < ls.size();) {
        const std::string& head = ls[i];
        std::string where = "standard error line " + std::to_string(i + 1) + " \"" + head + "\": ";
        if (head.rfind("quelm: ", 0) == 0) {
            ++i;
            continue;
        }
        size_t a = head.find(':');
        size_t b = a == std::string::npos ? a : head.find(':', a + 1);
        size_t c = b == std::string::npos ? b : head.find(':', b + 1);
        if (c == std::string::npos || a == 0) return where + "no FILE:LINE:COLUMN";
        std::string lineText = head.substr(a + 1, b - a - 1), columnText = head.substr(b + 1, c - b - 1);
        if (!isDigitString(lineText) || !isDigitString(columnText)) return where + "no FILE:LINE:COLUMN";
        std::string rest = head.substr(c + 1);
        // A line of an expansion: a note for each call, one line each.
        if (rest.rfind(" note: in ", 0) == 0 && i > 0) {
            ++i;
            continue;
        }
        bool isError = rest.rfind(" error: ", 0) == 0;
        if (!isError && rest.rfind(" warning: ", 0) != 0) return where + "neither an error nor a warning";
        if (i + 2 >= ls.size()) return where + "no source and caret line";
        const std::string& source = ls[i + 1];
        const std::string& caret = ls[i + 2];
        long column = std::strtol(columnText.c_str(), nullptr, 10);
        if (column < 1 || static_cast<size_t>(column) > source.size() + 1) return where + "column beyond the line";
        if (caret.size() != static_cast<size_t>(column) || caret.back() != '^') return where + "caret not under the column";
        for (size_t k = 0; k + 1 < caret.size(); ++k)
            if (caret[k] != (source[k] == '\t' ? '\t' : ' ')) return where + "caret line does not follow the source line";
        if (isError) {
            if (errors == reports.size()) return where + "an error without a report";
            const auto& report = reports[errors];
            if (lineText != report.first) return where + "line " + lineText + ", report line " + report.first;
            std::string text = rest.substr(8);
            if (text.compare(0, report.second.size(), report.second) != 0) return where + "not the report's message";
            ++errors;
        }
        i += 3;
    }
    if (errors != reports.size())
        return std::to_string(reports.size()) + " reports, " + std::to_string(errors) + " errors on standard error";
    return "";
}

std::string compareRuns(const Run& a, const Run& b) {
    if (a.status != b.status)
        return "exit status " + std::to_string(a.status) + " then " + std::to_string(b.status);
    if (a.console != b.console) return "console text differs";
    for (const char* name : outputNames) {
        if (a.has(name) != b.has(name)) return std::string(name) + " written in one run only";
        if (a.has(name) && a.file(name) != b.file(name)) return std::string(name) + " differs";
    }
    return "";
}

}  // namespace

std::string assemblerRun(const std::uint8_t* data, std::size_t size) {
    Workspace& w = workspace();
    std::string input(reinterpret_cast<const char*>(data), size);
    std::string mainSource = input, second;
    size_t cut = input.find(assemblerSeparator);
    if (cut != std::string::npos) {
        mainSource = input.substr(0, cut + 1);
        second = input.substr(cut + std::strlen(assemblerSeparator));
    }
    // A report may carry the source's own text only where the source can give one.
    std::string folded;
    for (char ch : mainSource + second) folded += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    sourceTextsPossible = folded.find(".error") != std::string::npos || folded.find(".assert") != std::string::npos;
    writeBytes(w.root / "main.asm", mainSource);
    writeBytes(w.root / "inc.asm", second);
    writeBytes(w.root / "sub" / "inc.asm", second);

    // The third run adds "explain", which writes to standard error only.
    const std::vector<std::string> fullOptions = {"list", "labels", "sym", "deps"};
    std::vector<std::string> explained = fullOptions;
    explained.push_back("explain");
    Run first = runQuelm(fullOptions);
    Run plain = runQuelm({"object", "pubs"});
    Run again = runQuelm(explained);

    std::string why = compareRuns(first, again);
    if (!why.empty()) return "state left over between runs, or explain changed an output: " + why;
    if (!first.diagnostics.empty() || !plain.diagnostics.empty()) return "standard error written without explain";
    why = checkDiagnostics(again.diagnostics, again.console);
    if (!why.empty()) return "explain: " + why;
    for (const char* name : {"main.smc", "main.lis", "main.sym", "main.d"})
        if (plain.has(name)) return std::string(name) + " written by the object run, which did not ask for it";

    Console c1, c2;
    why = checkConsole(first.console, c1);
    if (!why.empty()) return "run with listing: " + why;
    why = checkConsole(plain.console, c2);
    if (!why.empty()) return "object run: " + why;

    bool clean = c1.secondPass && c1.reports[2] == 0 && !c1.driverError;
    if ((first.status == 0) != clean)
        return "exit status " + std::to_string(first.status) + " does not match the console";
    if (!c1.secondPass && (first.has("main.smc") || first.has("main.lis") || first.has("main.d")))
        return "object, listing or dependency file written after errors in pass 1";
    if (c1.secondPass && (!first.has("main.smc") || !first.has("main.lis") || !first.has("main.d")))
        return "image, listing or dependency file missing after a clean pass 1";
    if (!first.has("main.lab") || !first.has("main.sym") || !plain.has("main.lab"))
        return "labels or symbol file missing";

    std::vector<std::string> allNames, publicNames;
    why = checkLabels(first.file("main.lab"), allNames);
    if (!why.empty()) return why;
    why = checkLabels(plain.file("main.lab"), publicNames);
    if (!why.empty()) return "pubs: " + why;
    {
        // The public lines are some of the lines of the full labels file.
        std::vector<std::string> all = lines(first.file("main.lab")), pub = lines(plain.file("main.lab"));
        size_t k = 0;
        for (const std::string& l : pub) {
            while (k < all.size() && all[k] != l) ++k;
            if (k == all.size()) return "pubs line \"" + l + "\" not in the full labels file";
            ++k;
        }
    }
    {
        const std::string& sym = first.file("main.sym");
        std::vector<std::string> ls = lines(sym);
        if (ls.empty() || ls[0] != "[labels]") return "symbol file does not start with [labels]";
        size_t sections = 0;
        for (const std::string& l : ls) sections += (l == "[labels]" || l == "[definitions]");
        if (sections != 2 || ls.size() - 2 != allNames.size())
            return "symbol file lists " + std::to_string(ls.size() - sections) + " symbols, the labels file " +
                   std::to_string(allNames.size());
    }
    if (c1.secondPass && first.file("main.d").rfind("main.smc:", 0) != 0)
        return "dependency rule does not start with the image name";
    if (first.status == 0) {
        const std::string& image = first.file("main.smc");
        why = checkListing(first.file("main.lis"), first.file("main.lab"), image.substr(image.size() < 512 ? 0 : 512));
        if (!why.empty()) return why;
    }

    if (c1.writeFailure || c2.writeFailure) return "";  // the size limit cut one of the runs
    // Listing, labels and the kind of output change nothing else.
    if (first.status != plain.status) return "object run gives another exit status";
    if (first.console != plain.console) return "object run gives other console text";
    if (c1.secondPass) {
        if (!plain.has("main.obj")) return "object file missing";
        const std::string& image = first.file("main.smc");
        const std::string& object = plain.file("main.obj");
        if (image.size() < 512 + object.size() || image.compare(512, object.size(), object) != 0)
            return "ROM image does not hold the object file's bytes behind its header";
        if (!allZero(image.substr(0, 512), 1)) return "copier header beyond byte 0 is not zero";
        if (first.status == 0) {
            // The fill runs to the next bank boundary (an org inside a bank
            // makes the image shorter than whole banks).
            if (image.size() - 512 - object.size() >= 32768) return "ROM image filled by a bank or more";
            if (!allZero(image, 512 + object.size())) return "ROM image fill is not zero";
        } else if (image.size() != 512 + object.size()) {
            return "ROM image padded after errors in pass 2";
        }
    } else if (plain.has("main.obj")) {
        return "object file written after errors in pass 1";
    }
    return "";
}

}  // namespace fuzzcheck
