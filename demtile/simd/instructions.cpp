#include "simd/instructions.h"

namespace demtile {

const common::InstructionChoice& instruction_choice() {
    static const common::InstructionChoice choice = common::choose_instructions(INSTRUCTIONS_VARIABLE);
    return choice;
}

}  // namespace demtile
