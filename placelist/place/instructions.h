// The instruction set of placelist's block scans: the END search of the
// coordinate files looks a block of 64 bytes at a time, and the Gazetteer
// listing scans its lines so, with the widest instruction set the
// processor has, or the narrower one PLACELIST_INSTRUCTIONS names
// (common/simd's rule; a testing aid). Every one finds what the plain
// reading finds.
#pragma once

#include <string>

#include "instruction_choice.h"

namespace placelist {

using common::ALL_INSTRUCTIONS;
using common::Instructions;
using common::instructions_available;
using common::instructions_name;

constexpr const char* INSTRUCTIONS_VARIABLE = "PLACELIST_INSTRUCTIONS";

// Chosen at the first call, once for the run.
inline const common::InstructionChoice& instruction_choice() {
    static const common::InstructionChoice choice = common::choose_instructions(INSTRUCTIONS_VARIABLE);
    return choice;
}
inline Instructions chosen_instructions() { return instruction_choice().chosen; }
// Why PLACELIST_INSTRUCTIONS was not followed ("" where it was, or is not
// set), for the command line to tell of before anything else.
inline const std::string& instructions_warning() { return instruction_choice().warning; }

}  // namespace placelist
