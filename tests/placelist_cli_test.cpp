// End-to-end runs of the built placelist on fixture file pairs.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "boundary_fixture.h"
#include "boundary_input.h"
#include "boundary_set.h"
#include "dem_fixture.h"
#include "process.h"
#include "record_pairing.h"

using testing_support::first_difference;
using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::run_program;
using testing_support::TempDir;

namespace {

const std::string USAGE = "\n*** Usage: placelist pl34 cs34 pl42 cs42 | sort > outputfile\n\n";

ProcessResult placelist_in(const TempDir& dir, std::vector<std::string> args) {
    args.insert(args.begin(), PLACELIST_PROGRAM);
    ProcessOptions options;
    options.directory = dir.path();
    return run_program(args, options);
}

// Writes BASE_d00.dat and BASE_d00a.dat of `places` under `dir`.
void write_pair(const TempDir& dir, const std::string& base, const std::vector<fixtures::Place>& places) {
    fixtures::BoundaryOptions options;
    options.cs = placelist::make_boundary_set(base).cs_set;
    fixtures::write_file(dir / (base + "_d00.dat"), fixtures::make_coordinates(places, options));
    fixtures::write_file(dir / (base + "_d00a.dat"), fixtures::make_attributes(places, options));
}

// The place lines the pairing writes for `places`, in process.
std::string expected_lines(const std::string& base, const std::vector<fixtures::Place>& places) {
    placelist::BoundarySet set = placelist::make_boundary_set(base);
    fixtures::BoundaryOptions options;
    options.cs = set.cs_set;
    std::string coordinates = fixtures::make_coordinates(places, options);
    std::string attributes = fixtures::make_attributes(places, options);
    placelist::TextInput c, a;
    placelist::open_input(c, reinterpret_cast<const unsigned char*>(coordinates.data()), coordinates.size());
    placelist::open_input(a, reinterpret_cast<const unsigned char*>(attributes.data()), attributes.size());
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    placelist::pair_inputs(set, c, a, out, stderr);
    std::fclose(out);
    std::string lines(text, size);
    std::free(text);
    return lines;
}

}  // namespace

TEST(PlacelistRun, CommandLineAndOpenFailures) {
    TempDir dir;
    const std::vector<fixtures::Place> one = {{7, -74.75, 40.22, "Trenton", 4}};
    write_pair(dir, "pl34", one);
    fixtures::write_file(dir / "pl35_d00.dat", fixtures::make_coordinates(one));  // no attribute file
    fixtures::write_file(dir / "pl36_d00a.dat", fixtures::make_attributes(one));  // no coordinate file

    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out, err;
    };
    const Case cases[] = {
        {{}, 1, "", USAGE},
        {{"--version"}, 0, "placelist " PLACELIST_VERSION_TEXT "\n", ""},
        {{"pl99"}, 0, "",
         "\a\n*** Error opening coordinate file: \"pl99_d00.dat\"!\n*** Error opening attribute file : \"pl99_d00a.dat\"!\n\n"},
        {{"pl35"}, 0, "", "\a\n*** Error opening attribute file : \"pl35_d00a.dat\"!\n\n"},
        {{"pl36"}, 0, "", "\a\n*** Error opening coordinate file: \"pl36_d00.dat\"!\n\n"},
        {{"pl34", "pl99", "pl34"}, 0, "Trenton, 40.220000, 74.750000\nTrenton, 40.220000, 74.750000\n",
         "\a\n*** Error opening coordinate file: \"pl99_d00.dat\"!\n*** Error opening attribute file : \"pl99_d00a.dat\"!\n\n"},
    };
    for (const Case& c : cases) {
        ProcessResult run = placelist_in(dir, c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
    for (const char* flag : {"--help", "-h"}) {
        ProcessResult help = placelist_in(dir, {flag});
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.out.rfind("Usage: placelist [--utf8] pl34 cs34 pl42 cs42 | sort > places.txt\n", 0), 0u);
        EXPECT_EQ(help.err, "");
    }
}

TEST(PlacelistRun, SetsInDirectoriesLongNamesAndCsSets) {
    TempDir dir;
    // A path of over 300 characters, whose last component is a cs set.
    std::string directory = "data";
    for (int i = 0; i < 6; ++i) directory += "/" + std::string(50, static_cast<char>('a' + i));
    std::filesystem::create_directories(dir / directory);
    const std::string cs_base = directory + "/cs34";
    const std::vector<fixtures::Place> townships = fixtures::sample_places(30, 5);
    write_pair(dir, cs_base, townships);
    const std::vector<fixtures::Place> places = fixtures::sample_places(20, 3);
    write_pair(dir, "pl34", places);

    ProcessResult run = placelist_in(dir, {"pl34", cs_base});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, expected_lines("pl34", places) + expected_lines("cs34", townships));
    EXPECT_NE(run.out.find("Ca\xf1on City"), std::string::npos);
}

