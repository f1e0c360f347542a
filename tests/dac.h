// Sets one VGA DAC entry through its ports, as the program does.
#pragma once

#include <cstdint>

#include "pc/pc.h"

namespace testing_dac {

inline void SetEntry(int i, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    pc::OutPort(pc::kDacWriteIndex, static_cast<std::uint8_t>(i));
    pc::OutPort(pc::kDacData, r);
    pc::OutPort(pc::kDacData, g);
    pc::OutPort(pc::kDacData, b);
}

}  // namespace testing_dac
