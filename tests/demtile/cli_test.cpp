// End-to-end runs of the built demtile on fixture DEMs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <algorithm>
#include <thread>
#include <string>
#include <vector>

#include "dem_fixture.h"
#include "dem/dem_header.h"
#include "byte_stream.h"
#include "generator_command_lines.h"
#include "process.h"
#include "demtile_tests.h"
#include "dem/profiles.h"
#include "instruction_sets.h"
#include "simd/instructions.h"
#include "tile/tile_file.h"

namespace {

const std::string USAGE =
    "Usage: demtile [OPTION]... FILE...\n"
    "Converts each elevation file (a USGS 1-degree DEM or an SRTM tile, as it is or\n"
    "gzip- or zip-compressed, or a GeoTIFF in latitude and longitude, as it is or\n"
    "in its zip or tar) into elevation tiles. \"demtile --help\" tells more.\n";
const std::string TILE = "34:35:77:78.elv";

// The tile demtile must write for a DEM: converted in process, written by
// write_tile.
std::string expected_tile(const std::string& dem) {
    common::ByteStream reader;
    common::open_stream(reader, reinterpret_cast<const unsigned char*>(dem.data()), dem.size());
    demtile::DemHeader header = demtile::read_header_bounds(reader);
    auto grid = demtile::make_grid();
    EXPECT_EQ(demtile::read_profiles(reader, *grid, nullptr).fault, demtile::ProfileFault::none);
    TempDir dir;
    EXPECT_EQ(demtile::save_tile(dir / "t", header.bounds, *grid), 0);
    return read_file(dir / "t");
}

std::string changed_header(std::string dem, std::size_t at, const std::string& by) {
    dem.replace(at, by.size(), by);
    return dem;
}

const std::string& sample_dem() {
    static const std::string dem = fixtures::make_dem({}, fixtures::sample_elevation);
    return dem;
}

}  // namespace

