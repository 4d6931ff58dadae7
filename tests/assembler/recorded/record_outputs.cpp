// Writes the record of the recorded-outputs test:
//   record_outputs QUELM FILE
// runs QUELM (a build from before the language grew) on every program of
// recorded_corpus.h and writes their digest lines to FILE.
//   record_outputs --put NAME DIR
// writes the files of the program NAME into DIR and prints its command line,
// to look into a difference the test reports.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <string>
#include <vector>

#include "recorded_corpus.h"

namespace {

int put(const std::string& name, const std::string& dir) {
    for (const std::string& family : recorded::families())
        for (const recorded::Program& p : recorded::programs(family))
            if (p.name == name) {
                for (const auto& f : p.files) {
                    std::filesystem::path path = std::filesystem::path(dir) / f.first;
                    std::filesystem::create_directories(path.parent_path());
                    std::ofstream(path, std::ios::binary) << f.second;
                }
                std::cout << "quelm";
                for (const std::string& a : p.args) std::cout << " " << a;
                std::cout << "\n";
                return 0;
            }
    std::cerr << "record_outputs: no program " << name << "\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--put") return put(argv[2], argv[3]);
    if (argc != 3) {
        std::cerr << "usage: record_outputs QUELM FILE | record_outputs --put NAME DIR\n";
        return 2;
    }
    const std::string quelm = argv[1];
    std::vector<std::future<std::vector<std::string>>> parts;
    const unsigned parts_ = 6;
    for (const std::string& family : recorded::families())
        for (unsigned part = 0; part < parts_; ++part)
            parts.push_back(std::async(std::launch::async, [=] {
                std::vector<std::string> lines;
                for (const recorded::Program& p : recorded::programs(family, part, parts_))
                    lines.push_back(recorded::digestLine(p, recorded::run(quelm, p)));
                return lines;
            }));
    std::ofstream out(argv[2], std::ios::binary);
    out << "# Digests of quelm's outputs for the programs of tests/assembler/recorded/recorded_corpus.h,\n"
           "# from a build of the language as it stood before it grew. Written by record_outputs.\n"
           "# NAME in=INPUTS st=STATUS out=STDOUT FILE=BYTES ... (64-bit FNV-1a)\n";
    std::vector<std::string> lines;
    for (auto& part : parts)
        for (std::string& line : part.get()) lines.push_back(std::move(line));
    std::sort(lines.begin(), lines.end());
    for (const std::string& line : lines) out << line << "\n";
    const size_t count = lines.size();
    out.close();
    if (!out) {
        std::cerr << "record_outputs: cannot write " << argv[2] << "\n";
        return 1;
    }
    std::cout << count << " programs recorded in " << argv[2] << "\n";
    return 0;
}
