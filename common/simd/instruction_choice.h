// Which instruction set a program's fast paths use. It is chosen once, at
// the first call.
#pragma once

#include <string>

namespace common {

enum class Instructions { baseline, avx2, avx512 };
constexpr Instructions ALL_INSTRUCTIONS[] = {Instructions::baseline, Instructions::avx2, Instructions::avx512};

// Whether this processor and this build support `instructions`, that is,
// every feature of its target in x86_intrinsics.h.
bool instructions_available(Instructions instructions);

// "baseline", "avx2" or "avx512": the names the environment variable takes.
const char* instructions_name(Instructions instructions);

struct InstructionChoice {
    Instructions chosen = Instructions::baseline;
    // Why the variable was not followed, or "" if it was followed or is not
    // set. For example "warning: this processor lacks avx512; avx2 runs".
    // The program shows it, under the variable's name, before anything else.
    std::string warning;
};

// Chooses the widest instruction set available, or a narrower one named
// by the environment variable `variable` (DEMTILE_INSTRUCTIONS,
// PLACELIST_INSTRUCTIONS). The variable lets one run and time the narrower
// fast paths on a processor with wider ones. An unknown name, or a set
// this processor lacks, is ignored with a warning.
InstructionChoice choose_instructions(const char* variable);

}  // namespace common
