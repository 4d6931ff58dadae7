// Sources of the language as it stood before it grew (a few thousand: see
// recorded_corpus.h) must give what they gave then: the same exit status,
// standard output and files, byte for byte. The record holds the digests of
// a build from before; CI has no such build and compares with the record.
// With QUELM_COMPARE_WITH=PATH the runs are compared with that program's
// runs instead, and a difference is shown byte by byte.
//
// A program read from the checkout (the examples, the fuzzing seeds, the
// benchmark generator's programs) whose inputs have changed since the
// record, or that came later, is not compared and is named in the test's
// output; when none of a part's
// programs is left to compare, the record must be made again:
//   record_outputs OLD_QUELM tests/assembler/recorded/outputs.txt
// with OLD_QUELM built from a commit before the language grew, and the lines
// of fuzzing seeds added since then taken out again (they may use the new
// forms). The generated programs come from the test itself: a change to the
// generator also needs a new record. The examples are copies in
// recorded/examples of the examples as they stood then.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "asmtest.h"
#include "recorded_corpus.h"
#include "testutil.h"

namespace {

struct Part {
    std::string family;
    unsigned part;
    unsigned parts;
    std::string name;
};

void PrintTo(const Part& part, std::ostream* os) { *os << part.name; }

std::vector<Part> allParts() {
    std::vector<Part> out;
    auto add = [&](const std::string& family, unsigned parts) {
        for (unsigned i = 0; i < parts; ++i)
            out.push_back({family, i, parts, family + (parts > 1 ? std::to_string(i) : std::string())});
    };
    add("generated", 8);
    add("genprog", 2);
    add("seeds", 1);
    add("examples", 1);
    return out;
}

const std::map<std::string, std::string>& record() {
    static const std::map<std::string, std::string> r = recorded::readRecord(recorded::recordPath());
    return r;
}

// The fields of a digest line that differ from the recorded one.
std::string differingFields(const std::string& recordedLine, const std::string& line) {
    auto fields = [](const std::string& l) {
        std::map<std::string, std::string> f;
        size_t at = l.find(' ');
        while (at != std::string::npos) {
            size_t end = l.find(' ', at + 1);
            std::string field = l.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
            size_t eq = field.find('=');
            f[field.substr(0, eq)] = eq == std::string::npos ? "" : field.substr(eq + 1);
            at = end;
        }
        return f;
    };
    std::map<std::string, std::string> then = fields(recordedLine), now = fields(line);
    std::string out;
    for (const auto& f : then)
        if (!now.count(f.first)) out += " " + f.first + " (missing now)";
        else if (now[f.first] != f.second) out += " " + f.first;
    for (const auto& f : now)
        if (!then.count(f.first)) out += " " + f.first + " (new)";
    return out;
}

class RecordedOutputs : public ::testing::TestWithParam<Part> {};

TEST_P(RecordedOutputs, SameAsBeforeTheLanguageGrew) {
    const Part& part = GetParam();
    const char* other = std::getenv("QUELM_COMPARE_WITH");
    std::vector<recorded::Program> programs = recorded::programs(part.family, part.part, part.parts);
    ASSERT_FALSE(programs.empty());
    std::vector<std::string> changedInputs;
    unsigned compared = 0;
    for (const recorded::Program& p : programs) {
        recorded::Outcome now = recorded::run(testutil::quelmPath(), p);
        std::string line = recorded::digestLine(p, now);
        if (other && *other) {
            recorded::Outcome then = recorded::run(other, p);
            EXPECT_EQ(then.status, now.status) << p.name;
            EXPECT_EQ(then.out, now.out) << p.name;
            asmtest::expectSameFiles(then.outputs, now.outputs, p.name + ": ");
            ++compared;
            continue;
        }
        auto it = record().find(p.name);
        if (it == record().end()) {
            // A file added to the checkout later (a seed, an example) may
            // use what the language has grown since: it has no record.
            if (p.fromCheckout) changedInputs.push_back(p.name);
            else ADD_FAILURE() << p.name << " is not in the record " << recorded::recordPath();
            continue;
        }
        if (recorded::inputField(it->second) != recorded::inputField(line)) {
            if (p.fromCheckout) {
                changedInputs.push_back(p.name);
                continue;
            }
            ADD_FAILURE() << p.name << ": the generated program is not the recorded one; record again";
            continue;
        }
        ++compared;
        EXPECT_EQ(it->second, line) << p.name << " differs in" << differingFields(it->second, line)
                                    << " (args:" << [&] {
                                           std::string a;
                                           for (const std::string& w : p.args) a += " " + w;
                                           return a;
                                       }() << ")";
    }
    if (!changedInputs.empty()) {
        std::cout << "not compared, inputs changed or added since the record:";
        for (const std::string& n : changedInputs) std::cout << " " << n;
        std::cout << "\n";
    }
    EXPECT_GT(compared, 0u) << "every program of " << part.name << " has changed since the record";
    std::cout << compared << " of " << programs.size() << " programs compared\n";
}

INSTANTIATE_TEST_SUITE_P(Parts, RecordedOutputs, ::testing::ValuesIn(allParts()), testutil::CaseName());

}  // namespace
