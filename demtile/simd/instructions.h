// The instruction set demtile's fast paths run: chosen once, when the
// program starts, by common/simd's rule under DEMTILE_INSTRUCTIONS: the
// widest available, or a narrower one it names ("baseline", "avx2" or
// "avx512"), for testing and timing the narrower paths. The targets of the
// wider builds are COMMON_AVX2 and COMMON_AVX512 (x86_intrinsics.h).
#pragma once

#include "instruction_choice.h"
#include "x86_intrinsics.h"

namespace demtile {

using common::ALL_INSTRUCTIONS;
using common::Instructions;
using common::instructions_available;
using common::instructions_name;

constexpr const char* INSTRUCTIONS_VARIABLE = "DEMTILE_INSTRUCTIONS";

// What the fast paths run. Where DEMTILE_INSTRUCTIONS is not followed, the
// program has said why on standard error, before anything else.
Instructions chosen_instructions();

}  // namespace demtile
