// The Census files placelist reads by their content: Gazetteer files,
// TIGER/Line tables (written here by GDAL's ogr2ogr, an independent
// writer) and zips of either, end to end and in their parts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "memory_stream.h"
#include "boundary_fixture.h"
#include "cli/console_report.h"
#include "boundary2000/file_words.h"
#include "census/census_record.h"
#include "compressed_fixture.h"
#include "dbase_fixture.h"
#include "dem_fixture.h"
#include "census/gazetteer.h"
#include "gazetteer_fixture.h"
#include "place/place_line.h"
#include "process.h"
#include "census/tiger_table.h"

using testing_support::find_on_path;
using testing_support::first_difference;
using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::run_program;
using testing_support::TempDir;

namespace {

// placelist run in `dir`; `program` false: `args` name the program too.
ProcessResult placelist_in(const TempDir& dir, std::vector<std::string> args, bool program = true) {
    if (program) args.insert(args.begin(), PLACELIST_PROGRAM);
    ProcessOptions options;
    options.directory = dir.path();
    return run_program(args, options);
}

const std::string BLANKS(40, ' ');  // the run after a Gazetteer line's last field

// Lines of a Gazetteer file: tab-separated fields, the last one followed
// by blanks, each ended by `end`.
std::string gazetteer(const std::vector<std::vector<std::string>>& lines, const std::string& end = "\n") {
    std::string text;
    for (const auto& fields : lines) {
        for (std::size_t i = 0; i < fields.size(); ++i) text += (i == 0 ? "" : "\t") + fields[i];
        text += BLANKS + end;
    }
    return text;
}

const std::vector<std::string> PLACE_HEADER = {"USPS", "GEOID", "ANSICODE", "NAME", "LSAD", "FUNCSTAT", "ALAND", "AWATER",
                                               "ALAND_SQMI", "AWATER_SQMI", "INTPTLAT", "INTPTLONG"};

const char WHAT_IS_READ[] =
    "placelist reads Gazetteer files (text separated by tabs or by '|' whose header line names NAME, INTPTLAT and "
    "INTPTLONG, or the 2000 files' fixed columns), TIGER/Line tables (.dbf), zips holding either, and 2000 boundary "
    "file pairs by their base name (pl34 for pl34_d00.dat and pl34_d00a.dat)";

std::string latin1_warning(const std::string& file, int names) {
    return "*** \"" + file + "\": " + std::to_string(names) + (names == 1 ? " name holds" : " names hold") +
           " characters that Latin-1 cannot: each is written as \"?\" (--utf8 writes them as they are)\n";
}

struct RunCase {
    std::vector<std::string> args;
    int status;
    std::string out, err;
    std::string input = "";  // a file of `dir` given as standard input, or none
};

void expect_runs(const TempDir& dir, const std::vector<RunCase>& cases) {
    for (const RunCase& c : cases) {
        std::string line;
        for (const std::string& arg : c.args) line += " " + arg;
        SCOPED_TRACE("placelist" + line + (c.input.empty() ? "" : " < " + c.input));
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), PLACELIST_PROGRAM);
        ProcessOptions options;
        options.directory = dir.path();
        if (!c.input.empty()) options.input_file = dir / c.input;
        const ProcessResult run = run_program(args, options);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
}

}  // namespace

// Each year's layout, found by its header's names: the places of 2020 to
// 2024, the county subdivisions (no LSAD, CR LF lines), 2025's (separated
// by '|', GEOIDFQ after GEOID), 2010's (population columns, numbers padded
// with blanks);
// names as the file holds them, suffix included, in UTF-8 or Latin-1.
TEST(GazetteerFiles, EachYearsLayoutReadsByItsHeader) {
    TempDir dir;
    fixtures::write_file(dir / "2023_Gaz_place_34.txt",
                         gazetteer({PLACE_HEADER,
                                    {"NJ", "3474000", "00885421", "Trenton city", "25", "A", "19823296", "1130394", "7.654",
                                     "0.436", "40.223749", "-74.764001"},
                                    {"WI", "5530850", "01583311", "Grantsburg village", "47", "A", "5832870", "13049",
                                     "2.252", "0.005", "45.776577", "-92.682731"},
                                    {"PR", "7203000", "02414942", "A\303\261asco zona urbana", "62", "S", "4527190",
                                     "0", "1.748", "0.000", "18.282672", "-67.140547"}}));
    fixtures::write_file(dir / "2023_Gaz_cousubs_34.txt",
                         gazetteer({{"USPS", "GEOID", "ANSICODE", "NAME", "FUNCSTAT", "ALAND", "AWATER", "ALAND_SQMI",
                                     "AWATER_SQMI", "INTPTLAT", "INTPTLONG"},
                                    {"NJ", "3400100100", "00882042", "Absecon city", "A", "14024815", "3902290", "5.415",
                                     "1.507", "39.424927", "-74.495814"},
                                    {"NJ", "3402102080", "00882043", "Atlantic City city", "A", "27935431", "15862453",
                                     "10.786", "6.124", "39.374050", "-74.450759"}},
                                   "\r\n"));
    // 2025's: fields separated by '|', no blanks after the last, the
    // decimals' trailing zeros left out.
    fixtures::write_file(dir / "2025_Gaz_place_34.txt",
                         "USPS|GEOID|GEOIDFQ|ANSICODE|NAME|LSAD|FUNCSTAT|ALAND|AWATER|ALAND_SQMI|AWATER_SQMI|INTPTLAT|INTPTLONG\n"
                         "NJ|3474000|1600000US3474000|00885421|Trenton city|25|A|19823296|1130394|7.654|0.436|40.223749|-74.764\n");
    fixtures::write_file(dir / "Gaz_places_72.txt",
                         gazetteer({{"USPS", "GEOID", "ANSICODE", "NAME", "LSAD", "FUNCSTAT", "POP10", "HU10", "ALAND",
                                     "AWATER", "ALAND_SQMI", "AWATER_SQMI", "INTPTLAT", "INTPTLONG"},
                                    {"PR", "7200100", "02414941", "Adjuntas zona urbana", "62", "S", "4036", "1669", "2926327",
                                     "0", "   1.130", "   0.000", " 18.180555", " -66.749961"},
                                    {"PR", "7203000", "02414942", "A\361asco zona urbana", "62", "S", "4863", "1995",
                                     "4527190", "0", "   1.748", "   0.000", " 18.282672", " -67.140547"}}));
    const std::string places = "Trenton city, 40.223749, 74.764001\nGrantsburg village, 45.776577, 92.682731\n";
    const std::string anasco = ", 18.282672, 67.140547\n";
    const std::string cousubs = "Absecon city, 39.424927, 74.495814\nAtlantic City city, 39.374050, 74.450759\n";
    const std::string adjuntas = "Adjuntas zona urbana, 18.180555, 66.749961\n";
    expect_runs(dir, {
        {{"2023_Gaz_place_34.txt"}, 0, places + "A\361asco zona urbana" + anasco, ""},
        {{"--utf8", "2023_Gaz_place_34.txt"}, 0, places + "A\303\261asco zona urbana" + anasco, ""},
        {{"2023_Gaz_cousubs_34.txt"}, 0, cousubs, ""},
        {{"2025_Gaz_place_34.txt"}, 0, "Trenton city, 40.223749, 74.764000\n", ""},
        {{"Gaz_places_72.txt"}, 0, adjuntas + "A\361asco zona urbana" + anasco, ""},
        {{"Gaz_places_72.txt", "--utf8"}, 0, adjuntas + "A\303\261asco zona urbana" + anasco, ""},
        {{"2025_Gaz_place_34.txt", "2023_Gaz_cousubs_34.txt"}, 0, "Trenton city, 40.223749, 74.764000\n" + cousubs, ""},
    });
}

// Names that Latin-1 cannot hold: a "?" for each such character, and one
// warning for the file; --utf8 writes them as they are.
TEST(GazetteerFiles, NamesLatin1CannotHold) {
    TempDir dir;
    const std::string hawaii = "Hawai\xca\xbbi";             // with an okina, U+02BB
    const std::string dash = "Sainte\xe2\x80\x93Marie";    // with an en dash, U+2013
    fixtures::write_file(dir / "places.txt",
                         gazetteer({{"GEOID", "NAME", "INTPTLAT", "INTPTLONG"},
                                    {"1500001", "\312\273Aiea CDP", "21.391", "-157.930"},
                                    {"1500002", hawaii + " " + hawaii, "19.6", "-155.5"},
                                    {"7203000", "A\303\261asco", "18.282672", "-67.140547"},
                                    {"2300003", dash, "46.5", "-68.5"}}));
    expect_runs(dir, {
        {{"places.txt"},
         0,
         "?Aiea CDP, 21.391000, 157.930000\nHawai?i Hawai?i, 19.600000, 155.500000\nA\361asco, 18.282672, 67.140547\n"
         "Sainte?Marie, 46.500000, 68.500000\n",
         latin1_warning("places.txt", 3)},
        {{"--utf8", "places.txt"},
         0,
         "\312\273Aiea CDP, 21.391000, 157.930000\n" + hawaii + " " + hawaii + ", 19.600000, 155.500000\nA\303\261asco, 18.282672, 67.140547\n" +
             dash + ", 46.500000, 68.500000\n",
         ""},
    });
}

