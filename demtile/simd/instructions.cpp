#include "simd/instructions.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace demtile {

namespace {

bool has(Instructions instructions) {
#if DEMTILE_X86_BUILD
    __builtin_cpu_init();
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                      __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt") &&
                      __builtin_cpu_supports("fma");
    const bool avx512 = avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                        __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx512dq") &&
                        __builtin_cpu_supports("avx512vl");
    switch (instructions) {
    case Instructions::baseline: return true;
    case Instructions::avx2: return avx2;
    case Instructions::avx512: return avx512;
    }
    return false;
#else
    return instructions == Instructions::baseline;
#endif
}

// The widest available, or the one DEMTILE_INSTRUCTIONS names where this
// processor has it: a way to run and time the narrower fast paths on a
// processor that has wider ones. A name that is not an instruction set, or
// one this processor lacks, is ignored, with a message.
Instructions choose() {
    const Instructions widest = has(Instructions::avx512) ? Instructions::avx512
                                : has(Instructions::avx2) ? Instructions::avx2
                                                          : Instructions::baseline;
    const char* wanted = std::getenv(INSTRUCTIONS_VARIABLE);
    if (wanted == nullptr || *wanted == '\0') return widest;
    for (Instructions instructions : ALL_INSTRUCTIONS) {
        if (std::strcmp(wanted, instructions_name(instructions)) != 0) continue;
        if (has(instructions)) return instructions;
        std::fprintf(stderr, "*** \"%s\": warning: this processor lacks %s; %s runs\n", INSTRUCTIONS_VARIABLE, wanted,
                     instructions_name(widest));
        return widest;
    }
    std::fprintf(stderr, "*** \"%s\": warning: \"%s\" is none of baseline, avx2 and avx512; %s runs\n",
                 INSTRUCTIONS_VARIABLE, wanted, instructions_name(widest));
    return widest;
}

const Instructions CHOSEN = choose();

}  // namespace

bool available(Instructions instructions) { return has(instructions); }

Instructions chosen_instructions() { return CHOSEN; }

const char* instructions_name(Instructions instructions) {
    switch (instructions) {
    case Instructions::baseline: return "baseline";
    case Instructions::avx2: return "avx2";
    case Instructions::avx512: return "avx512";
    }
    return "?";
}

}  // namespace demtile
