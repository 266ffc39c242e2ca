#include "boundary_set.h"

namespace placelist {

BoundarySet make_boundary_set(const std::string& base) {
    BoundarySet set;
    set.base = base;
    set.attribute_name = base + "_d00a.dat";
    set.coordinate_name = base + "_d00.dat";
    std::size_t slash = base.rfind('/');
    set.cs_set = base.compare(slash == std::string::npos ? 0 : slash + 1, 2, "cs") == 0;
    set.attribute_lines_per_record = set.cs_set ? 8 : 7;
    return set;
}

}  // namespace placelist