// A damaged record costs its own place alone, told of by its GEOID (or its
// line where it has none); the file is read, and the status is 0.
TEST(GazetteerFiles, DamagedRecordsCostTheirPlaceAlone) {
    TempDir dir;
    std::string text = gazetteer({PLACE_HEADER,
                                  {"NJ", "3400001", "1", "Good city", "25", "A", "1", "1", "1", "1", "40.5", "-74.5"},
                                  {"NJ", "3400002", "1", "Short city", "25", "A", "1", "1", "1", "40.5", "-74.5"},
                                  {"NJ", "3400003", "1", "Tab\tcity", "25", "A", "1", "1", "1", "1", "40.5", "-74.5"},
                                  {"NJ", "3400004", "1", "Unread city", "25", "A", "1", "1", "1", "1", "4O.5", "-74.5"},
                                  {"NJ", "3400005", "1", "Far city", "25", "A", "1", "1", "1", "1", "95.000000", "-74.5"},
                                  {"NJ", "3400006", "1", "Hex city", "25", "A", "1", "1", "1", "1", "0x1p5", "-74.5"},
                                  {"NJ", "3400007", "1", "  ", "25", "A", "1", "1", "1", "1", "40.5", "-74.5"},
                                  {"NJ", "", "1", "No GEOID city", "25", "A", "1", "1", "1", "1", "40.5", "-181"},
                                  {"NJ", "3400009", "1", "East city", "25", "A", "1", "1", "1", "1", "-0.000000", "10.25"}});
    text += "\n   \n";  // blank lines hold no record
    text += gazetteer({PLACE_HEADER});  // the header again, as files joined with cat repeat it: no record
    text += "NJ\t3400010\t1\tLast city\t25\tA\t1\t1\t1\t1\t+38.9938685\t-087.3490853";  // no line feed
    fixtures::write_file(dir / "places.txt", text);
    const std::string file = "*** \"places.txt\": ";
    expect_runs(dir, {{{"places.txt"},
                       0,
                       "Good city, 40.500000, 74.500000\nEast city, -0.000000, -10.250000\nLast city, 38.993868, 87.349085\n",
                       file + "line 3 (GEOID 3400002): 11 fields where the header names 12; no place line\n" + file +
                           "line 4 (GEOID 3400003): 13 fields where the header names 12; no place line\n" + file +
                           "GEOID 3400004: its point cannot be read (INTPTLAT \"4O.5\", INTPTLONG \"-74.5\"); no place line\n" +
                           file +
                           "GEOID 3400005: its point is out of range (INTPTLAT \"95.000000\", INTPTLONG \"-74.5\"); no place "
                           "line\n" +
                           file +
                           "GEOID 3400006: its point cannot be read (INTPTLAT \"0x1p5\", INTPTLONG \"-74.5\"); no place line\n" +
                           file + "GEOID 3400007: no name; no place line\n" + file +
                           "line 9: its point is out of range (INTPTLAT \"40.5\", INTPTLONG \"-181\"); no place line\n"}});
}

// Files that are none of the kinds placelist reads are refused with what
// they are, where that is plain, and what placelist reads; the next operand
// follows, and the run fails.
TEST(CensusFiles, OtherFilesAreRefusedWithWhatIsRead) {
    TempDir dir;
    fixtures::write_file(dir / "places.txt", gazetteer({{"GEOID", "NAME", "INTPTLAT", "INTPTLONG"}, {"1", "Trenton", "40.22", "-74.75"}}));
    fixtures::write_file(dir / "places.csv", "GEOID,NAME,INTPTLAT,INTPTLONG\n1,Trenton,40.22,-74.75\n");
    fixtures::write_file(dir / "areas.txt", gazetteer({{"USPS", "GEOID", "NAME", "ALAND"}, {"NJ", "1", "Trenton", "5"}}));
    fixtures::write_file(dir / "empty.txt", "");
    fixtures::write_file(dir / "utf16.txt", std::string("\xFF\xFEN\0A\0M\0E\0\t\0", 12));
    fixtures::write_file(dir / "tl_2023_34_place.shp", std::string("\0\0\x27\x0a", 4) + std::string(96, '\0'));
    fixtures::write_file(dir / "places.txt.gz", fixtures::gzip("GEOID\tNAME\tINTPTLAT\tINTPTLONG\n"));
    fixtures::write_file(dir / "download.zip", "<!DOCTYPE html>\n<html><body>Not Found</body></html>\n");
    fixtures::write_file(dir / "readme.zip", fixtures::make_zip({{"README.txt", "The places of New Jersey.\n"}, {"data.csv", "1,2\n"}}));
    fixtures::write_file(dir / "pl34_d00_ascii.zip", fixtures::make_zip({{"pl34_d00.dat", "1\nEND\n"}, {"pl34_d00a.dat", " 0\n"}}));
    fixtures::write_file(dir / "nothing.zip", std::string("PK\5\6", 4) + std::string(18, '\0'));
    std::string cut_zip = fixtures::make_zip({{"places.txt", gazetteer({{"GEOID", "NAME", "INTPTLAT", "INTPTLONG"}})}});
    cut_zip.resize(cut_zip.size() - 10);
    fixtures::write_file(dir / "cut.zip", cut_zip);
    const std::string trenton = "Trenton, 40.220000, 74.750000\n";
    expect_runs(dir, {
        {{"places.csv", "places.txt"}, 1, trenton, "*** \"places.csv\": not a place file: " + std::string(WHAT_IS_READ) + "\n"},
        {{"areas.txt"}, 1, "",
         "*** \"areas.txt\": a tab-separated table without the columns of a Gazetteer file: it has no INTPTLAT, INTPTLONG "
         "(a Gazetteer file's header line names NAME, INTPTLAT and INTPTLONG)\n"},
        {{"empty.txt"}, 1, "", "*** \"empty.txt\": an empty file, not a place file: " + std::string(WHAT_IS_READ) + "\n"},
        {{"utf16.txt"}, 1, "",
         "*** \"utf16.txt\": a UTF-16 text file (by its byte order mark): placelist reads Gazetteer files in UTF-8 or "
         "Latin-1; iconv -f UTF-16 -t UTF-8 converts it\n"},
        {{"tl_2023_34_place.shp"}, 1, "",
         "*** \"tl_2023_34_place.shp\": a shapefile's shapes, not its table: placelist reads the shapefile's table, "
         "\"tl_2023_34_place.dbf\"\n"},
        {{"places.txt.gz"}, 1, "",
         "*** \"places.txt.gz\": a gzip file, which placelist does not read: gunzip it first (" + std::string(WHAT_IS_READ) + ")\n"},
        {{"download.zip"}, 1, "",
         "*** \"download.zip\": an HTML page, such as a web server's error page saved in place of a download, not a place "
         "file: " + std::string(WHAT_IS_READ) + "\n"},
        {{"readme.zip"}, 1, "",
         "*** \"readme.zip\": the zip holds no place file (a Gazetteer file, .txt, or a TIGER/Line table, .dbf): it holds "
         "\"README.txt\" and \"data.csv\"\n"},
        {{"pl34_d00_ascii.zip"}, 1, "",
         "*** \"pl34_d00_ascii.zip\": the zip holds no place file (a Gazetteer file, .txt, or a TIGER/Line table, .dbf): it "
         "holds \"pl34_d00.dat\" and \"pl34_d00a.dat\"; placelist reads 2000 boundary files once unzipped\n"},
        {{"nothing.zip"}, 1, "", "*** \"nothing.zip\": the zip holds no files\n"},
        {{"cut.zip"}, 1, "", "*** \"cut.zip\": the zip is cut short: it ends before what its directory describes\n"},
    });
    // A zip on a pipe cannot be read: its directory is at its end.
    ProcessOptions options;
    options.input = testing_support::read_file(dir / "readme.zip");
    const ProcessResult pipe = run_program({PLACELIST_PROGRAM, "/dev/stdin"}, options);
    EXPECT_EQ(pipe.status, 1);
    EXPECT_EQ(pipe.err, "*** \"/dev/stdin\": a zip file can only be read from a file, not from a pipe: give its name\n");
}

