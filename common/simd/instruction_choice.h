// The instruction set a program's fast paths run, chosen once at start.
#pragma once

#include <string>

namespace common {

enum class Instructions { baseline, avx2, avx512 };
constexpr Instructions ALL_INSTRUCTIONS[] = {Instructions::baseline, Instructions::avx2, Instructions::avx512};

// Whether this processor (and this build) has `instructions`: every
// feature of its targets in x86_intrinsics.h.
bool instructions_available(Instructions instructions);

// "baseline", "avx2" or "avx512", as the environment variable names them.
const char* instructions_name(Instructions instructions);

struct InstructionChoice {
    Instructions chosen = Instructions::baseline;
    // Why the variable was not followed ("" where it was, or is not set):
    // "warning: this processor lacks avx512; avx2 runs", for the program
    // to show under the variable's name before anything else.
    std::string warning;
};

// The widest instruction set available, or the narrower one the
// environment variable `variable` names (DEMTILE_INSTRUCTIONS,
// PLACELIST_INSTRUCTIONS), a way to run and time the narrower fast paths
// on a processor that has wider ones. A name that is no instruction set,
// or one this processor lacks, is ignored, with a warning.
InstructionChoice choose_instructions(const char* variable);

}  // namespace common