TEST(DemtileRun, ConvertsADemIntoItsTile) {
    TempDir dir;
    fixtures::write_file(dir / "wilmington-e", sample_dem());
    ProcessResult run = demtile_in(dir, {"wilmington-e"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "Reading \"wilmington-e\"... 25%... 50%... 75%...  Done!\n"
              "Writing \"34:35:77:78.elv\"... Done!\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(first_difference(read_file(dir / TILE), expected_tile(sample_dem())), "");
    EXPECT_EQ(entries(dir), (std::vector<std::string>{TILE, "wilmington-e"}));
}

TEST(DemtileRun, ReadsStandardInputAndEveryLayout) {
    struct Case {
        const char* name;
        fixtures::DemOptions options;
        const char* tile;
    };
    fixtures::DemOptions crlf;
    crlf.form = fixtures::DemForm::line_delimited;
    crlf.crlf = true;
    crlf.layout = fixtures::HeaderLayout::current;
    fixtures::DemOptions meridian;
    meridian.south_west_x = -3600;
    meridian.south_west_y = 51 * 3600;
    fixtures::DemOptions south;
    south.south_west_x = -61 * 3600;
    south.south_west_y = -35 * 3600;
    fixtures::DemOptions east;
    east.south_west_x = 10 * 3600;
    east.south_west_y = 45 * 3600;
    east.form = fixtures::DemForm::line_delimited;
    east.strip_trailing_blanks = true;
    for (const Case& c : {Case{"CR LF", crlf, "34:35:77:78.elv"}, Case{"prime meridian", meridian, "51:52:-0:1.elv"},
                          Case{"south", south, "-35:-34:60:61.elv"}, Case{"east", east, "45:46:-11:-10.elv"}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string dem = fixtures::make_dem(c.options, fixtures::sample_elevation);
        ProcessOptions piped;
        piped.input = dem;
        ProcessResult run = demtile_in(dir, {"-"}, piped);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, std::string("Reading \"-\"... 25%... 50%... 75%...  Done!\nWriting \"") + c.tile +
                               "\"... Done!\n");
        EXPECT_EQ(first_difference(read_file(dir / c.tile), expected_tile(dem)), "");
    }
}

// Standard input that is a file, even one opened past its start, is read
// from where it stands.
TEST(DemtileRun, StandardInputFromAFile) {
    TempDir dir;
    const std::string dem = fixtures::make_dem({}, fixtures::sample_elevation);
    const std::string junk = "not a DEM, to be passed over\n";
    fixtures::write_file(dir / "in", junk + dem);
    ProcessOptions from_file;
    from_file.input_file = dir / "in";
    from_file.input_offset = static_cast<long long>(junk.size());
    ProcessResult run = demtile_in(dir, {"-"}, from_file);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Reading \"-\"... 25%... 50%... 75%...  Done!\nWriting \"34:35:77:78.elv\"... Done!\n");
    EXPECT_EQ(first_difference(read_file(dir / "34:35:77:78.elv"), expected_tile(dem)), "");
}

// Command lines of one or more files, options anywhere: what each writes
// to the console, its status and the files it leaves. The inputs: a.dem
// (34:35:77:78), N34W078.hgt (an SRTM tile of the same cell and ground),
// -b.dem (-35:-34:60:61, a name that reads as an option), bad (not a DEM)
// and the empty directory out.
TEST(DemtileRun, CommandLines) {
    const std::string a_dem = sample_dem();
    fixtures::DemOptions south;
    south.south_west_x = -61 * 3600;
    south.south_west_y = -35 * 3600;
    const std::string b_dem = fixtures::make_dem(south, fixtures::sample_elevation);
    const std::string a = TILE, b = "-35:-34:60:61.elv";
    const std::string a_picture = "34:35:77:78.png", b_picture = "-35:-34:60:61.png";
    const std::string a_world = "34:35:77:78.pgw", b_world = "-35:-34:60:61.pgw";
    const std::map<std::string, std::string> tiles = {{a, expected_tile(a_dem)}, {b, expected_tile(b_dem)}};
    TempDir inputs;
    fixtures::write_file(inputs / "a.dem", a_dem);
    fixtures::write_file(inputs / "-b.dem", b_dem);
    fixtures::write_file(inputs / "bad", "# Some README\n\nNot a DEM at all.\n");
    fixtures::write_file(inputs / "N34W078.hgt", fixtures::make_srtm(1201, fixtures::sample_elevation));
    // A copy of the program that any user can run, for the runs as nobody.
    TempDir bin;
    std::filesystem::copy_file(DEMTILE_PROGRAM, bin / "demtile");
    chmod(bin.path().c_str(), 0755);

    auto read = [](const std::string& path) { return "Reading \"" + path + "\"... 25%... 50%... 75%...  Done!\n"; };
    auto writing = [](const std::string& path) { return "Writing \"" + path + "\"... Done!\n"; };
    // A picture's line, and its legend's: the sample's ground in both DEMs.
    const std::string legend = "Legend: bands from -100 0 1 25 50 75 100 125 150 175 200 225 250 275 300 m, relief "
                               "exaggerated 7 x; land of 4 to 278 m, the tile's 1st to 99th percentile\n";
    auto drawing = [&](const std::string& path) { return "Drawing \"" + path + "\"... Done!\n" + legend; };
    // --preview-range=0:400: land of 1 to 400 m, 13 bands of the smallest
    // round step that holds it (40 m), and 2000 m over 399 m rounds to 5.
    auto drawing_0_400 = [](const std::string& path) {
        return "Drawing \"" + path + "\"... Done!\nLegend: bands from -100 0 1 40 80 120 160 200 240 280 320 360 400 440 "
               "480 m, relief exaggerated 5 x; land of 1 to 400 m, as --preview-range gives it\n";
    };
    auto kept = [](const std::string& input, const std::string& tile) {
        return "*** \"" + input + "\": passed over: " + tile + " is there already, and --no-clobber keeps it\n";
    };
    const std::string not_a_range = "not a range of land for --preview-range: ";
    const std::string not_a_dem = "not a USGS DEM: the south-west corner longitude field holds no number";
    const std::string usage = USAGE;
    auto replaces = [](const std::string& input, const std::string& tile, const std::string& earlier) {
        return "*** \"" + input + "\": warning: " + tile + " replaces the tile \"" + earlier + "\" gave earlier in this run\n";
    };
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out, err;
        std::vector<std::string> written;  // beside the inputs
        mode_t out_mode = 0755;            // of the directory out
        bool unprivileged = false;         // run as nobody, where the tests run as root
    };
    const Case cases[] = {
        // Several files, each in turn; one that fails does not stop the next.
        {{"a.dem", "./-b.dem"}, 0, read("a.dem") + writing(a) + read("./-b.dem") + writing(b), "", {b, a}},
        {{"a.dem", "bad", "./-b.dem"}, 255, read("a.dem") + writing(a) + "Reading \"bad\"...\n" + read("./-b.dem") + writing(b),
         "*** \"bad\": " + not_a_dem + "\n", {b, a}},
        {{"nosuchfile", "a.dem", "."}, 255, read("a.dem") + writing(a),
         "*** \"nosuchfile\": File Not Found!\n*** \".\": a directory: name the files in it (demtile ./*)\n", {a}},
        // Only a file that does not exist is "File Not Found!"; any other
        // failure to open one is the system's reason.
        {{"a.dem/x.dem", "a.dem"}, 255, read("a.dem") + writing(a), "*** \"a.dem/x.dem\": Not a directory\n", {a}},
        {{"out/x.dem"}, 255, "", "*** \"out/x.dem\": Permission denied\n", {}, 0, true},
        // Two inputs of one cell: the second replaces the first one's tile,
        // and says so; the same file twice, likewise.
        {{"a.dem", "N34W078.hgt"}, 0, read("a.dem") + writing(a) + read("N34W078.hgt") + writing(a),
         replaces("N34W078.hgt", a, "a.dem"), {a}},
        {{"--preview", "a.dem", "./-b.dem", "a.dem"}, 0,
         read("a.dem") + writing(a) + drawing(a_picture) + read("./-b.dem") + writing(b) + drawing(b_picture) +
             read("a.dem") + writing(a) + drawing(a_picture),
         replaces("a.dem", a, "a.dem"), {b, b_picture, b_world, a, a_picture, a_world}},
        // Options before, between and after the files.
        {{"--preview", "a.dem"}, 0, read("a.dem") + writing(a) + drawing(a_picture), "", {a, a_picture, a_world}},
        {{"a.dem", "--preview"}, 0, read("a.dem") + writing(a) + drawing(a_picture), "", {a, a_picture, a_world}},
        {{"--preview", "a.dem", "./-b.dem"}, 0,
         read("a.dem") + writing(a) + drawing(a_picture) + read("./-b.dem") + writing(b) + drawing(b_picture), "",
         {b, b_picture, b_world, a, a_picture, a_world}},
        // "--" ends the options.
        {{"--", "-b.dem"}, 0, read("-b.dem") + writing(b), "", {b}},
        {{"--preview", "--", "-b.dem", "--preview"}, 255, read("-b.dem") + writing(b) + drawing(b_picture),
         "*** \"--preview\": File Not Found!\n", {b, b_picture, b_world}},
        // A wrong command line converts nothing.
        {{}, 1, "", usage, {}},
        {{"--preview"}, 1, "", usage, {}},
        {{"-q", "--"}, 1, "", usage, {}},
        {{"--bogus", "a.dem"}, 1, "", "*** \"--bogus\": no such option\n" + usage, {}},
        {{"a.dem", "-x"}, 1, "", "*** \"-x\": no such option\n" + usage, {}},
        {{"-qx", "a.dem"}, 1, "", "*** \"-x\": no such option\n" + usage, {}},
        {{"--quiet=yes", "a.dem"}, 1, "", "*** \"--quiet=yes\": no such option\n" + usage, {}},
        {{"a.dem", "-d"}, 1, "", "*** \"-d\": needs the directory for the tiles\n" + usage, {}},
        {{"a.dem", "--directory"}, 1, "", "*** \"--directory\": needs the directory for the tiles\n" + usage, {}},
        {{"--version", "a.dem"}, 0, "demtile " DEMTILE_VERSION_TEXT "\n", "", {}},
        // -q: failures and warnings alone.
        {{"-q", "a.dem", "bad"}, 255, "", "*** \"bad\": " + not_a_dem + "\n", {a}},
        {{"-q", "N34W078.hgt", "bad", "a.dem"}, 255, "",
         "*** \"bad\": " + not_a_dem + "\n" + replaces("a.dem", a, "N34W078.hgt"), {a}},
        {{"a.dem", "--quiet", "--preview"}, 0, "", "", {a, a_picture, a_world}},
        // -d: into a directory that exists.
        {{"-d", "out", "a.dem"}, 0, read("a.dem") + writing("out/" + a), "", {"out/" + a}},
        {{"a.dem", "--directory", "out/", "--preview"}, 0, read("a.dem") + writing("out/" + a) + drawing("out/" + a_picture),
         "", {"out/" + a, "out/" + a_picture, "out/" + a_world}},
        {{"--directory=out", "./-b.dem"}, 0, read("./-b.dem") + writing("out/" + b), "", {"out/" + b}},
        {{"-qdout", "a.dem", "bad"}, 255, "", "*** \"bad\": " + not_a_dem + "\n", {"out/" + a}},
        {{"-qd", "out", "a.dem", "N34W078.hgt"}, 0, "", replaces("N34W078.hgt", "out/" + a, "a.dem"), {"out/" + a}},
        // -d: a directory that cannot be written is found before any file
        // is read.
        {{"-d", "out", "a.dem", "./-b.dem"}, 255, "",
         "*** \"out\": Permission denied (the directory for the tiles must be writable)\n", {}, 0555, true},
        {{"-d", "missing", "a.dem"}, 255, "", "*** \"missing\": no such directory (the directory for the tiles must exist)\n",
         {}},
        {{"-d", "a.dem", "./-b.dem"}, 255, "", "*** \"a.dem\": not a directory (the tiles go into a directory)\n", {}},
        {{"--directory=", "a.dem"}, 255, "", "*** \"\": no such directory (the directory for the tiles must exist)\n", {}},
        // --preview-range: every picture's land bands over one range; it
        // draws the pictures, with or without --preview.
        {{"--preview-range=0:400", "a.dem"}, 0, read("a.dem") + writing(a) + drawing_0_400(a_picture), "",
         {a, a_picture, a_world}},
        {{"--preview", "--preview-range", "0:400", "a.dem", "./-b.dem"}, 0,
         read("a.dem") + writing(a) + drawing_0_400(a_picture) + read("./-b.dem") + writing(b) + drawing_0_400(b_picture),
         "", {b, b_picture, b_world, a, a_picture, a_world}},
        {{"--preview-range=-500:400", "-q", "a.dem"}, 0, "", "", {a, a_picture, a_world}},
        {{"a.dem", "--preview-range"}, 1, "", "*** \"--preview-range\": needs the range of the land, LOW:HIGH in meters\n" + usage, {}},
        {{"--preview-range=", "a.dem"}, 1, "", "*** \"--preview-range=\": needs the range of the land, LOW:HIGH in meters\n" + usage, {}},
        {{"--preview-range=400:0", "a.dem"}, 1, "", "*** \"400:0\": " + not_a_range + "LOW must be below HIGH\n" + usage, {}},
        {{"--preview-range", "5:5", "a.dem"}, 1, "", "*** \"5:5\": " + not_a_range + "LOW must be below HIGH\n" + usage, {}},
        {{"--preview-range=0:4e3", "a.dem"}, 1, "",
         "*** \"0:4e3\": " + not_a_range + "LOW:HIGH is two whole numbers of meters, such as 0:4000\n" + usage, {}},
        {{"--preview-range=400", "a.dem"}, 1, "",
         "*** \"400\": " + not_a_range + "LOW:HIGH is two whole numbers of meters, such as 0:4000\n" + usage, {}},
        {{"--preview-range=0:4000:", "a.dem"}, 1, "",
         "*** \"0:4000:\": " + not_a_range + "LOW:HIGH is two whole numbers of meters, such as 0:4000\n" + usage, {}},
        {{"--preview-range=-40000:0", "a.dem"}, 1, "",
         "*** \"-40000:0\": " + not_a_range + "an elevation beyond 32767 m, which no ground has\n" + usage, {}},
        // -n, --no-clobber: the first file of a cell gives its tile; a later
        // one is passed over, no failure, and nothing is replaced.
        {{"-n", "a.dem", "N34W078.hgt"}, 0, read("a.dem") + writing(a) + read("N34W078.hgt"), kept("N34W078.hgt", a), {a}},
        {{"--no-clobber", "--preview", "N34W078.hgt", "./-b.dem", "a.dem"}, 0,
         read("N34W078.hgt") + writing(a) + drawing(a_picture) + read("./-b.dem") + writing(b) + drawing(b_picture) +
             read("a.dem"),
         kept("a.dem", a), {b, b_picture, b_world, a, a_picture, a_world}},
        {{"-qnd", "out", "a.dem", "a.dem"}, 0, "", kept("a.dem", "out/" + a), {"out/" + a}},
        {{"--no-clobber=yes", "a.dem"}, 1, "", "*** \"--no-clobber=yes\": no such option\n" + usage, {}},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& arg : c.args) line += " " + arg;
        SCOPED_TRACE("demtile" + line);
        TempDir dir;
        for (const char* input : {"a.dem", "-b.dem", "bad", "N34W078.hgt"})
            std::filesystem::create_hard_link(inputs / input, dir / input);
        std::filesystem::create_directory(dir / "out");
        chmod((dir / "out").c_str(), c.out_mode);
        chmod(dir.path().c_str(), 0755);
        ProcessOptions options;
        options.unprivileged = c.unprivileged;
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), c.unprivileged ? bin / "demtile" : DEMTILE_PROGRAM);
        options.directory = dir.path();
        ProcessResult run = run_program(args, options);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
        std::vector<std::string> written;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
            const std::string name = std::filesystem::relative(entry.path(), dir.path()).string();
            if (name != "a.dem" && name != "-b.dem" && name != "bad" && name != "N34W078.hgt" && name != "out")
                written.push_back(name);
        }
        std::sort(written.begin(), written.end());
        std::vector<std::string> expected_written = c.written;
        std::sort(expected_written.begin(), expected_written.end());
        EXPECT_EQ(written, expected_written);
        for (const std::string& name : written) {
            const std::string file = std::filesystem::path(name).filename().string();
            if (tiles.count(file) != 0) EXPECT_EQ(first_difference(read_file(dir / name), tiles.at(file)), "") << name;
            else if (name.size() > 4 && name.substr(name.size() - 4) == ".pgw") {
                const std::string world = read_file(dir / name);  // its lines: PreviewWorldFile
                EXPECT_EQ(std::count(world.begin(), world.end(), '\n'), 6) << name;
            }
            else EXPECT_EQ(read_file(dir / name).substr(0, 8), "\x89PNG\r\n\x1a\n") << name;
        }
    }
    for (const char* flag : {"--help", "-h"}) {
        TempDir dir;
        fixtures::write_file(dir / "a.dem", a_dem);
        ProcessResult help = demtile_in(dir, {"a.dem", flag});
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.out.rfind("Usage: demtile [OPTION]... FILE...\n", 0), 0u);
        EXPECT_EQ(help.err, "");
        EXPECT_EQ(entries(dir), std::vector<std::string>{"a.dem"});
    }
}