// An operand is read by its content only where it names a file and no 2000
// set of that base name stands beside it: base names and the 2000 files'
// own names read as before.
TEST(CensusFiles, BaseNamesOfTheYear2000FilesStayAsTheyAre) {
    TempDir dir;
    const std::vector<fixtures::Place> two = {{7, -74.75, 40.22, "Trenton", 4}, {8, -105.23, 38.44, "Ca\xf1on City", 4}};
    fixtures::write_file(dir / "pl34_d00.dat", fixtures::make_coordinates(two));
    fixtures::write_file(dir / "pl34_d00a.dat", fixtures::make_attributes(two));
    fixtures::write_file(dir / "pl34", "notes on the set\n");  // a file of the base name's own
    const std::string lines = "Trenton, 40.220000, 74.750000\nCa\xf1on City, 38.440000, 105.230000\n";
    std::filesystem::create_directory(dir / "cs34");
    expect_runs(dir, {
        {{"pl34"}, 0, lines, ""},
        {{"pl34_d00.dat", "pl34_d00a.dat"}, 0, lines, ""},
        {{"cs34"}, 1, "",
         "\a\n*** Error opening coordinate file: \"cs34_d00.dat\"!\n*** Error opening attribute file : \"cs34_d00a.dat\"!\n\n"
         "*** \"cs34\": a directory, not a boundary set's base name: name the files in it (placelist cs34/*)\n"},
    });
}

// A Gazetteer file larger than the input's buffer, as it is and zipped,
// streams through it: every line as the file's text has it (the latitude as
// it stands, the longitude's sign changed, the name in Latin-1).
TEST(GazetteerFiles, NationalFileStreamsPlainAndZipped) {
    TempDir dir;
    const auto places = fixtures::sample_gazetteer_places(20000);
    const std::string text = fixtures::make_gazetteer(places, fixtures::GazetteerLayout::places);
    ASSERT_GT(text.size(), 2'000'000u);
    fixtures::write_file(dir / "2023_Gaz_place_national.txt", text);
    fixtures::write_file(dir / "2023_Gaz_place_national.zip", fixtures::make_zip({{"2023_Gaz_place_national.txt", text}}));
    std::string expected, expected_utf8;
    for (const fixtures::GazetteerPlace& place : places) {
        std::string latin1 = place.name;
        for (std::size_t at; (at = latin1.find("\xc3\xb1")) != std::string::npos;) latin1.replace(at, 2, "\xf1");
        const std::string longitude = place.longitude[0] == '-' ? place.longitude.substr(1) : "-" + place.longitude;
        expected += latin1 + ", " + place.latitude + ", " + longitude + "\n";
        expected_utf8 += place.name + ", " + place.latitude + ", " + longitude + "\n";
    }
    for (const char* file : {"2023_Gaz_place_national.txt", "2023_Gaz_place_national.zip"}) {
        SCOPED_TRACE(file);
        const ProcessResult run = placelist_in(dir, {file});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(testing_support::first_difference(run.out, expected), "");
        const ProcessResult utf8 = placelist_in(dir, {"--utf8", file});
        EXPECT_EQ(testing_support::first_difference(utf8.out, expected_utf8), "");
    }
    // PLACELIST_INSTRUCTIONS names no instruction set: ignored, with a
    // message.
    const ProcessResult unknown = placelist_in(dir, {"/usr/bin/env", "PLACELIST_INSTRUCTIONS=sse9", PLACELIST_PROGRAM,
                                                     "2023_Gaz_place_national.txt"}, false);
    EXPECT_EQ(unknown.status, 0);
    EXPECT_EQ(unknown.err, std::string("*** \"PLACELIST_INSTRUCTIONS\": warning: \"sse9\" is none of baseline, avx2 and avx512; ") +
                               placelist::instructions_name(placelist::chosen_instructions()) + " runs\n");
    EXPECT_EQ(testing_support::first_difference(unknown.out, expected), "");
}

// Each instruction set, forced by PLACELIST_INSTRUCTIONS, lists a national
// Gazetteer file and its damaged records as the widest one does, in both
// encodings, and says nothing of it.
class PlacelistInstructions : public testing::TestWithParam<placelist::Instructions> {};
INSTANTIATE_TEST_SUITE_P(EveryInstructionSet, PlacelistInstructions, testing::ValuesIn(placelist::ALL_INSTRUCTIONS),
                         [](const auto& parameter) { return std::string(placelist::instructions_name(parameter.param)); });

TEST_P(PlacelistInstructions, ListTheSameLines) {
    const char* const name = placelist::instructions_name(GetParam());
    if (!placelist::instructions_available(GetParam())) GTEST_SKIP() << "this processor lacks " << name << ": its fast paths are not run here";
    TempDir dir;
    std::string text = fixtures::make_gazetteer(fixtures::sample_gazetteer_places(5000), fixtures::GazetteerLayout::places);
    std::mt19937 random(5);
    for (int i = 0; i < 200; ++i) {
        const char damage[] = {'\t', '\n', 'x', ' ', '\r', '-', '.', '0', '9', '\xc3', '\xb1'};
        text[300 + random() % (text.size() - 300)] = damage[random() % sizeof damage];
    }
    fixtures::write_file(dir / "places.txt", text);
    for (const bool utf8 : {false, true}) {
        std::vector<std::string> args = {"places.txt"};
        if (utf8) args.insert(args.begin(), "--utf8");
        const ProcessResult widest = placelist_in(dir, args);
        args.insert(args.begin(), {"/usr/bin/env", std::string("PLACELIST_INSTRUCTIONS=") + name, PLACELIST_PROGRAM});
        const ProcessResult forced = placelist_in(dir, args, false);
        EXPECT_EQ(forced.status, widest.status);
        EXPECT_EQ(testing_support::first_difference(forced.out, widest.out), "");
        EXPECT_EQ(forced.err, widest.err);
        EXPECT_NE(widest.err, "");  // the damage is told of
    }
}

// A zip is read entry by entry in its order: every place file in it, each
// table with the .cpg of its name, other entries passed over; a damaged
// entry is told of, and the run fails.
TEST(CensusFiles, ZipsOfGazetteerFiles) {
    TempDir dir;
    const std::string nj = gazetteer({PLACE_HEADER,
                                      {"NJ", "3474000", "00885421", "Trenton city", "25", "A", "1", "1", "1", "1",
                                       "40.223749", "-74.764001"}});
    const std::string pr = gazetteer({PLACE_HEADER,
                                      {"PR", "7203000", "02414942", "A\303\261asco zona urbana", "62", "S", "1", "0", "1",
                                       "0", "18.282672", "-67.140547"}});
    fixtures::write_file(dir / "two.zip", fixtures::make_zip({{"README.txt", "Gazetteer files\n"},
                                                               {"2023_gaz_place_34.txt", nj},
                                                               {"__MACOSX/._2023_gaz_place_72.txt", "\0\5\26\7"},
                                                               {"2023_gaz_place_72.txt", pr, false}}));
    // A Gazetteer file is one by its content, whatever its name in the zip;
    // a README without an extension, the Mac's copy and a shapefile's
    // metadata are passed over.
    fixtures::write_file(dir / "renamed.zip", fixtures::make_zip({{"README", "Gazetteer files\n"},
                                                                   {"places.tsv", nj},
                                                                   {"__MACOSX/._places.tsv", nj},
                                                                   {"places.shp.xml", nj},
                                                                   {"2023_gaz_place_72", pr}}));
    // The checksum of the entry's header and of the directory no longer
    // that of the data (known at its end, which is here within the first
    // read: no line of it is written). And the directory's checksum alone
    // changed: the entry's own header disagrees with it.
    std::string bytes = fixtures::make_zip({{"2023_gaz_place_34.txt", nj}});
    const std::size_t directory = bytes.rfind("PK\1\2");
    bytes[directory + 16] = static_cast<char>(bytes[directory + 16] ^ 0x55);
    fixtures::write_file(dir / "headers.zip", bytes);
    bytes[14] = static_cast<char>(bytes[14] ^ 0x55);
    fixtures::write_file(dir / "damaged.zip", bytes);
    const std::string trenton = "Trenton city, 40.223749, 74.764001\n";
    expect_runs(dir, {
        {{"two.zip"}, 0, trenton + "A\361asco zona urbana, 18.282672, 67.140547\n", ""},
        {{"renamed.zip"}, 0, trenton + "A\361asco zona urbana, 18.282672, 67.140547\n", ""},
        {{"damaged.zip", "two.zip"}, 1, trenton + "A\361asco zona urbana, 18.282672, 67.140547\n",
         "*** \"damaged.zip\": the zip's entry \"2023_gaz_place_34.txt\" does not match its checksum: the zip is damaged\n"},
        {{"headers.zip"}, 1, "",
         "*** \"headers.zip\": the zip's entry \"2023_gaz_place_34.txt\" is damaged: its own header does not agree with the "
         "zip's directory\n"},
    });
}

