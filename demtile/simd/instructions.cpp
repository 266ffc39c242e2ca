#include "simd/instructions.h"

#include <cstdio>

namespace demtile {

namespace {

Instructions choose() {
    const common::InstructionChoice choice = common::choose_instructions(INSTRUCTIONS_VARIABLE);
    if (!choice.warning.empty()) std::fprintf(stderr, "*** \"%s\": %s\n", INSTRUCTIONS_VARIABLE, choice.warning.c_str());
    return choice.chosen;
}

const Instructions CHOSEN = choose();

}  // namespace

Instructions chosen_instructions() { return CHOSEN; }

}  // namespace demtile