// Runs side by side on one console, as under xargs -P, write whole lines:
// no line of one run breaks into a line of another. (A status of 255 would
// stop xargs: the wrapper gives it 1, as the README shows.)
TEST(DemtileRun, RunsSideBySideKeepTheirLinesWhole) {
    TempDir dir;
    std::map<std::string, int> expected;  // each line, and how often it is to come
    for (int i = 0; i < 6; ++i) {
        fixtures::DemOptions options;
        options.south_west_y = (30 + i) * 3600;
        const std::string name = "dem" + std::to_string(i);
        fixtures::write_file(dir / name, fixtures::make_dem(options, fixtures::sample_elevation));
        expected["Reading \"" + name + "\"... 25%... 50%... 75%...  Done!"] = 4;
        expected["Writing \"" + std::to_string(30 + i) + ":" + std::to_string(31 + i) + ":77:78.elv\"... Done!"] = 4;
    }
    fixtures::write_file(dir / "bad", "not a DEM\n");
    expected["Reading \"bad\"..."] = 24;
    expected["*** \"bad\": not a USGS DEM: the south-west corner longitude field holds no number"] = 24;
    std::string list;
    for (int round = 0; round < 4; ++round)
        for (int i = 0; i < 6; ++i) list += "dem" + std::to_string(i) + "\nbad\n";
    ProcessOptions options;
    options.directory = dir.path();
    options.input = list;
    ProcessResult run = run_program(
        {"/bin/sh", "-c", "xargs -P 8 -n 1 sh -c '\"$0\" \"$@\" || exit 1' " + std::string(DEMTILE_PROGRAM) + " 2>&1"},
        options);
    EXPECT_EQ(run.status, 123);  // xargs: some command failed
    std::map<std::string, int> seen;
    std::size_t at = 0;
    while (at < run.out.size()) {
        const std::size_t end = run.out.find('\n', at);
        ASSERT_NE(end, std::string::npos) << run.out.substr(at);
        ++seen[run.out.substr(at, end - at)];
        at = end + 1;
    }
    EXPECT_EQ(seen, expected);
}

