// The instruction set chosen under a program's variable: the widest
// available, the one named where the processor has it, else the widest
// with a warning.
#include "instruction_choice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using common::Instructions;

const char VARIABLE[] = "COMMON_TESTS_INSTRUCTIONS";

Instructions widest() {
    return common::instructions_available(Instructions::avx512) ? Instructions::avx512
           : common::instructions_available(Instructions::avx2) ? Instructions::avx2
                                                                : Instructions::baseline;
}

common::InstructionChoice choice_under(const char* value) {
    if (value == nullptr) unsetenv(VARIABLE);
    else setenv(VARIABLE, value, 1);
    common::InstructionChoice choice = common::choose_instructions(VARIABLE);
    unsetenv(VARIABLE);
    return choice;
}

TEST(InstructionChoice, WidestUnlessNamed) {
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        const common::InstructionChoice choice = choice_under(value);
        EXPECT_EQ(choice.chosen, widest());
        EXPECT_EQ(choice.warning, "");
    }
    EXPECT_TRUE(common::instructions_available(Instructions::baseline));
    for (Instructions instructions : common::ALL_INSTRUCTIONS) {
        const common::InstructionChoice choice = choice_under(common::instructions_name(instructions));
        if (common::instructions_available(instructions)) {
            EXPECT_EQ(choice.chosen, instructions);
            EXPECT_EQ(choice.warning, "");
        } else {
            EXPECT_EQ(choice.chosen, widest());
            EXPECT_EQ(choice.warning, std::string("warning: this processor lacks ") + common::instructions_name(instructions) +
                                          "; " + common::instructions_name(widest()) + " runs");
        }
    }
}

TEST(InstructionChoice, UnknownNameIgnoredWithAWarning) {
    const common::InstructionChoice choice = choice_under("sse9");
    EXPECT_EQ(choice.chosen, widest());
    EXPECT_EQ(choice.warning, std::string("warning: \"sse9\" is none of baseline, avx2 and avx512; ") +
                                  common::instructions_name(widest()) + " runs");
}

}  // namespace
