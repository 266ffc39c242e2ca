#include "instruction_choice.h"

#include <cstdlib>
#include <cstring>

#include "x86_intrinsics.h"

#if X86_INTRINSICS && __has_include(<sys/platform/x86.h>)
// The header is C: its functions return _Bool, which g++ takes in C++ and
// clang does not.
#if defined(__clang__)
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
#else
#include <sys/platform/x86.h>
#endif
#endif

namespace common {

namespace {

#if X86_INTRINSICS
// The processor is asked at the first call, not when this file's statics
// start: a program's own statics may choose before that. LZCNT is not
// checked on its own, because clang's builtin does not know it; every
// processor with AVX2 and BMI2 has it. Where the C library tells what the
// processor has and the system lets a program use (glibc 2.33 and later),
// the library is asked: it found that out when the program started, and
// each question of the processor itself costs a trap of some microseconds
// under a hypervisor.
struct Features {
    bool avx2 = false;
    bool avx512 = false;
};
const Features& features() {
    static const Features found = [] {
        Features f;
#if __has_include(<sys/platform/x86.h>)
        f.avx2 = CPU_FEATURE_ACTIVE(AVX2) && CPU_FEATURE_ACTIVE(BMI1) && CPU_FEATURE_ACTIVE(BMI2) &&
                 CPU_FEATURE_ACTIVE(POPCNT) && CPU_FEATURE_ACTIVE(FMA);
        f.avx512 = f.avx2 && CPU_FEATURE_ACTIVE(AVX512F) && CPU_FEATURE_ACTIVE(AVX512BW) &&
                   CPU_FEATURE_ACTIVE(AVX512CD) && CPU_FEATURE_ACTIVE(AVX512DQ) && CPU_FEATURE_ACTIVE(AVX512VL);
#else
        __builtin_cpu_init();
        f.avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
                 __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("fma");
        f.avx512 = f.avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                   __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx512dq") &&
                   __builtin_cpu_supports("avx512vl");
#endif
        return f;
    }();
    return found;
}
#endif

}  // namespace

bool instructions_available(Instructions instructions) {
    switch (instructions) {
    case Instructions::baseline: return true;
#if X86_INTRINSICS
    case Instructions::avx2: return features().avx2;
    case Instructions::avx512: return features().avx512;
#else
    default: return false;
#endif
    }
    return false;
}

const char* instructions_name(Instructions instructions) {
    switch (instructions) {
    case Instructions::baseline: return "baseline";
    case Instructions::avx2: return "avx2";
    case Instructions::avx512: return "avx512";
    }
    return "?";
}

InstructionChoice choose_instructions(const char* variable) {
    InstructionChoice choice;
    const Instructions widest = instructions_available(Instructions::avx512) ? Instructions::avx512
                                : instructions_available(Instructions::avx2) ? Instructions::avx2
                                                                             : Instructions::baseline;
    choice.chosen = widest;
    const char* const wanted = std::getenv(variable);
    if (wanted == nullptr || *wanted == '\0') return choice;
    for (Instructions instructions : ALL_INSTRUCTIONS) {
        if (std::strcmp(wanted, instructions_name(instructions)) != 0) continue;
        if (instructions_available(instructions)) choice.chosen = instructions;
        else choice.warning = std::string("warning: this processor lacks ") + wanted + "; " + instructions_name(widest) + " runs";
        return choice;
    }
    choice.warning = std::string("warning: \"") + wanted + "\" is none of baseline, avx2 and avx512; " +
                     instructions_name(widest) + " runs";
    return choice;
}

}  // namespace common