// Each failure: its message, status 255, and no tile or part of one left.
TEST(DemtileRun, FailuresLeaveNoTile) {
    const std::string whole = sample_dem();
    fixtures::DemOptions utm;
    utm.reference_system = "     1";
    fixtures::DemOptions alaska;
    alaska.profiles = 601;
    struct Case {
        const char* name;
        std::string dem;
        std::string out, err;
    };
    const Case cases[] = {
        {"text", "# Some README\n\nNot a DEM at all.\n", "Reading \"in\"...\n",
         "*** \"in\": not a USGS DEM: the south-west corner longitude field holds no number\n"},
        {"empty", "", "", "*** \"in\": the file is empty\n"},
        {"UTM", fixtures::make_dem(utm, fixtures::sample_elevation), "Reading \"in\"...\n",
         "*** \"in\": not a geographic DEM: planimetric reference system code 1 (only 0, geographic, is converted)\n"},
        {"header only", whole.substr(0, 1024), "Reading \"in\"...\n",
         "*** \"in\": the DEM ends early: 0 of 1201 profiles complete\n"},
        {"fewer profiles", fixtures::make_dem(alaska, fixtures::sample_elevation),
         "Reading \"in\"... 25%... 50%...\n", "*** \"in\": the DEM ends early: 601 of 1201 profiles complete\n"},
        {"a profile twice", whole.substr(0, 1024 + 701 * 8192) + whole.substr(1024 + 700 * 8192),
         "Reading \"in\"... 25%... 50%...\n",
         "*** \"in\": profile 702 of 1201 is out of step: its header reads \"1 701 1201 1\" where \"1 702 1201 1\" (row, "
         "column, elevations, columns) belongs\n"},
        {"a quarter-degree DEM", changed_header(whole, 816, "0.750000E+000.750000E+00"), "Reading \"in\"...\n",
         "*** \"in\": resolution 0.75 x 0.75 arc-seconds; only DEMs of 3 x 3 arc-seconds, or Alaska's 6 and 9 x 3, are converted\n"},
        {"then endless zero bytes", whole.substr(0, 1024) + std::string(8 << 20, '\0'), "Reading \"in\"...\n",
         "*** \"in\": profile 1 of 1201 is out of step: its header reads \"0\" where \"1 1 1201 1\" (row, column, "
         "elevations, columns) belongs\n"},
        {"cut in the last profile", whole.substr(0, whole.size() - 2000),
         "Reading \"in\"... 25%... 50%... 75%... \n", "*** \"in\": the DEM ends early: 1200 of 1201 profiles complete\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fixtures::write_file(dir / "in", c.dem);
        ProcessResult run = demtile_in(dir, {"in"});
        EXPECT_EQ(run.status, 255);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(entries(dir), std::vector<std::string>{"in"});
    }
}

// What stands in the tile's place, or in its lock file's, and cannot be
// replaced is named in the message: the lock file by its own name, with
// what it is, on every run until it is removed. Nothing there is followed
// or touched.
TEST(DemtileRun, TileThatCannotBeWrittenIsReportedByName) {
    const std::string writing = "Reading \"in\"... 25%... 50%... 75%...  Done!\nWriting \"34:35:77:78.elv\"... \n";
    const std::string lock = ".34:35:77:78.elv.lock";
    const std::string remove_it = "\": not a lock file of demtile's (";
    struct Case {
        const char* name;
        std::function<void(const TempDir&)> make;
        std::string err;
    };
    const Case cases[] = {
        {"a directory as the tile", [&](const TempDir& dir) { std::filesystem::create_directory(dir / TILE); },
         "*** \"34:35:77:78.elv\": Is a directory\n"},
        {"a link to nothing as the lock file",
         [&](const TempDir& dir) { std::filesystem::create_symlink("victim", dir / lock); },
         "*** \"" + lock + remove_it + "a symbolic link); remove it\n"},
        {"a link to a file as the lock file, the tile there",
         [&](const TempDir& dir) {
             fixtures::write_file(dir / "victim", "mine\n");
             fixtures::write_file(dir / TILE, "older tile\n");
             std::filesystem::create_symlink("victim", dir / lock);
         },
         "*** \"" + lock + remove_it + "a symbolic link); remove it\n"},
        {"a directory as the lock file", [&](const TempDir& dir) { std::filesystem::create_directory(dir / lock); },
         "*** \"" + lock + remove_it + "a directory); remove it\n"},
        {"a named pipe as the lock file", [&](const TempDir& dir) { ASSERT_EQ(mkfifo((dir / lock).c_str(), 0644), 0); },
         "*** \"" + lock + remove_it + "a named pipe); remove it\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fixtures::write_file(dir / "in", sample_dem());
        c.make(dir);
        const std::vector<std::string> before = entries(dir);
        for (const char* preview : {"", "--preview"}) {
            std::vector<std::string> args{"in"};
            if (*preview != '\0') args.insert(args.begin(), preview);
            ProcessResult run = demtile_in(dir, args);
            EXPECT_EQ(run.status, 255);
            EXPECT_EQ(run.out, writing);
            EXPECT_EQ(run.err, c.err);
            EXPECT_EQ(entries(dir), before);
        }
        if (std::filesystem::exists(dir / "victim")) {
            EXPECT_EQ(read_file(dir / "victim"), "mine\n");
        }
        if (std::filesystem::is_regular_file(dir / TILE)) {
            EXPECT_EQ(read_file(dir / TILE), "older tile\n");
        }
    }
    // The disk fills in the first lines, mid-tile, or at the last one: the
    // older tile stays as it was.
    TempDir whole;
    fixtures::write_file(whole / "in", sample_dem());
    ASSERT_EQ(demtile_in(whole, {"in"}).status, 0);
    const auto tile_size = static_cast<long long>(std::filesystem::file_size(whole / TILE));
    for (long long limit : {1LL, 1LL << 20, tile_size - 1}) {
        SCOPED_TRACE(limit);
        TempDir dir;
        fixtures::write_file(dir / "in", sample_dem());
        fixtures::write_file(dir / TILE, "older tile\n");
        ProcessOptions limited;
        limited.file_size_limit = limit;
        ProcessResult run = demtile_in(dir, {"in"}, limited);
        EXPECT_EQ(run.status, 255);
        EXPECT_EQ(run.out, writing);
        EXPECT_EQ(run.err, "*** \"34:35:77:78.elv\": File too large\n");
        EXPECT_EQ(read_file(dir / TILE), "older tile\n");
        EXPECT_EQ(entries(dir), (std::vector<std::string>{TILE, "in"}));
    }
}

// The console is not the product: a closed, full or broken standard output
// neither stops the tile nor fails the run. The text of --help and
// --version is: where it cannot be written, the run fails with a message
// (but for a pipe whose reader has gone, as under head -1), status 1.
TEST(DemtileRun, ConsoleThatCannotBeWrittenDoesNotStopTheTile) {
    struct Case {
        const char* name;
        testing_support::Output output;
        const char* file;
        std::string not_printed;  // the message of --help and --version
    };
    for (const Case& c : {Case{"closed", testing_support::Output::closed, "", "*** standard output: Bad file descriptor\n"},
                          Case{"broken pipe", testing_support::Output::broken_pipe, "", ""},
                          Case{"full", testing_support::Output::file, "/dev/full",
                               "*** standard output: No space left on device\n"}}) {
        SCOPED_TRACE(c.name);
        for (const char* flag : {"--help", "-h", "--version"}) {
            SCOPED_TRACE(flag);
            TempDir dir;
            ProcessOptions options;
            options.output = c.output;
            options.output_file = c.file;
            ProcessResult run = demtile_in(dir, {flag}, options);
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, c.not_printed);
        }
        for (const char* dem : {"in", "-"}) {
            TempDir dir;
            fixtures::write_file(dir / "in", sample_dem());
            ProcessOptions options;
            options.output = c.output;
            options.output_file = c.file;
            if (std::string(dem) == "-") options.input = sample_dem();
            ProcessResult run = demtile_in(dir, {dem}, options);
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(first_difference(read_file(dir / TILE), expected_tile(sample_dem())), "");
            EXPECT_EQ(entries(dir), (std::vector<std::string>{TILE, "in"}));
        }
    }
}

// A DEM on a pipe is converted once its last profile has arrived, whether
// or not its writer has closed the pipe.
TEST(DemtileRun, PipeIsConvertedWhenItsLastProfileArrives) {
    TempDir dir;
    ProcessOptions options;
    options.input = sample_dem();
    options.hold_input_open_ms = 20000;
    ProcessResult run = demtile_in(dir, {"-"}, options);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_LT(run.elapsed_ms, 10000);
    EXPECT_EQ(first_difference(read_file(dir / TILE), expected_tile(sample_dem())), "");
}

// Interrupted at any moment, a run leaves the complete tile or none, and no
// other file.
TEST(DemtileRun, InterruptedRunsLeaveNoPartialFile) {
    const std::string tile = expected_tile(sample_dem());
    int interrupted = 0;
    // Delays close together, so that enough of them fall within a run
    // however fast the conversion is; the later ones let some runs finish.
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
        for (int delay_us = 0; delay_us < 12000; delay_us += 300) {
            SCOPED_TRACE(std::to_string(signal_number) + " after " + std::to_string(delay_us) + " us");
            TempDir dir;
            fixtures::write_file(dir / "in", sample_dem());
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                if (chdir(dir.path().c_str()) != 0) _exit(126);
                const int null = open("/dev/null", O_WRONLY);
                dup2(null, 1);
                std::signal(SIGINT, SIG_DFL);
                std::signal(SIGTERM, SIG_DFL);
                std::signal(SIGHUP, SIG_DFL);
                execl(DEMTILE_PROGRAM, DEMTILE_PROGRAM, "in", static_cast<char*>(nullptr));
                _exit(127);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
            kill(child, signal_number);
            int status = 0;
            waitpid(child, &status, 0);
            if (WIFSIGNALED(status)) ++interrupted;
            const std::vector<std::string> left = entries(dir);
            if (left.size() == 2) {
                EXPECT_EQ(left, (std::vector<std::string>{TILE, "in"}));
                EXPECT_EQ(first_difference(read_file(dir / TILE), tile), "");
            } else {
                EXPECT_EQ(left, std::vector<std::string>{"in"});
            }
        }
    }
    EXPECT_GT(interrupted, 8);
}

