// The instruction sets as test parameters: each fast path is a test of its
// own for each set, which skips, saying so, where the processor lacks it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "instruction_choice.h"

namespace testing_support {

inline std::string instruction_set_name(common::Instructions instructions) {
    return common::instructions_name(instructions);
}

// The parameter's part of a test's name.
inline std::string instruction_set_name(const testing::TestParamInfo<common::Instructions>& parameter) {
    return instruction_set_name(parameter.param);
}

}  // namespace testing_support

// Skips the test where the processor (or the build) lacks `instructions`.
#define SKIP_WITHOUT(instructions)                                                                   \
    if (!common::instructions_available(instructions))                                               \
    GTEST_SKIP() << "this processor lacks " << testing_support::instruction_set_name(instructions) \
                 << ": its fast paths are not tested here"

// Declares `suite`, a test suite run once for each instruction set (the set
// is GetParam()), each run skipped where the processor lacks its set.
#define INSTRUCTION_SET_SUITE(suite)                                                                  \
    class suite : public testing::TestWithParam<common::Instructions> {                               \
    protected:                                                                                        \
        void SetUp() override { SKIP_WITHOUT(GetParam()); }                                           \
    };                                                                                                \
    INSTANTIATE_TEST_SUITE_P(EveryInstructionSet, suite, testing::ValuesIn(common::ALL_INSTRUCTIONS), \
                             [](const auto& parameter) { return testing_support::instruction_set_name(parameter); })
