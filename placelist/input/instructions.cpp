#include "input/instructions.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "input/x86_builds.h"

namespace placelist {

namespace {

#if PLACELIST_X86_BUILD
const bool HAVE_AVX2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                                                   __builtin_cpu_supports("bmi2"));
const bool HAVE_AVX512 = HAVE_AVX2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
#endif

// The widest available, or the one PLACELIST_INSTRUCTIONS names where
// this processor has it: a way to run and time the narrower fast paths on
// a processor that has wider ones. A name that is no instruction set, or
// one this processor lacks, is ignored, with a warning for the command
// line to show.
std::string warning;

Instructions choose() {
    Instructions widest = Instructions::baseline;
#if PLACELIST_X86_BUILD
    widest = HAVE_AVX512 ? Instructions::avx512 : HAVE_AVX2 ? Instructions::avx2 : Instructions::baseline;
#endif
    const char* const wanted = std::getenv(INSTRUCTIONS_VARIABLE);
    if (wanted == nullptr || *wanted == '\0') return widest;
    for (Instructions instructions : ALL_INSTRUCTIONS) {
        if (std::strcmp(wanted, instructions_name(instructions)) != 0) continue;
        if (instructions_available(instructions)) return instructions;
        warning = std::string("warning: this processor lacks ") + wanted + "; " + instructions_name(widest) + " runs";
        return widest;
    }
    warning = std::string("warning: \"") + wanted + "\" is none of baseline, avx2 and avx512; " + instructions_name(widest) +
              " runs";
    return widest;
}
const Instructions CHOSEN = choose();

}  // namespace

bool instructions_available(Instructions instructions) {
    switch (instructions) {
    case Instructions::baseline: return true;
#if PLACELIST_X86_BUILD
    case Instructions::avx2: return HAVE_AVX2;
    case Instructions::avx512: return HAVE_AVX512;
#else
    default: return false;
#endif
    }
    return false;
}

Instructions chosen_instructions() { return CHOSEN; }

const std::string& instructions_warning() { return warning; }

const char* instructions_name(Instructions instructions) {
    switch (instructions) {
    case Instructions::baseline: return "baseline";
    case Instructions::avx2: return "avx2";
    case Instructions::avx512: return "avx512";
    }
    return "?";
}

}  // namespace placelist