// A zip's Gazetteer file is listed once its checksum is checked: a
// damaged entry of many lines (its bytes flipped well past the first
// batch of lines) gives no place line and no message of its damaged
// records, only the checksum's. A directory of more entries than the bound
// is refused as such, quickly; an entry whose directory declares a size it
// does not hold reads as it is.
TEST(CensusFiles, ZipEntriesCheckedBeforeTheirLines) {
    TempDir dir;
    const std::string national =
        fixtures::make_gazetteer(fixtures::sample_gazetteer_places(6000), fixtures::GazetteerLayout::places);
    fixtures::write_file(dir / "national.txt", national);
    const std::string lines = placelist_in(dir, {"national.txt"}).out;
    ASSERT_GT(lines.size(), std::size_t{1} << 17);
    std::string damaged = national;
    for (std::size_t at = damaged.size() / 2; at < damaged.size() / 2 + 200; ++at)
        if (damaged[at] >= '0' && damaged[at] <= '9') damaged[at] = 'x';
    std::string bytes = fixtures::make_zip({{"national.txt", national, false}});
    const std::size_t data = bytes.find(national);
    ASSERT_NE(data, std::string::npos);
    bytes.replace(data, damaged.size(), damaged);
    fixtures::write_file(dir / "damaged.zip", bytes);
    fixtures::write_file(dir / "national.zip", fixtures::make_zip({{"national.txt", national}}));

    std::vector<fixtures::ZipEntry> many;
    for (int i = 0; i <= 100'000; ++i) many.emplace_back("e" + std::to_string(i) + ".xml", "", false);
    many.emplace_back("national.txt", national);
    fixtures::ZipOptions zip64;  // its count of entries in the zip64 record, as zip writes more than 65535
    zip64.zip64_end = true;
    fixtures::write_file(dir / "many.zip", fixtures::make_zip(many, zip64));

    // The directory's and the local header's uncompressed size of an
    // entry set to 4 GiB less 16 bytes: a Gazetteer file, and a table
    // (read as its bytes come).
    for (const char* name : {"national.txt", "t.dbf"}) {
        std::string declared = fixtures::make_zip({{name, name[0] == 'n' ? national : std::string(100, 'x')}});
        for (std::size_t at : {std::size_t{22}, declared.rfind("PK\1\2") + 24})
            for (std::size_t i = 0; i < 4; ++i) declared[at + i] = static_cast<char>(i == 0 ? 0xF0 : 0xFF);
        fixtures::write_file(dir / (std::string(name, 1) + ".zip"), declared);
    }

    // A table entry larger than the memory the run may have (80 MB of
    // records, all marked deleted, under an address space of 64 MiB, and of
    // 16 MiB): read forward as it comes, in a bounded memory, never whole.
    {
        const fixtures::DbaseFields fields = {{"NAME", 10}, {"INTPTLAT", 11}, {"INTPTLON", 12}};
        constexpr unsigned RECORDS = (80u << 20) / 34;
        std::string table = fixtures::dbase_header(fields, RECORDS);
        table.reserve(table.size() + std::size_t{RECORDS} * 34 + 1);
        const std::string deleted = "*Gone      +40.0000000-074.0000000";
        for (unsigned i = 0; i < RECORDS; ++i) table += deleted;
        fixtures::write_file(dir / "large.zip", fixtures::make_zip({{"t.dbf", table + '\x1a'}}));
    }
    if (!PROGRAMS_SANITIZED) {  // a sanitizer's shadow memory takes no address space limit
        for (const long long limit : {64LL << 20, 16LL << 20}) {
            SCOPED_TRACE(limit);
            ProcessOptions limited;
            limited.directory = dir.path();
            limited.address_space_limit = limit;
            const ProcessResult large = run_program({PLACELIST_PROGRAM, "large.zip", "national.txt"}, limited);
            EXPECT_EQ(large.status, 0) << large.err;
            EXPECT_TRUE(large.out == lines) << large.out.substr(0, 200);
            EXPECT_EQ(large.err, "");
        }
    }

    expect_runs(dir, {
        {{"damaged.zip", "national.zip"}, 1, lines,
         "*** \"damaged.zip\": the zip's entry \"national.txt\" does not match its checksum: the zip is damaged\n"},
        {{"many.zip"}, 1, "",
         "*** \"many.zip\": the zip holds more than 100000 entries, which no Census download does: unzip it and name its "
         "place files\n"},
        {{"n.zip"}, 0, lines, ""},
        {{"t.zip"}, 1, "", "*** \"t.zip/t.dbf\": not a dBase table, as a TIGER/Line table (.dbf) is\n"},
    });
}

// "-" is standard input, read by its content as a file is; a base name
// whose set is not there but which names a shapefile by its base name is
// told so after the set's message (a directory: DirectoriesForBaseNames).
TEST(CensusFiles, StandardInputDirectoriesAndShapefileBaseNames) {
    TempDir dir;
    const std::string text = gazetteer({{"GEOID", "NAME", "INTPTLAT", "INTPTLONG"}, {"1", "One", "40.1", "-74.1"}});
    fixtures::write_file(dir / "places.txt", text);
    fixtures::write_file(dir / "places.zip", fixtures::make_zip({{"places.txt", text}}));
    fixtures::write_file(dir / "tl_2023_34_place.shp", std::string("\0\0\x27\x0a", 4) + std::string(96, '\0'));
    fixtures::write_file(dir / "tl_2023_34_place.dbf", "");
    const std::string one = "One, 40.100000, 74.100000\n";
    expect_runs(dir, {
        {{"-"}, 0, one, "", "places.txt"},
        {{"places.txt", "-", "places.txt"}, 0, one + one + one, "", "places.txt"},
        {{"-"}, 0, one, "", "places.zip"},
        {{"tl_2023_34_place"}, 1, "",
         "\a\n*** Error opening coordinate file: \"tl_2023_34_place_d00.dat\"!\n*** Error opening attribute file : "
         "\"tl_2023_34_place_d00a.dat\"!\n\n*** \"tl_2023_34_place\": a shapefile's base name, not a boundary set's: name its "
         "table with its extension, \"tl_2023_34_place.dbf\"\n"},
    });
    ProcessOptions piped;
    piped.directory = dir.path();
    piped.input = text;
    const ProcessResult run = run_program({PLACELIST_PROGRAM, "-"}, piped);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, one);
}

// On one stream for both (2>&1, a terminal), a message stands after the
// place lines of the records before it, though the lines are written in
// batches: a Gazetteer file's, a boundary set's and the next operand's.
TEST(CensusFiles, MessagesComeAfterTheLinesBeforeThem) {
    TempDir dir;
    std::vector<std::vector<std::string>> rows = {{"GEOID", "NAME", "INTPTLAT", "INTPTLONG"}};
    for (int i = 0; i < 3000; ++i) rows.push_back({std::to_string(i), "Place " + std::to_string(i), "40.5", "-74.5"});
    rows[2001][2] = "4O.5";
    fixtures::write_file(dir / "places.txt", gazetteer(rows));
    const std::vector<fixtures::Place> two = {{7, -74.75, 40.22, "Trenton", 4}, {8, -105.23, 38.44, "Camden", 4}};
    fixtures::write_file(dir / "pl34_d00.dat", fixtures::make_coordinates(two));
    fixtures::write_file(dir / "pl34_d00a.dat", fixtures::make_attributes({two[0]}));
    ProcessOptions options;
    options.directory = dir.path();
    const ProcessResult run =
        run_program({"/bin/sh", "-c", std::string("exec \"$0\" places.txt pl34 pl99 2>&1"), PLACELIST_PROGRAM}, options);
    EXPECT_EQ(run.status, 1);
    const std::size_t bad = run.out.find("*** \"places.txt\": GEOID 2000:");
    ASSERT_NE(bad, std::string::npos);
    EXPECT_EQ(std::count(run.out.begin(), run.out.begin() + static_cast<long>(bad), '\n'), 2000);
    EXPECT_NE(run.out.find("Place 2999, 40.500000, 74.500000\nTrenton, 40.220000, 74.750000\n*** \"pl34\": no attribute "
                           "record for ID 8\n\a\n*** Error opening coordinate file: \"pl99_d00.dat\"!\n"),
              std::string::npos)
        << run.out.substr(run.out.size() > 300 ? run.out.size() - 300 : 0);
}

namespace {

std::string repeated(const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) all += text;
    return all;
}

}  // namespace

