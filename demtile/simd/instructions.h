// The instruction sets demtile's fast paths are built for, and the one this
// processor runs: chosen here, once, when the program starts.
#pragma once

#include "x86_intrinsics.h"

#if X86_INTRINSICS
#define DEMTILE_X86_BUILD 1
#else
#define DEMTILE_X86_BUILD 0
#endif

// The target attributes of the wider builds: AVX2 with BMI1, BMI2, POPCNT
// and FMA (x86-64-v3), and AVX-512 F, BW, CD, DQ and VL on top (x86-64-v4).
#define DEMTILE_AVX2 "avx2,bmi,bmi2,popcnt,fma"
#define DEMTILE_AVX512 DEMTILE_AVX2 ",avx512f,avx512bw,avx512cd,avx512dq,avx512vl"

namespace demtile {

enum class Instructions { baseline, avx2, avx512 };
constexpr Instructions ALL_INSTRUCTIONS[] = {Instructions::baseline, Instructions::avx2, Instructions::avx512};

// Whether this processor (and this build) has `instructions`.
bool available(Instructions instructions);

// What the fast paths run: the widest instruction set available, unless the
// environment variable DEMTILE_INSTRUCTIONS names a narrower one
// ("baseline", "avx2" or "avx512"), for testing and timing the narrower
// paths.
Instructions chosen_instructions();

constexpr const char* INSTRUCTIONS_VARIABLE = "DEMTILE_INSTRUCTIONS";

// "baseline", "avx2" or "avx512", as DEMTILE_INSTRUCTIONS names them.
const char* instructions_name(Instructions instructions);

}  // namespace demtile
