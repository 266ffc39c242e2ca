// The instruction sets as test parameters: each fast path is a test of its
// own for each set, which skips, saying so, where the processor lacks it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "simd/instructions.h"

namespace testing_support {

inline std::string instruction_set_name(demtile::Instructions instructions) {
    switch (instructions) {
    case demtile::Instructions::baseline: return "baseline";
    case demtile::Instructions::avx2: return "avx2";
    case demtile::Instructions::avx512: return "avx512";
    }
    return "unknown";
}

// The parameter's part of a test's name.
inline std::string instruction_set_name(const testing::TestParamInfo<demtile::Instructions>& parameter) {
    return instruction_set_name(parameter.param);
}

}  // namespace testing_support

// Skips the test where the processor (or the build) lacks `instructions`.
#define SKIP_WITHOUT(instructions)                                                                     \
    if (!demtile::instructions_available(instructions))                                                             \
    GTEST_SKIP() << "this processor lacks " << testing_support::instruction_set_name(instructions)   \
                 << ": its fast paths are not tested here"