// Text from inside a file is shown in messages with its control
// characters, and bytes that are not UTF-8, as \xNN, and cut where long:
// a GEOID, a point's fields, a zip entry's name, a .cpg's encoding.
TEST(CensusFiles, ValuesFromFilesAreShownSafely) {
    TempDir dir;
    fixtures::write_file(dir / "geoid.txt", gazetteer({{"GEOID", "NAME", "INTPTLAT", "INTPTLONG"},
                                                       {"\x1b]0;title\a", "One", "4O.1\x1b[2J", "-74.1"},
                                                       {std::string(300, '7'), "Two", "x", "-74.1"},
                                                       {"7" + repeated("\xc3\xb1", 20), "Three", "a" + repeated("\xc3\xb1", 30), "-74.1"}}));
    const std::string entry = "\x1b[2J" + std::string(300, 'e') + ".txt";
    fixtures::write_file(dir / "entry.zip",
                         fixtures::make_zip({{entry, gazetteer({{"NAME", "INTPTLAT", "INTPTLONG"}, {"One", "95", "1"}})},
                                             {"R\x9b" "1m.txt", "readme\n"}}));
    fixtures::write_file(dir / "readme.zip", fixtures::make_zip({{"R\x9b" "1m.txt", "readme\n"}}));
    const std::string shown_entry = "\\x1b[2J" + std::string(252, 'e') + "...";
    expect_runs(dir, {
        {{"geoid.txt"}, 0, "",
         "*** \"geoid.txt\": GEOID \\x1b]0;title\\x07: its point cannot be read (INTPTLAT \"4O.1\\x1b[2J\", INTPTLONG "
         "\"-74.1\"); no place line\n*** \"geoid.txt\": GEOID " + std::string(40, '7') +
             "...: its point cannot be read (INTPTLAT \"x\", INTPTLONG \"-74.1\"); no place line\n"
             // Cut after 40 bytes, less a character the cut would split.
             "*** \"geoid.txt\": GEOID 7" + repeated("\xc3\xb1", 19) + "...: its point cannot be read (INTPTLAT \"a" +
             repeated("\xc3\xb1", 19) + "\"..., INTPTLONG \"-74.1\"); no place line\n"},
        {{"entry.zip"}, 0, "",
         "*** \"entry.zip/" + shown_entry + "\": line 2: its point is out of range (INTPTLAT \"95\", INTPTLONG \"1\"); no place line\n"},
        {{"readme.zip"}, 1, "",
         "*** \"readme.zip\": the zip holds no place file (a Gazetteer file, .txt, or a TIGER/Line table, .dbf): it holds "
         "\"R\\x9b1m.txt\"\n"},
    });
}

namespace {

// ogr2ogr's table of `csv` written as `name`.dbf in `dir`, with the layer
// creation options given; false where it failed.
bool write_table(const std::string& ogr2ogr, const TempDir& dir, const std::string& csv, const std::string& name,
                 const std::vector<std::string>& options) {
    fixtures::write_file(dir / (name + ".csv"), csv);
    std::vector<std::string> args = {ogr2ogr, "-f", "ESRI Shapefile", dir / (name + ".dbf"), dir / (name + ".csv")};
    for (const std::string& option : options) args.push_back(option);
    const ProcessResult run = run_program(args);
    std::filesystem::remove(dir / (name + ".csv"));
    return run.status == 0 && std::filesystem::exists(dir / (name + ".dbf"));
}

const char TIGER_CSV[] =
    "STATEFP,PLACEFP,PLACENS,GEOID,NAME,NAMELSAD,LSAD,CLASSFP,FUNCSTAT,ALAND,AWATER,INTPTLAT,INTPTLON\n"
    "34,74000,00885421,3474000,Trenton,Trenton city,25,C5,A,19823296,1130394,+40.2236049,-074.7640052\n"
    "72,03000,02414942,7203000,A\303\261asco,A\303\261asco zona urbana,62,U1,S,4527190,0,+18.2826720,-067.1405470\n"
    "15,00001,00000001,1500001,\312\273Aiea,\312\273Aiea CDP,57,U1,S,1,0,+21.3910000,-157.9300000\n"
    "34,99999,00000002,3499999,Far,Far city,25,C5,A,1,0,+95.0000000,-074.0000000\n"
    "34,99998,00000003,3499998,Unread,Unread city,25,C5,A,1,0,+4O.0000000,-074.0000000\n";

}  // namespace

// TIGER/Line tables as GDAL writes them: NAME without its suffix, the
// internal point's text ("+40.2236049", "-074.7640052", seven decimals,
// rounded to six as "%f" rounds the nearest double), the names in the
// encoding the .cpg names, or where there is none that of the language
// driver, or UTF-8 where they are valid UTF-8; plain, and in the
// zip the Census Bureau distributes, beside the shapefile's other files.
TEST(TigerTables, WrittenByOgr2ogrPlainAndZipped) {
    const std::string ogr2ogr = find_on_path("ogr2ogr");
    if (ogr2ogr.empty()) GTEST_SKIP() << "ogr2ogr (gdal-bin) is not installed";
    TempDir dir;
    ASSERT_TRUE(write_table(ogr2ogr, dir, TIGER_CSV, "tl_2023_us_place", {"-lco", "ENCODING=UTF-8"}));
    ASSERT_EQ(testing_support::read_file(dir / "tl_2023_us_place.cpg"), "UTF-8");
    ASSERT_TRUE(write_table(ogr2ogr, dir, TIGER_CSV, "latin1", {"-lco", "ENCODING=ISO-8859-1"}));
    ASSERT_EQ(testing_support::read_file(dir / "latin1.cpg"), "ISO-8859-1");
    // The same bytes with no .cpg: Latin-1.
    std::filesystem::copy_file(dir / "latin1.dbf", dir / "nocpg.dbf");
    std::filesystem::copy_file(dir / "tl_2023_us_place.dbf", dir / "utf8-nocpg.DBF");
    // The 2010 tables' names: NAME10, INTPTLAT10, INTPTLON10, GEOID10.
    std::string csv_2010 = TIGER_CSV;
    csv_2010.replace(0, csv_2010.find('\n'),
                     "STATEFP10,PLACEFP10,PLACENS10,GEOID10,NAME10,NAMELSAD10,LSAD10,CLASSFP10,FUNCSTAT10,ALAND10,AWATER10,"
                     "INTPTLAT10,INTPTLON10");
    ASSERT_TRUE(write_table(ogr2ogr, dir, csv_2010, "tl_2010_us_place10", {"-lco", "ENCODING=UTF-8"}));
    // The zip as the Census Bureau distributes it.
    std::vector<fixtures::ZipEntry> entries;
    for (const char* suffix : {".shp", ".shx", ".dbf", ".prj", ".cpg", ".shp.iso.xml"}) {
        const std::string name = std::string("tl_2023_us_place") + suffix;
        const std::string path = dir / name;
        entries.emplace_back(name, std::filesystem::exists(path) ? testing_support::read_file(path) : std::string("<xml/>\n"));
    }
    fixtures::write_file(dir / "tl_2023_us_place.zip", fixtures::make_zip(entries));
    entries.erase(std::remove_if(entries.begin(), entries.end(), [](const fixtures::ZipEntry& e) { return e.name.ends_with(".cpg"); }),
                  entries.end());
    fixtures::write_file(dir / "nocpg.zip", fixtures::make_zip(entries));

    const std::string trenton = "Trenton, 40.223605, 74.764005\n";
    const std::string latin1_lines = trenton + "A\361asco, 18.282672, 67.140547\n?Aiea, 21.391000, 157.930000\n";
    const std::string utf8_lines = trenton + "A\303\261asco, 18.282672, 67.140547\n\312\273Aiea, 21.391000, 157.930000\n";
    auto damaged = [](const std::string& file) {
        return "*** \"" + file + "\": GEOID 3499999: its point is out of range (INTPTLAT \"+95.0000000\", INTPTLON "
               "\"-074.0000000\"); no place line\n*** \"" + file +
               "\": GEOID 3499998: its point cannot be read (INTPTLAT \"+4O.0000000\", INTPTLON \"-074.0000000\"); no place line\n";
    };
    std::string damaged_2010 = damaged("tl_2010_us_place10.dbf");
    for (const char* from : {"INTPTLAT", "INTPTLON"})
        for (std::size_t at = 0; (at = damaged_2010.find(std::string(from) + " \"", at)) != std::string::npos; at += 12)
            damaged_2010.insert(at + std::strlen(from), "10");
    expect_runs(dir, {
        {{"tl_2023_us_place.dbf"}, 0, latin1_lines, damaged("tl_2023_us_place.dbf") + latin1_warning("tl_2023_us_place.dbf", 1)},
        {{"--utf8", "tl_2023_us_place.dbf"}, 0, utf8_lines, damaged("tl_2023_us_place.dbf")},
        {{"latin1.dbf"}, 0, trenton + "A\361asco, 18.282672, 67.140547\n?Aiea, 21.391000, 157.930000\n", damaged("latin1.dbf")},
        {{"--utf8", "nocpg.dbf"}, 0, trenton + "A\303\261asco, 18.282672, 67.140547\n?Aiea, 21.391000, 157.930000\n",
         damaged("nocpg.dbf")},
        // Without a .cpg, and a language driver that says nothing (0), as
        // ogr2ogr writes for UTF-8: names that are valid UTF-8 are read so.
        {{"utf8-nocpg.DBF"}, 0, latin1_lines, damaged("utf8-nocpg.DBF") + latin1_warning("utf8-nocpg.DBF", 1)},
        {{"--utf8", "utf8-nocpg.DBF"}, 0, utf8_lines, damaged("utf8-nocpg.DBF")},
        {{"tl_2010_us_place10.dbf"}, 0, latin1_lines, damaged_2010 + latin1_warning("tl_2010_us_place10.dbf", 1)},
        {{"tl_2023_us_place.zip"}, 0, latin1_lines,
         damaged("tl_2023_us_place.zip/tl_2023_us_place.dbf") + latin1_warning("tl_2023_us_place.zip/tl_2023_us_place.dbf", 1)},
        {{"--utf8", "tl_2023_us_place.zip"}, 0, utf8_lines, damaged("tl_2023_us_place.zip/tl_2023_us_place.dbf")},
        {{"nocpg.zip"}, 0, latin1_lines,
         damaged("nocpg.zip/tl_2023_us_place.dbf") + latin1_warning("nocpg.zip/tl_2023_us_place.dbf", 1)},
    });
}