namespace {

// demtile run with DEMTILE_INSTRUCTIONS set to `instructions`.
ProcessResult demtile_with(const TempDir& dir, const std::string& instructions, std::vector<std::string> args) {
    args.insert(args.begin(), {"/usr/bin/env", "DEMTILE_INSTRUCTIONS=" + instructions, DEMTILE_PROGRAM});
    ProcessOptions options;
    options.directory = dir.path();
    return run_program(args, options);
}

// A forced instruction set writes, byte for byte, the tile and the picture
// of the DEM and of an SRTM-1 tile that the widest one writes, and says
// nothing of it; and the same tile without the picture (an SRTM tile's
// then read into its rows of points).
void expect_same_files_with(const char* instructions) {
    TempDir dir;
    fixtures::write_file(dir / "sample.dem", sample_dem());
    fixtures::write_file(dir / "N34W078.hgt", fixtures::make_srtm(3601, fixtures::sample_elevation));
    for (const char* input : {"sample.dem", "N34W078.hgt"}) {
        SCOPED_TRACE(input);
        ASSERT_EQ(demtile_in(dir, {"--preview", input}).status, 0);
        const std::string tile = read_file(dir / TILE), picture = read_file(dir / "34:35:77:78.png");
        ProcessResult run = demtile_with(dir, instructions, {"--preview", input});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(first_difference(read_file(dir / TILE), tile), "");
        EXPECT_TRUE(read_file(dir / "34:35:77:78.png") == picture);
        run = demtile_with(dir, instructions, {"-q", input});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(first_difference(read_file(dir / TILE), tile), "");
    }
}

}  // namespace

