// genmacros: writes the same program twice into DIR, as a program mostly of
// macro calls and local labels (macros.asm, about LINES lines) and written
// out by hand (flat.asm: every expansion's lines in its place, the locals of
// each expansion named apart), for the benchmark that compares the two.
//
//   genmacros DIR LINES
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kCallsPerRoutine = 134;  // 7,000 routines in 1M lines: room among the 8,000 symbols
constexpr int kRoutinesPerBank = 40;  // about 25 KB of a bank's 32 KB

struct Out {
    FILE* macros;
    FILE* flat;
    void both(const std::string& line) {
        std::fputs(line.c_str(), macros);
        std::fputs(line.c_str(), flat);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: genmacros DIR LINES\n");
        return 2;
    }
    const std::string dir = argv[1];
    const long lines = std::atol(argv[2]);
    Out out{std::fopen((dir + "/macros.asm").c_str(), "w"), std::fopen((dir + "/flat.asm").c_str(), "w")};
    if (!out.macros || !out.flat) {
        std::perror("genmacros");
        return 1;
    }
    out.both("\torg $008000\n");
    std::fputs("\t.macro set8 value, address\n\tlda.b #\\value\n\tsta.b \\address\n\t.endm\n"
               "\t.macro inc16 address\n\trep #$20\n\tinc.b \\address\n\tsep #$20\n\t.endm\n"
               "\t.macro waitvb\n@wait\tlda $4212\n\tbpl @wait\n\t.endm\n",
               out.macros);
    const long routines = lines / (kCallsPerRoutine + 6);
    long expansion = 0;
    for (long r = 0; r < routines; ++r) {
        if (r > 0 && r % kRoutinesPerBank == 0) out.both("\tpad\n");
        out.both("r" + std::to_string(r) + ":\tldx.w #" + std::to_string(r % 50 + 1) + "\n");
        for (int c = 0; c < kCallsPerRoutine; ++c) {
            const std::string value = std::to_string((r * 7 + c * 13) % 256);
            const std::string address = "$" + std::to_string(10 + c % 80);
            if (c % 22 == 11) {  // six locals of expansions per routine
                ++expansion;
                std::fputs("\twaitvb\n", out.macros);
                // The expansion's own local, as the macro version names it.
                std::fprintf(out.flat, "@wait%ld\tlda $4212\n\tbpl @wait%ld\n", expansion, expansion);
            } else if (c % 3 == 2) {
                ++expansion;
                std::fprintf(out.macros, "\tinc16 %s\n", address.c_str());
                std::fprintf(out.flat, "\trep #$20\n\tinc.b %s\n\tsep #$20\n", address.c_str());
            } else {
                ++expansion;
                std::fprintf(out.macros, "\tset8 %s, %s\n", value.c_str(), address.c_str());
                std::fprintf(out.flat, "\tlda.b #%s\n\tsta.b %s\n", value.c_str(), address.c_str());
            }
        }
        out.both("@loop\tdex\n\tbne @loop\n\trts\n; ----\n");
    }
    std::fclose(out.macros);
    std::fclose(out.flat);
    return 0;
}
