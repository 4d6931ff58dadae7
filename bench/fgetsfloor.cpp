// The floor for the assembler: reads the source files of a program twice,
// line by line with fgets, as two passes over the text would, and does
// nothing else.
//
//   fgetsfloor LIST
//
// LIST names the source files, one a line, relative to the working folder.
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: fgetsfloor LIST\n");
        return 2;
    }
    std::vector<std::string> files;
    FILE* list = std::fopen(argv[1], "r");
    if (!list) return 1;
    char line[1024];
    while (std::fgets(line, sizeof line, list)) {
        std::string name = line;
        while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
        if (!name.empty()) files.push_back(name);
    }
    std::fclose(list);

    long lines = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (const std::string& name : files) {
            FILE* f = std::fopen(name.c_str(), "r");
            if (!f) return 1;
            while (std::fgets(line, sizeof line, f)) ++lines;
            std::fclose(f);
        }
    }
    // The count keeps the reads from being optimised away and lets a reader
    // check that every line was seen.
    return lines > 0 ? 0 : 1;
}