INSTRUCTION_SET_SUITE(DemtileInstructions);

TEST_P(DemtileInstructions, WriteTheSameFiles) {
    expect_same_files_with(testing_support::instruction_set_name(GetParam()).c_str());
}

// A value that names no instruction set is ignored, with a message, and the
// conversion goes on.
TEST(DemtileRun, UnknownInstructionSetIsIgnoredWithAMessage) {
    TempDir dir;
    fixtures::write_file(dir / "sample.dem", sample_dem());
    ProcessResult run = demtile_with(dir, "sse9", {"sample.dem"});
    EXPECT_EQ(run.status, 0);
    const std::string widest = demtile::instructions_available(demtile::Instructions::avx512) ? "avx512"
                               : demtile::instructions_available(demtile::Instructions::avx2) ? "avx2"
                                                                                 : "baseline";
    EXPECT_EQ(run.err, "*** \"DEMTILE_INSTRUCTIONS\": warning: \"sse9\" is none of baseline, avx2 and avx512; " +
                           widest + " runs\n");
    EXPECT_EQ(first_difference(read_file(dir / TILE), expected_tile(sample_dem())), "");
}

// demgen: a usage text for --help, and for a wrong command line (which
// writes no file, never one named after an option); --alaska writes a DEM
// of Alaska's spacing that demtile converts, of the same ground.
TEST(Generators, DemgenCommandLine) {
    const std::vector<testing_support::GeneratorCase> cases = {
        {{"--help"}, 0, true, {}},
        {{"-h"}, 0, true, {}},
        {{}, 2, false, {}},
        {{"--lat", "60", "a.dem"}, 2, false, {}},
        {{"a.dem", "--bogus"}, 2, false, {}},
        {{"a.dem", "--lat"}, 2, false, {}},
        {{"a.dem", "--srtm", "2"}, 2, false, {}},
        {{"a.dem", "--alaska", "7"}, 2, false, {}},
        {{"a.dem", "--alaska", "6", "--lat", "60"}, 0, false, {"a.dem"}},
    };
    testing_support::check_generator_command_lines(DEMGEN_PROGRAM, "usage: demgen OUTPUT [--lat DEG]", cases);
    // Alaska's DEMs: each tile column takes the nearest profile, the eastern
    // of two equally near; the profiles are the sample's ground where they
    // stand.
    for (int step : {2, 3}) {
        SCOPED_TRACE(step);
        TempDir dir;
        ProcessOptions options;
        options.directory = dir.path();
        ASSERT_EQ(run_program({DEMGEN_PROGRAM, "ak.dem", "--alaska", step == 2 ? "6" : "9", "--lat", "70"}, options).status, 0);
        const std::string dem = read_file(dir / "ak.dem");
        EXPECT_EQ(dem.substr(816, 12), step == 2 ? "0.600000E+01" : "0.900000E+01");
        EXPECT_EQ(dem.substr(852, 12), step == 2 ? "     1   601" : "     1   401");
        ProcessResult run = demtile_in(dir, {"ak.dem"});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string tile = read_file(dir / "70:71:77:78.elv");
        // The tile's cell of row r and column c is line 5 + r * 1200 + c.
        std::vector<std::string> lines;
        for (std::size_t at = 0, end; (end = tile.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(tile.substr(at, end - at));
        ASSERT_EQ(lines.size(), 1440004u);
        int wrong = 0;
        for (int column = 0; column < 1200; column += 7)
            for (int row = 0; row < 1200; row += 11) {
                // Column c stands 1200 - c grid steps east of the west edge;
                // the nearest profile, the eastern of two, is p.
                const int east_of_west = 1200 - column;
                const int profile = (east_of_west + step / 2) / step;
                const int expected = fixtures::sample_elevation(profile * step, row);
                if (lines[static_cast<std::size_t>(4 + row * 1200 + column)] != std::to_string(expected)) ++wrong;
            }
        EXPECT_EQ(wrong, 0);
    }
}