TEST(PlacelistRun, LargePairStreamsThroughTheBuffers) {
    TempDir dir;
    const std::vector<fixtures::Place> places = fixtures::sample_places(3000, 97);
    write_pair(dir, "pl42", places);
    ASSERT_GT(std::filesystem::file_size(dir / "pl42_d00.dat"), 10'000'000u);
    ProcessResult run = placelist_in(dir, {"pl42"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(first_difference(run.out, expected_lines("pl42", places)), "");
}

TEST(PlacelistRun, ReadErrorEndsOnlyItsSet) {
    TempDir dir;
    const std::vector<fixtures::Place> one = {{7, -74.75, 40.22, "Trenton", 4}};
    write_pair(dir, "pl34", one);
    std::filesystem::create_directory(dir / "pl35_d00.dat");
    fixtures::write_file(dir / "pl35_d00a.dat", fixtures::make_attributes(one));
    ProcessResult run = placelist_in(dir, {"pl35", "pl34"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "Trenton, 40.220000, 74.750000\n");
    EXPECT_EQ(run.err, "*** \"pl35_d00.dat\": Is a directory\n");
}

// Place lines that cannot be written are a failure: a message with the
// system's reason, status 1, nothing more read. A pipe whose reader has gone
// ends the run quietly, as a broken pipe does.
TEST(PlacelistRun, OutputThatCannotBeWrittenFails) {
    TempDir dir;
    const std::vector<fixtures::Place> places = fixtures::sample_places(3000, 3);
    write_pair(dir, "pl34", places);
    struct Case {
        const char* name;
        testing_support::Output output;
        const char* file;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {"full", testing_support::Output::file, "/dev/full", 1, "*** standard output: No space left on device\n"},
        {"closed", testing_support::Output::closed, "", 1, "*** standard output: Bad file descriptor\n"},
        {"broken pipe", testing_support::Output::broken_pipe, "", 128 + SIGPIPE, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessOptions options;
        options.directory = dir.path();
        options.output = c.output;
        options.output_file = c.file;
        for (std::vector<std::string> args : {std::vector<std::string>{"pl34"}, {"pl34", "pl34", "pl34"}}) {
            args.insert(args.begin(), PLACELIST_PROGRAM);
            ProcessResult run = run_program(args, options);
            EXPECT_EQ(run.status, c.status);
            EXPECT_EQ(run.err, c.err);
        }
    }
}

// A small file system that fills: the list is short, and the run says so.
TEST(PlacelistRun, FullFileSystemFails) {
    TempDir dir;
    TempDir small;
    if (mount("tmpfs", small.path().c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
    const std::vector<fixtures::Place> places = fixtures::sample_places(3000, 3);
    write_pair(dir, "pl34", places);
    ProcessOptions options;
    options.directory = dir.path();
    options.output = testing_support::Output::file;
    options.output_file = small / "places.txt";
    ProcessResult run = run_program({PLACELIST_PROGRAM, "pl34"}, options);
    const std::string written = testing_support::read_file(small / "places.txt");
    umount(small.path().c_str());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "*** standard output: No space left on device\n");
    const std::string whole = expected_lines("pl34", places);
    EXPECT_LT(written.size(), whole.size());
    EXPECT_EQ(whole.compare(0, written.size(), written), 0);
}

TEST(PlacelistRun, Utf8Names) {
    TempDir dir;
    write_pair(dir, "pl08", {{1, -105.23, 38.44, "Ca\xf1on City", 4}});
    ProcessResult latin1 = placelist_in(dir, {"pl08"});
    EXPECT_EQ(latin1.out, "Ca\xf1on City, 38.440000, 105.230000\n");
    ProcessResult utf8 = placelist_in(dir, {"--utf8", "pl08"});
    EXPECT_EQ(utf8.status, 0);
    EXPECT_EQ(utf8.out, "Ca\xc3\xb1on City, 38.440000, 105.230000\n");
    ProcessResult alone = placelist_in(dir, {"--utf8"});
    EXPECT_EQ(alone.status, 1);
    EXPECT_EQ(alone.err, USAGE);
}
