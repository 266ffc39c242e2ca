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

// The choice, made the first time it is asked for. Its warning says why
// DEMTILE_INSTRUCTIONS was not followed; the program shows it before
// anything else.
const common::InstructionChoice& instruction_choice();

// The set the fast paths use.
inline Instructions chosen_instructions() { return instruction_choice().chosen; }

}  // namespace demtile
