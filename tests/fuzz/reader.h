// The fuzzer's bytes read one at a time; past the end, zeros.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    bool More() const { return at < size; }
    std::uint8_t Byte() { return at < size ? data[at++] : 0; }
};

}  // namespace fuzz
