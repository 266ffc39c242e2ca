// The boundary record pairing on two arbitrary byte strings, the
// coordinate file and the attribute file: the input's first two bytes say
// where the one ends, the third whether the set is a cs set. The block
// search for END words must agree with the word-at-a-time one.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "boundary_input.h"
#include "boundary_set.h"
#include "record_pairing.h"

namespace {

std::vector<std::size_t> end_words(const std::uint8_t* data, std::size_t size, bool by_words) {
    placelist::TextInput input;
    placelist::open_input(input, data, size);
    std::vector<std::size_t> found;
    while (by_words ? placelist::skip_to_end_word_by_words(input) : placelist::skip_to_end_word(input))
        found.push_back(static_cast<std::size_t>(input.next - data));
    return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    static std::FILE* sink = std::fopen("/dev/null", "w");
    std::size_t split = (static_cast<std::size_t>(data[0]) | static_cast<std::size_t>(data[1]) << 8) % (size - 2);
    const std::uint8_t* coordinates = data + 3;
    const std::uint8_t* attributes = coordinates + split;
    std::size_t attribute_size = size - 3 - split;

    placelist::BoundarySet set = placelist::make_boundary_set((data[2] & 1) != 0 ? "cs34" : "pl34");
    placelist::TextInput coordinate_input, attribute_input;
    placelist::open_input(coordinate_input, coordinates, split);
    placelist::open_input(attribute_input, attributes, attribute_size);
    placelist::pair_inputs(set, coordinate_input, attribute_input, sink, sink);

    if (end_words(coordinates, split, false) != end_words(coordinates, split, true)) std::abort();
    return 0;
}
