#include "instructions.h"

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

const Instructions CHOSEN = has(Instructions::avx512) ? Instructions::avx512
                            : has(Instructions::avx2) ? Instructions::avx2
                                                      : Instructions::baseline;

}  // namespace

bool available(Instructions instructions) { return has(instructions); }

Instructions chosen_instructions() { return CHOSEN; }

}  // namespace demtile