// A table cut short lists the records it holds, says so, and fails; a
// record marked deleted is passed over; a table without the columns is
// refused with the columns it has; a .cpg naming an encoding placelist
// does not know is told of; a table whose NAME is not text, or whose point
// is neither text nor a number, is refused by the column's type.
TEST(TigerTables, CutDeletedAndOtherTables) {
    const std::string ogr2ogr = find_on_path("ogr2ogr");
    if (ogr2ogr.empty()) GTEST_SKIP() << "ogr2ogr (gdal-bin) is not installed";
    TempDir dir;
    const std::string csv = "GEOID,NAME,INTPTLAT,INTPTLON\n1,One,+40.1000000,-074.1000000\n2,Two,+40.2000000,-074.2000000\n"
                            "3,Three,+40.3000000,-074.3000000\n";
    ASSERT_TRUE(write_table(ogr2ogr, dir, csv, "table", {"-lco", "ENCODING=UTF-8"}));
    const std::string table = testing_support::read_file(dir / "table.dbf");
    const auto header = static_cast<std::size_t>(static_cast<unsigned char>(table[8]) | static_cast<unsigned char>(table[9]) << 8);
    const auto record = static_cast<std::size_t>(static_cast<unsigned char>(table[10]) | static_cast<unsigned char>(table[11]) << 8);
    fixtures::write_file(dir / "cut.dbf", table.substr(0, header + 2 * record - 5));
    std::string deleted = table;
    deleted[header + record] = '*';
    fixtures::write_file(dir / "deleted.dbf", deleted);
    fixtures::write_file(dir / "koi8.dbf", table);
    fixtures::write_file(dir / "koi8.cpg", "KOI8-R\r\n");
    ASSERT_TRUE(write_table(ogr2ogr, dir, "STATEFP,COUNTYFP,NAME\n34,021,Mercer\n", "county", {}));
    // NAME as a number and as a date, and a latitude as a date, by the
    // types of a .csvt beside the CSV: shapelib would give their values'
    // text (a memo field's, its block number).
    fixtures::write_file(dir / "number.csvt", "\"Integer\",\"String\",\"String\"\n");
    ASSERT_TRUE(write_table(ogr2ogr, dir, "NAME,INTPTLAT,INTPTLON\n12,+40.1,-074.1\n", "number", {}));
    fixtures::write_file(dir / "date.csvt", "\"String\",\"Date\",\"String\"\n");
    ASSERT_TRUE(write_table(ogr2ogr, dir, "NAME,INTPTLAT,INTPTLON\nOne,2023-01-02,-074.1\n", "date", {}));
    fixtures::write_file(dir / "header.dbf", table.substr(0, 40));
    const std::string one = "One, 40.100000, 74.100000\n", two = "Two, 40.200000, 74.200000\n", three = "Three, 40.300000, 74.300000\n";
    expect_runs(dir, {
        {{"cut.dbf", "table.dbf"}, 1, one + one + two + three,
         "*** \"cut.dbf\": the table ends in record 2 of the 3 its header counts: it is cut short\n"},
        {{"deleted.dbf"}, 0, one + three, ""},
        {{"koi8.dbf"}, 0, one + two + three,
         "*** \"koi8.dbf\": its .cpg names the encoding \"KOI8-R\", which placelist does not know; its names are read as Latin-1\n"},
        {{"county.dbf"}, 1, "",
         "*** \"county.dbf\": a dBase table without the columns of a TIGER/Line place table: it has no INTPTLAT, INTPTLON "
         "(it has STATEFP, COUNTYFP, NAME)\n"},
        {{"header.dbf"}, 1, "", "*** \"header.dbf\": a dBase table that ends within its header: it is cut short\n"},
        {{"number.dbf"}, 1, "", "*** \"number.dbf\": a dBase table whose column NAME is a number (type N), not text as a "
                                "TIGER/Line table's is\n"},
        {{"date.dbf"}, 1, "", "*** \"date.dbf\": a dBase table whose column INTPTLAT is a date (type D), not text or a "
                              "number as a TIGER/Line table's is\n"},
    });
}

// A table larger than the blocks a file's table is read in lists as the
// same table read as a stream (out of a zip, or on a pipe) does, and a cut
// one ends at the same record.
TEST(TigerTables, TableOfManyBlocksReadsAsFromMemory) {
    const std::string ogr2ogr = find_on_path("ogr2ogr");
    if (ogr2ogr.empty()) GTEST_SKIP() << "ogr2ogr (gdal-bin) is not installed";
    TempDir dir;
    std::string csv = "GEOID,NAME,INTPTLAT,INTPTLON\n";
    std::string expected;
    for (int i = 0; i < 9000; ++i) {
        char line[128];
        std::snprintf(line, sizeof line, "%d,Place %d,+40.%03d0000,-074.2500000\n", i, i, i % 1000);
        csv += line;
        std::snprintf(line, sizeof line, "Place %d, 40.%03d000, 74.250000\n", i, i % 1000);
        expected += line;
    }
    ASSERT_TRUE(write_table(ogr2ogr, dir, csv, "big", {"-lco", "ENCODING=UTF-8"}));
    const std::string table = testing_support::read_file(dir / "big.dbf");
    ASSERT_GT(table.size(), std::size_t{3} << 18);
    fixtures::write_file(dir / "big.zip", fixtures::make_zip({{"big.dbf", table}, {"big.cpg", "UTF-8"}}));
    const std::string cut = table.substr(0, 600'000);
    fixtures::write_file(dir / "cut.dbf", cut);
    fixtures::write_file(dir / "cut.zip", fixtures::make_zip({{"cut.dbf", cut}}));
    const ProcessResult plain = placelist_in(dir, {"big.dbf"}), zipped = placelist_in(dir, {"big.zip"});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.err, "");
    EXPECT_TRUE(plain.out == expected) << first_difference(plain.out, expected);
    EXPECT_TRUE(zipped.out == expected) << first_difference(zipped.out, expected);
    const ProcessResult cut_plain = placelist_in(dir, {"cut.dbf"}), cut_zipped = placelist_in(dir, {"cut.zip"});
    EXPECT_EQ(cut_plain.status, 1);
    EXPECT_TRUE(cut_plain.out == cut_zipped.out) << first_difference(cut_plain.out, cut_zipped.out);
    EXPECT_EQ(cut_plain.err.substr(cut_plain.err.find(':')), cut_zipped.err.substr(cut_zipped.err.find(':')));
    // On a pipe, read forward as it comes: the same lines, the same end.
    for (const auto& [bytes, from_file] : {std::pair{&table, &plain}, std::pair{&cut, &cut_plain}}) {
        ProcessOptions piped;
        piped.directory = dir.path();
        piped.input = *bytes;
        const ProcessResult run = run_program({PLACELIST_PROGRAM, "-"}, piped);
        EXPECT_EQ(run.status, from_file->status);
        EXPECT_TRUE(run.out == from_file->out) << first_difference(run.out, from_file->out);
        EXPECT_EQ(run.err.substr(run.err.find(':') == std::string::npos ? 0 : run.err.find(':')),
                  from_file->err.substr(from_file->err.find(':') == std::string::npos ? 0 : from_file->err.find(':')));
    }
}

