#include "boundary2000/boundary_set.h"

namespace placelist {

namespace {

const char COORDINATE_SUFFIX[] = "_d00.dat";
const char ATTRIBUTE_SUFFIX[] = "_d00a.dat";

bool ends_with(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

BoundarySet make_boundary_set(const std::string& base) {
    BoundarySet set;
    set.base = base;
    set.attribute_name = base + ATTRIBUTE_SUFFIX;
    set.coordinate_name = base + COORDINATE_SUFFIX;
    const std::size_t slash = base.rfind('/');
    const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
    set.cs_set = base.compare(name, 2, "cs") == 0;
    const bool st_set = base.compare(name, 2, "st") == 0;
    set.attribute_lines_per_record = set.cs_set ? 8 : st_set ? 6 : 7;
    return set;
}

BoundarySet boundary_set_for(const std::string& operand) {
    for (const std::string suffix : {COORDINATE_SUFFIX, ATTRIBUTE_SUFFIX})
        if (ends_with(operand, suffix)) return make_boundary_set(operand.substr(0, operand.size() - suffix.size()));
    return make_boundary_set(operand);
}

bool names_a_set_file(const std::string& operand) {
    return ends_with(operand, COORDINATE_SUFFIX) || ends_with(operand, ATTRIBUTE_SUFFIX);
}

}  // namespace placelist
