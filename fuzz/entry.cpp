// libFuzzer entry point: one property check of checks.h per target, chosen
// by FUZZ_CHECK at compile time. A broken property aborts with its
// description, so that libFuzzer keeps the input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string why = FUZZ_CHECK(data, size);
    if (!why.empty()) {
        std::fprintf(stderr, "\n*** property broken: %s\n", why.c_str());
        std::abort();
    }
    return 0;
}