// Place lines that cannot be written: the system's reason, status 1.
TEST(CensusFiles, OutputThatCannotBeWrittenFails) {
    TempDir dir;
    fixtures::write_file(dir / "places.txt",
                         fixtures::make_gazetteer(fixtures::sample_gazetteer_places(3000), fixtures::GazetteerLayout::places));
    ProcessOptions options;
    options.directory = dir.path();
    options.output = testing_support::Output::file;
    options.output_file = "/dev/full";
    const ProcessResult run = run_program({PLACELIST_PROGRAM, "places.txt", "places.txt"}, options);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "*** standard output: No space left on device\n");
}

// A line longer than the input's buffer is no record: told of, and the
// lines after it read.
TEST(GazetteerFiles, LineLongerThanTheBufferIsNoRecord) {
    TempDir dir;
    std::string text = gazetteer({{"GEOID", "NAME", "INTPTLAT", "INTPTLONG"}, {"1", "One", "40.1", "-74.1"}});
    text += "2\t" + std::string(placelist::INPUT_BUFFER_SIZE + 10, 'x') + "\t40.2\t-74.2\n";
    text += gazetteer({{"3", "Three", "40.3", "-74.3"}});
    fixtures::write_file(dir / "places.txt", text);
    expect_runs(dir, {{{"places.txt"}, 0, "One, 40.100000, 74.100000\nThree, 40.300000, 74.300000\n",
                       "*** \"places.txt\": line 3: longer than 128 KiB, which no record is; no place line\n"}});
}

// ---- The parts.

// The exact millionths of a plain decimal give what the general
// conversions give: the value strtod gives, "%f" of it, and the bounds.
TEST(PlaceLine, ExactDegreesAreThoseOfTheGeneralConversions) {
    std::vector<std::string> texts = {"0", "-0", "0.000000", "-0.000000", "+0.0", "40.223749", "-74.764001", "+38.9938685",
                                      "-087.3490853", "90", "90.000000", "90.000001", "-90.000001", "180.000000", "-180.000001",
                                      ".5", "5.", "-.000001", "000000000012.5", "999999999.999999", "1000000000.5",
                                      "  18.180555", "-66.749961   ", "1e2", "1.5E+01", "123456789012345678901234567890"};
    std::mt19937_64 random(23);
    for (int i = 0; i < 200000; ++i) {
        const std::uint64_t millionths = random() % (i % 3 == 0 ? 200'000'000 : 1'000'000'000'000'000ULL);
        char text[64];
        const int decimals = static_cast<int>(random() % 8);
        std::uint64_t scale = 1;
        for (int k = 0; k < decimals; ++k) scale *= 10;
        std::snprintf(text, sizeof text, "%s%llu.%0*llu", random() % 2 ? "-" : "", static_cast<unsigned long long>(millionths / scale),
                      decimals, static_cast<unsigned long long>(millionths % scale));
        texts.emplace_back(decimals == 0 ? std::string(text, std::strlen(text) - 1) : text);
    }
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        placelist::Degrees degrees;
        double plain = 0;
        const bool read = placelist::read_degrees(text, degrees);
        ASSERT_EQ(read, placelist::place_detail::read_degrees_plain(text, plain));
        if (!read) continue;
        const double value = placelist::value_of(degrees);
        ASSERT_EQ(std::memcmp(&value, &plain, sizeof value), 0) << value << " " << plain;  // -0 included
        for (const bool negate : {false, true}) {
            char exact[400], general[400];
            char* exact_end = degrees.exact ? placelist::place_detail::fixed6_exact(exact, degrees, negate) : exact;
            char* general_end = placelist::place_detail::fixed6_plain(general, general + sizeof general, negate ? -plain : plain);
            if (degrees.exact) {
                ASSERT_EQ(std::string(exact, exact_end), std::string(general, general_end));
            }
        }
        const placelist::Degrees zero = [] {
            placelist::Degrees d;
            placelist::read_degrees("0", d);
            return d;
        }();
        ASSERT_EQ(placelist::on_the_earth(degrees, zero), placelist::on_the_earth(plain, 0));
        ASSERT_EQ(placelist::on_the_earth(zero, degrees), placelist::on_the_earth(0, plain));
    }
}

// Names turned from their file's encoding into the output's.
TEST(PlaceLine, NamesInEachEncoding) {
    using placelist::TextEncoding;
    struct Case {
        const char* name;
        std::string text;
        TextEncoding encoding;
        std::string latin1, utf8;
        std::size_t replaced;
    };
    const Case cases[] = {
        {"ASCII", "Trenton", TextEncoding::utf8, "Trenton", "Trenton", 0},
        {"Latin-1", "A\361asco", TextEncoding::latin1, "A\361asco", "A\303\261asco", 0},
        {"UTF-8", "A\303\261asco", TextEncoding::utf8, "A\361asco", "A\303\261asco", 0},
        {"UTF-8 that is not valid: read as Latin-1", "A\361asco", TextEncoding::utf8, "A\361asco", "A\303\261asco", 0},
        {"an overlong form is not valid UTF-8", "A\xc0\xb1", TextEncoding::utf8, "A\xc0\xb1", "A\xc3\x80\xc2\xb1", 0},
        {"beyond Latin-1", "\312\273Aiea \xe2\x80\x93 \xf0\x9f\x8c\x8b", TextEncoding::utf8, "?Aiea ? ?",
         "\312\273Aiea \xe2\x80\x93 \xf0\x9f\x8c\x8b", 3},
        {"Windows-1252", "Sainte\x96Marie \xe9", TextEncoding::windows1252, "Sainte?Marie \xe9", "Sainte\xe2\x80\x93Marie \xc3\xa9", 1},
        {"Windows-1252's undefined bytes", "\x81", TextEncoding::windows1252, "\x81", "\xc2\x81", 0},
    };
    placelist::Degrees zero;
    placelist::read_degrees("0", zero);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool utf8 : {false, true}) {
            placelist::PlaceFormat format;
            format.utf8 = utf8;
            std::string line;
            const std::size_t replaced = placelist::compose_place(line, c.text, c.encoding, zero, zero, format);
            EXPECT_EQ(line, (utf8 ? c.utf8 : c.latin1) + ", 0.000000, -0.000000\n");
            EXPECT_EQ(replaced, utf8 ? 0 : c.replaced);
        }
    }
}

TEST(TigerTables, CodePagesAndLanguageDrivers) {
    using placelist::TextEncoding;
    const std::pair<const char*, TextEncoding> known[] = {
        {"UTF-8", TextEncoding::utf8},          {"utf8", TextEncoding::utf8},
        {"65001", TextEncoding::utf8},          {"ISO-8859-1", TextEncoding::latin1},
        {"ISO 88591", TextEncoding::latin1},    {"88591", TextEncoding::latin1},
        {"ASCII", TextEncoding::latin1},        {"1252", TextEncoding::windows1252},
        {"ANSI 1252", TextEncoding::windows1252}, {"CP1252", TextEncoding::windows1252},
    };
    for (const auto& [name, encoding] : known) {
        TextEncoding found = TextEncoding::latin1;
        EXPECT_TRUE(placelist::code_page_encoding(name, found)) << name;
        EXPECT_EQ(found, encoding) << name;
    }
    TextEncoding found = TextEncoding::utf8;
    for (const char* unknown : {"KOI8-R", "OEM", "", "LDID/87", "UTF-16"}) EXPECT_FALSE(placelist::code_page_encoding(unknown, found)) << unknown;
    EXPECT_EQ(placelist::language_driver_encoding(0x57), TextEncoding::windows1252);
    EXPECT_EQ(placelist::language_driver_encoding(0x03), TextEncoding::windows1252);
    EXPECT_EQ(placelist::language_driver_encoding(0), TextEncoding::utf8);
    EXPECT_EQ(placelist::language_driver_encoding(0x01), TextEncoding::latin1);
}

// The header's names find the columns wherever they stand.
TEST(GazetteerLines, HeaderNamesFindTheColumns) {
    placelist::GazetteerColumns columns;
    std::string missing;
    EXPECT_EQ(placelist::read_gazetteer_header("\xEF\xBB\xBFUSPS\tGEOID\tGEOIDFQ\tANSICODE\tNAME\tLSAD\tINTPTLAT\tINTPTLONG" + BLANKS + "\r",
                                              columns, missing),
              placelist::HeaderKind::gazetteer);
    EXPECT_EQ(columns.count, 8u);
    EXPECT_EQ(columns.geoid, 1u);
    EXPECT_EQ(columns.name, 4u);
    EXPECT_EQ(columns.latitude, 6u);
    EXPECT_EQ(columns.longitude, 7u);
    EXPECT_EQ(placelist::read_gazetteer_header("INTPTLON \t NAME\tINTPTLAT", columns, missing), placelist::HeaderKind::gazetteer);
    EXPECT_EQ(columns.longitude_name, "INTPTLON");
    EXPECT_EQ(columns.geoid, placelist::NO_COLUMN);
    EXPECT_EQ(placelist::read_gazetteer_header("GEOID\tNAME\tALAND", columns, missing), placelist::HeaderKind::other_columns);
    EXPECT_EQ(missing, "INTPTLAT, INTPTLONG");
    EXPECT_EQ(placelist::read_gazetteer_header("NAME,INTPTLAT,INTPTLONG", columns, missing), placelist::HeaderKind::none);
    EXPECT_EQ(placelist::read_gazetteer_header("name\tintptlat\tintptlong", columns, missing), placelist::HeaderKind::none);
}

