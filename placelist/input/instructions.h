// The instruction set of placelist's block scans, chosen once.
#pragma once

#include <string>

namespace placelist {

// The END search of the coordinate files looks a block of 64 bytes at a
// time, and the Gazetteer listing scans its lines so, with the widest
// instruction set the processor has, or the narrower one that the
// environment variable PLACELIST_INSTRUCTIONS names ("baseline", "avx2",
// "avx512"; a testing aid); every one finds what the plain reading finds.
enum class Instructions { baseline, avx2, avx512 };
constexpr Instructions ALL_INSTRUCTIONS[] = {Instructions::baseline, Instructions::avx2, Instructions::avx512};
constexpr const char* INSTRUCTIONS_VARIABLE = "PLACELIST_INSTRUCTIONS";
bool instructions_available(Instructions instructions);
Instructions chosen_instructions();
// Why PLACELIST_INSTRUCTIONS was not followed ("" where it was, or is not
// set), for the command line to tell of before anything else.
const std::string& instructions_warning();
const char* instructions_name(Instructions instructions);  // as PLACELIST_INSTRUCTIONS names it

}  // namespace placelist
