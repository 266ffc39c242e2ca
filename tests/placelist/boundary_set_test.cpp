// BoundarySet: a set's two file names and its layout, from a base name or
// from either file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "boundary2000/attribute_index.h"
#include "placelist_tests.h"

using fixtures::inserted;
using fixtures::replaced;
using fixtures::with;
using namespace placelist;
using namespace placelist_tests;

TEST(BoundarySet, NamesAndLayoutsByBaseName) {
    struct Case {
        const char* base;
        bool cs;
        int lines;
    };
    for (Case c : {Case{"pl34", false, 7}, Case{"cs34", true, 8}, Case{"st99", false, 6}, Case{"data/cs34", true, 8},
                   Case{"data/st34", false, 6}, Case{"cs/pl34", false, 7}, Case{"st/cs34", true, 8},
                   Case{"./data/cs", true, 8}, Case{"c", false, 7}, Case{"Cs34", false, 7}, Case{"ST99", false, 7}}) {
        BoundarySet set = make_boundary_set(c.base);
        EXPECT_EQ(set.cs_set, c.cs) << c.base;
        EXPECT_EQ(set.attribute_lines_per_record, c.lines) << c.base;
        EXPECT_EQ(set.attribute_name, std::string(c.base) + "_d00a.dat");
        EXPECT_EQ(set.coordinate_name, std::string(c.base) + "_d00.dat");
    }
    std::string long_base(300, 'x');
    EXPECT_EQ(make_boundary_set(long_base).coordinate_name, long_base + "_d00.dat");
}

// A file of the set names it as its base name does.
TEST(BoundarySet, EitherFileNamesItsSet) {
    struct Case {
        const char* operand;
        const char* base;
    };
    for (Case c : {Case{"pl34", "pl34"}, Case{"pl34_d00.dat", "pl34"}, Case{"pl34_d00a.dat", "pl34"},
                   Case{"data/cs34_d00.dat", "data/cs34"}, Case{"pl34_d00.dat_d00a.dat", "pl34_d00.dat"},
                   Case{"pl34_d00.da", "pl34_d00.da"}, Case{"pl34_D00.DAT", "pl34_D00.DAT"}, Case{"_d00.dat", ""}}) {
        BoundarySet set = boundary_set_for(c.operand);
        EXPECT_EQ(set.base, c.base) << c.operand;
        EXPECT_EQ(set.coordinate_name, std::string(c.base) + "_d00.dat");
    }
    EXPECT_TRUE(boundary_set_for("data/cs34_d00a.dat").cs_set);
    EXPECT_EQ(boundary_set_for("st99_d00.dat").attribute_lines_per_record, 6);
}