// The block scan of a line finds what the byte-at-a-time scan finds, with
// every instruction set the processor has, at every offset of a buffer of
// tabs, line feeds and other bytes, lines of up to 200 tabs.
TEST(GazetteerLines, BlockScanIsThePlainOneWithEveryInstructionSet) {
    using placelist::Instructions;
    std::mt19937 random(7);
    std::string bytes(20000, 'a');
    for (char& c : bytes) {
        const auto r = static_cast<unsigned>(random() % 100);
        c = r < 12 ? '\t' : r < 14 ? '\n' : r < 16 ? ' ' : static_cast<char>('0' + r % 40);
    }
    // Lines of many tabs and long lines without a feed.
    bytes.replace(3000, 600, std::string(600, '\t'));
    bytes.replace(8000, 3000, std::string(3000, 'x'));
    const auto* const data = reinterpret_cast<const unsigned char*>(bytes.data());
    for (const Instructions instructions : placelist::ALL_INSTRUCTIONS) {
        if (!placelist::instructions_available(instructions)) continue;
        SCOPED_TRACE(static_cast<int>(instructions));
        for (std::size_t start = 0; start < bytes.size(); start += 1 + random() % 37) {
            for (const std::size_t end : {bytes.size(), std::min(bytes.size(), start + random() % 300)}) {
                placelist::gazetteer_detail::LineScan plain, fast;
                placelist::gazetteer_detail::scan_line_plain(data + start, data + end, plain);
                placelist::gazetteer_detail::scan_line(data + start, data + end, fast, instructions);
                ASSERT_EQ(fast.feed, plain.feed) << start;
                ASSERT_EQ(fast.tabs, plain.tabs) << start;
                for (std::size_t i = 0; i < std::min(plain.tabs, placelist::gazetteer_detail::TABS_HELD); ++i)
                    ASSERT_EQ(fast.tab[i], plain.tab[i]) << start << " " << i;
            }
        }
    }
}

// The listing with each instruction set's scan, and with the plain split
// of every line, gives the same lines and messages, on a file of damaged
// and whole records.
TEST(GazetteerLines, ListingIsTheSameWithEveryInstructionSet) {
    using placelist::Instructions;
    std::string text = fixtures::make_gazetteer(fixtures::sample_gazetteer_places(3000), fixtures::GazetteerLayout::places_2010);
    std::mt19937 random(11);
    for (int i = 0; i < 400; ++i) {
        const std::size_t at = 200 + random() % (text.size() - 200);
        const char damage[] = {'\t', '\n', 'x', ' ', '\r', '-', '.', '+', '0', '9', '\xc3', '\xb1'};
        text[at] = damage[random() % sizeof damage];
    }
    text += std::string(70, '\t') + "\n";  // more tabs than a scan holds
    placelist::GazetteerColumns columns;
    std::string missing;
    ASSERT_EQ(placelist::read_gazetteer_header(text.substr(0, text.find('\n')), columns, missing), placelist::HeaderKind::gazetteer);
    const std::string body = text.substr(text.find('\n') + 1);
    auto listing_with = [&](const Instructions* instructions, bool utf8) {
        placelist::TextInput input;
        placelist::open_input(input, reinterpret_cast<const unsigned char*>(body.data()), body.size());
        fixtures::MemoryStream out, err;
        placelist::PlaceFormat format;
        format.utf8 = utf8;
        placelist::ConsoleReport report(out.file(), err.file());
        placelist::CensusListing listing("f", "line", format, out.file(), report);
        if (instructions == nullptr) placelist::gazetteer_detail::list_gazetteer_plain(input, columns, listing);
        else placelist::list_gazetteer_with(input, columns, listing, *instructions);
        return out.text() + "\n--\n" + err.text();
    };
    for (const bool utf8 : {false, true}) {
        const std::string plain = listing_with(nullptr, utf8);
        EXPECT_NE(plain.find("fields where the header names 14"), std::string::npos);
        for (const Instructions instructions : placelist::ALL_INSTRUCTIONS) {
            if (!placelist::instructions_available(instructions)) continue;
            SCOPED_TRACE(static_cast<int>(instructions));
            EXPECT_EQ(testing_support::first_difference(listing_with(&instructions, utf8), plain), "");
        }
    }
}

// The fast path of a record's place line gives the plain one's line, or
// leaves the record to it: over every pairing of names and points of the
// forms it takes and of those next to them, in both output encodings.
TEST(GazetteerLines, QuickPlaceLineIsThePlainOne) {
    const std::vector<std::string> names = {
        "Trenton city", "Ada", "Abbeville 123456 city", "Añasco", "A\303\261asco 12 zona urbana", "\303\221", "\302\240x",
        "  Trenton  ", "Winston-Salem (balance)", std::string(40, 'n'), std::string(7, 'n') + "\303\261", std::string(4096, 'n'),
        " ", "", "A\361asco", "A\303", "\303\261\303", "Caf\xe2\x80\x99", "\xc0\xb1", "a\rb", "Trenton\r", "a\nb",
        std::string(4097, 'n'), "Tab\x01\x7f" "control", std::string("N\0L", 3), "esc\x1b[2J", "del\x7f", std::string(9, 'n') + '\x1f',
        "nel\302\205", "Caf\xc2\x9f", "Latin\x85"};
    const std::vector<std::string> latitudes = {
        "40.223749", "-0.000000", "0.000000", "9.000001", "90.000000", "90.000001", "-90.000000", "-90.000001", "  18.180555",
        "18.180555 ", "+18.180555", "018.180555", "18.18055", "18.1805555", "18.180555x", "1x.180555", "18,180555", "-", "",
        "123.000000", "1234.000000", "1e1", "18.18a555"};
    const std::vector<std::string> longitudes = {
        "-74.764001", "-74.764001" + BLANKS + "     ", "-180.000000", "180.000000", "-180.000001", " -66.749961", "-066.749961",
        "74.764001", "-0.000000", "-74.76400" + BLANKS, "-74.764001  x", "-7.000000" + std::string(9, ' '), "-1000.000000"};
    placelist::GazetteerColumns columns;
    std::string missing;
    ASSERT_EQ(placelist::read_gazetteer_header("GEOID\tNAME\tINTPTLAT\tINTPTLONG", columns, missing), placelist::HeaderKind::gazetteer);
    std::size_t quick = 0;
    for (const bool utf8 : {false, true}) {
        placelist::PlaceFormat format;
        format.utf8 = utf8;
        for (const std::string& name : names)
            for (const std::string& latitude : latitudes)
                for (const std::string& longitude : longitudes)
                    for (const char* line_end : {"", "\r"}) {
                        const std::string line = "34\t" + name + "\t" + latitude + "\t" + longitude + line_end;
                        const auto* const data = reinterpret_cast<const unsigned char*>(line.data());
                        placelist::gazetteer_detail::LineScan scan;
                        placelist::gazetteer_detail::scan_line_plain(data, data + line.size(), scan);
                        const std::string_view fields(line.data(), line.size() - std::strlen(line_end));
                        std::vector<char> room(placelist::BATCH_ROOM);
                        char* const end = placelist::gazetteer_detail::quick_place(fields, scan, columns, format, room.data());
                        if (end == nullptr) continue;
                        ++quick;
                        fixtures::MemoryStream out;
                        placelist::ConsoleReport report(out.file(), stderr);
                        placelist::CensusListing listing("f", "line", format, out.file(), report);
                        listing.encoding = placelist::TextEncoding::utf8;
                        placelist::gazetteer_detail::RecordFields split;
                        placelist::gazetteer_detail::split_record(fields, columns, split);
                        listing.place(split.record);
                        listing.finish();
                        const std::string plain = out.text();
                        ASSERT_EQ(std::string(room.data(), end), plain) << line;
                    }
    }
    // The forms the Census Bureau writes all take the fast path: the first
    // 12 names (UTF-8 of Latin-1's letters, 4096 bytes at most, blanks
    // around), the first 8 latitudes and 8 longitudes, with either line end
    // and in either encoding.
    EXPECT_GE(quick, 12u * 8 * 8 * 2 * 2);
}
