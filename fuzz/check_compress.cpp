// The compressor on one fuzzed record, decoded with the decoder of
// formats.h.
#include <string>
#include <vector>

#include "checks.h"
#include "compress.h"
#include "formats.h"

namespace fuzzcheck {

std::string compressRecord(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return "";  // records have at least two bytes
    const std::uint16_t length = static_cast<std::uint16_t>(size > 65535 ? 65535 : size);
    const std::size_t bound = formats::worstCompressedLength(length);
    if (bound > Compressor::maxCompressedLength(length))
        return "the compressor's buffer size " + std::to_string(Compressor::maxCompressedLength(length)) +
               " is below the worst case " + std::to_string(bound);

    // One compressor for every input, as the converter keeps one for a run;
    // the destination is exactly as large as the compressor asks for.
    static Compressor compressor;
    std::vector<std::uint8_t> codes(Compressor::maxCompressedLength(length));
    const std::size_t written = compressor.compress(data, length, codes.data());
    if (written > bound)
        return std::to_string(written) + " code bytes for " + std::to_string(length) +
               " bytes, more than the worst case " + std::to_string(bound);

    std::vector<std::uint8_t> record;
    std::size_t used = 0;
    std::string why;
    if (!formats::decompress(codes.data(), written, length, record, used, why)) return "decoding: " + why;
    if (used != written)
        return std::to_string(written - used) + " code bytes left over behind the two streams";
    for (std::size_t i = 0; i < length; ++i)
        if (record[i] != data[i]) return "decoded byte " + std::to_string(i) + " differs from the record";
    why = formats::canonicalViolation(codes.data(), written, length);
    if (!why.empty()) return why;

    std::vector<std::uint8_t> again(codes.size());
    if (compressor.compress(data, length, again.data()) != written || again != codes)
        return "compressing the same record twice gives different codes";
    return "";
}

}  // namespace fuzzcheck
