// CommandLine: what the user asked for: the base name, from the first
// argument or typed at the "Filename> " prompt, and the option words.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CommandLine {
public:
    enum Request : std::uint8_t { convert, showUsage, showVersion };

    // Looks at the arguments. --help (or -h) and --version are taken
    // anywhere; the first other argument is the base name, and of the
    // further ones, "preview" in any letter case is an option and anything
    // else is ignored (getIgnoredWords).
    CommandLine(int argc, char** argv);

    Request getRequest() const { return request; }
    bool wantsPreview() const { return preview; }
    const std::vector<std::string>& getIgnoredWords() const { return ignoredWords; }

    // The base name into baseName: the first argument, or when there is
    // none, the word typed at the "Filename> " prompt on standard output.
    // False when nothing was typed (end of input, or a word that starts
    // with a zero byte).
    bool getBaseName(std::string& baseName) const;

    // The usage on standard output, every option with its effect.
    static void printUsage();
    // "animconv " and the version on standard output.
    static void printVersion();

private:
    // Reads one word from standard input as "%s" into a C string would:
    // leading white space is skipped, and the word ends at the next white
    // space or zero byte. A word of any length is taken whole. False when
    // the word is empty.
    static bool readWord(std::string& word);

    Request request = convert;
    bool preview = false;
    bool haveBaseName = false;
    std::string baseNameArgument;
    std::vector<std::string> ignoredWords;
};
