// The small rules of names: suffixes, the last part of a path, a list of
// names in a message, what is said of a file that cannot be opened.
#include "text_names.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

TEST(TextNames, Suffixes) {
    EXPECT_TRUE(common::ends_with("pl34_d00.dat", "_d00.dat"));
    EXPECT_FALSE(common::ends_with("pl34_D00.DAT", "_d00.dat"));
    EXPECT_FALSE(common::ends_with(".dat", "_d00.dat"));
    EXPECT_TRUE(common::ends_with("", ""));
    EXPECT_TRUE(common::ends_with_case("TL_2023_34_PLACE.DBF", ".dbf"));
    EXPECT_TRUE(common::ends_with_case("n34w078.HGT", ".hgt"));
    EXPECT_FALSE(common::ends_with_case("a.dbf.zip", ".dbf"));
    EXPECT_FALSE(common::ends_with_case("bf", ".dbf"));
}

TEST(TextNames, LastPart) {
    EXPECT_EQ(common::last_part("dems/N34W078.hgt"), "N34W078.hgt");
    EXPECT_EQ(common::last_part("N34W078.hgt"), "N34W078.hgt");
    EXPECT_EQ(common::last_part("DEM/"), "");
    EXPECT_EQ(common::last_part("/a/b/c"), "c");
}

// What both programs say of a directory: the hint to name its files, the
// directory written once without the slashes after it.
TEST(TextNames, DirectoryText) {
    const struct {
        std::string program, path, text;
    } cases[] = {
        {"demtile", "dems", "a directory: name the files in it (demtile dems/*)"},
        {"demtile", "dems//", "a directory: name the files in it (demtile dems/*)"},
        {"placelist", "data/census/", "a directory: name the files in it (placelist data/census/*)"},
        {"placelist", ".", "a directory: name the files in it (placelist ./*)"},
        {"demtile", "/", "a directory: name the files in it (demtile /*)"},
    };
    for (const auto& [program, path, text] : cases) EXPECT_EQ(common::directory_text(program, path), text) << path;
}

// What both programs say of a file that cannot be opened: a missing one in
// the words scripts look for, any other by the system's reason.
TEST(TextNames, OpenFailureText) {
    EXPECT_EQ(common::open_failure_text(ENOENT), "File Not Found!");
    EXPECT_EQ(common::open_failure_text(EACCES), "Permission denied");
    EXPECT_EQ(common::open_failure_text(ENOTDIR), "Not a directory");
    EXPECT_EQ(common::open_failure_text(ELOOP), "Too many levels of symbolic links");
}

TEST(TextNames, QuotedNames) {
    const std::vector<std::string> names = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
    const struct {
        std::size_t count, shown, total;
        std::string text;
    } cases[] = {
        {0, 8, 0, ""},
        {1, 8, 1, "\"a\""},
        {2, 8, 2, "\"a\" and \"b\""},
        {3, 8, 3, "\"a\", \"b\" and \"c\""},
        {8, 8, 8, "\"a\", \"b\", \"c\", \"d\", \"e\", \"f\", \"g\" and \"h\""},
        {9, 8, 9, "\"a\", \"b\", \"c\", \"d\", \"e\", \"f\", \"g\", \"h\" and 1 more"},
        {10, 2, 10, "\"a\", \"b\" and 8 more"},
        // names kept of a larger count: the count says how many more
        {2, 2, 5, "\"a\", \"b\" and 3 more"},
        {0, 8, 4, " and 4 more"},
    };
    for (const auto& [count, shown, total, text] : cases) {
        const std::vector<std::string> given(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(count));
        EXPECT_EQ(common::quoted_names(given, shown, total), text) << count << " names, " << shown << " shown of " << total;
    }
}

}  // namespace
