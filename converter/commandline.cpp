/*
 * Turns the program's arguments into a request, a base name, a preview flag and a list of ignored
 * words, and prints the help and version texts. The constructor does all the sorting in one pass
 * and prints nothing. The base name is fetched afterwards: it comes from the arguments if one was
 * given there, otherwise from a prompt on standard input.
 */
#include "commandline.h"

#include <cctype>
#include <cstdio>

namespace {

// The order must match optionWords, as these values are its indexes; optionWordCount stays last so
// that it gives the array size.
enum OptionWord : std::uint8_t { previewWord, helpWord, shortHelpWord, versionWord, optionWordCount };

// Indexed by OptionWord. "preview" is matched in any letter case, the
// others exactly.
const char* const optionWords[optionWordCount] = {"preview", "--help", "-h", "--version"};

const char* const version = "1.0";

const char* const usage =
    "Usage: animconv [BASENAME [preview]]\n"
    "       animconv --help | -h | --version\n"
    "\n"
    "Converts an animation drawn as numbered 256-colour PCX pictures of 320 x 200\n"
    "pixels (8 bits per pixel in 1 plane, the 256-colour palette at the end) into\n"
    "SNES data. BASE is BASENAME's file name up to its first \".\", at most four\n"
    "characters, with any folder in front kept: \"anims/walking.pcx\" reads\n"
    "anims/walk0001.pcx, anims/walk0002.pcx, ... up to the first number that has no\n"
    "file, and writes anims/walk.SAF (the frame table) and anims/walk.SAD (the\n"
    "compressed frame records). Frame 1 is stored whole, every later frame as its\n"
    "changes from the frame before, and a closing record leads back to frame 1.\n"
    "Without BASENAME the name is asked for at the prompt \"Filename> \".\n"
    "\n"
    "  preview      also write BASE.gif (the word in any letter case): the\n"
    "               animation as the console shows it, decoded back from the two\n"
    "               written files, each frame held 8/60 s, looping for ever; and on\n"
    "               standard error one line for each record that needs more than\n"
    "               one blank period\n"
    "  -h, --help   print this help and exit (anywhere on the command line)\n"
    "  --version    print the name and version and exit\n"
    "Other words after BASENAME are ignored, each with a warning.\n"
    "\n"
    "Standard output: one line per record, \"NAME : (unpacked length) compressed\n"
    "length\", then the animation and compressed totals. Why a frame was not taken\n"
    "goes to standard error, with the prefix \"animconv: \".\n"
    "\n"
    "Exit status: 0 when frame 1 was converted, both files were written completely\n"
    "and the sequence ended at a number that has no file (and, with preview, the\n"
    "GIF was written); 1 otherwise. A refused frame ends the animation, and the\n"
    "records of the frames before it stay in the files.\n";

bool equalIgnoringCase(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    // The loop also stops when just one string has ended, so both ends are checked: "prev" against
    // "preview" stops at i = 4 and is unequal.
    return i == a.size() && !b[i];
}

}  // namespace

CommandLine::CommandLine(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        // Help overrides a version request, while the version only replaces convert, so "--version
        // --help" and "--help --version" both end as showUsage.
        if (word == optionWords[helpWord] || word == optionWords[shortHelpWord]) {
            request = showUsage;
        } else if (word == optionWords[versionWord]) {
            if (request == convert) request = showVersion;
        } else if (!haveBaseName) {
            baseNameArgument = word;
            haveBaseName = true;
        } else if (equalIgnoringCase(word, optionWords[previewWord])) {
            preview = true;
        } else {
            ignoredWords.push_back(word);
        }
    }
}

bool CommandLine::getBaseName(std::string& baseName) const {
    if (haveBaseName) {
        baseName = baseNameArgument;
        return true;
    }
    std::printf("Filename> ");
    // The prompt has no newline, so without the flush it could stay in the buffer while the
    // program waits for input.
    std::fflush(stdout);
    return readWord(baseName);
}

bool CommandLine::readWord(std::string& word) {
    word.clear();
    // An int, since EOF must stay distinct from every character value.
    int c;
    while ((c = std::getchar()) != EOF && std::isspace(c)) {}
    // The character that ends the word is consumed too. End of input before any word leaves it
    // empty, which gives false.
    for (; c != EOF && c != '\0' && !std::isspace(c); c = std::getchar()) word += static_cast<char>(c);
    return !word.empty();
}

void CommandLine::printUsage() { std::fputs(usage, stdout); }

void CommandLine::printVersion() { std::printf("animconv %s\n", version); }
