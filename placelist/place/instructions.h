// The instruction set of placelist's block scans. The search for END in
// the coordinate files, and the Gazetteer listing's line scan, look at 64
// bytes at a time. They use the widest instruction set the processor has,
// or a narrower one named by PLACELIST_INSTRUCTIONS (common/simd's rule; a
// testing aid). Every instruction set finds what the plain reading finds.
#pragma once

#include <string>

#include "instruction_choice.h"

namespace placelist {

using common::ALL_INSTRUCTIONS;
using common::Instructions;
using common::instructions_available;
using common::instructions_name;

constexpr const char* INSTRUCTIONS_VARIABLE = "PLACELIST_INSTRUCTIONS";

// Chosen once for the run, at the first call.
inline const common::InstructionChoice& instruction_choice() {
    static const common::InstructionChoice choice = common::choose_instructions(INSTRUCTIONS_VARIABLE);
    return choice;
}
inline Instructions chosen_instructions() { return instruction_choice().chosen; }
// Why PLACELIST_INSTRUCTIONS was not followed, or "" if it was followed or
// is not set. The command line shows it before anything else.
inline const std::string& instructions_warning() { return instruction_choice().warning; }

}  // namespace placelist
