// The instruction set that demtile's fast paths use. It is chosen once,
// when the program starts, by common/simd's rule. By default that is the
// widest set available. DEMTILE_INSTRUCTIONS may name a narrower one
// ("baseline", "avx2" or "avx512"), to test and time the narrower paths.
// The wider builds use the targets COMMON_AVX2 and COMMON_AVX512
// (x86_intrinsics.h).
#pragma once

#include "instruction_choice.h"
#include "x86_intrinsics.h"

namespace demtile {

using common::ALL_INSTRUCTIONS;
using common::Instructions;
using common::instructions_available;
using common::instructions_name;

constexpr const char* INSTRUCTIONS_VARIABLE = "DEMTILE_INSTRUCTIONS";

// The set the fast paths use. If DEMTILE_INSTRUCTIONS cannot be followed,
// the program has already said why on standard error, before anything
// else.
Instructions chosen_instructions();

}  // namespace demtile
