// The files read by their content, end to end: what is read and what is
// refused, zips and their entries, standard input, messages after the
// lines before them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "census/census_record.h"
#include "census/gazetteer.h"
#include "census/tiger_table.h"
#include "compressed_fixture.h"
#include "dbase_fixture.h"
#include "dem_fixture.h"
#include "gazetteer_fixture.h"
#include "message_text.h"
#include "place/place_line.h"
#include "placelist_tests.h"

using testing_support::find_on_path;
using testing_support::first_difference;
using testing_support::read_file;
using namespace placelist_tests;

namespace {

const char READ_KINDS[] =
    "Gazetteer files (text separated by tabs or by '|' whose header line names NAME, INTPTLAT and "
    "INTPTLONG, or the 2000 files' fixed columns), TIGER/Line tables (.dbf), zips holding either, and 2000 boundary "
    "file pairs by their base name (pl34 for pl34_d00.dat and pl34_d00a.dat)";

}  // namespace

// A zip's Gazetteer entry of many damaged lines holds its first 1000
// messages and tells of the rest in one line, before the file's count of
// names written with "?"; unzipped, every message is shown.
TEST(CensusFiles, HeldMessagesOfAZipEntryAreBounded) {
    TempDir dir;
    std::string text = "GEOID\tNAME\tINTPTLAT\tINTPTLONG\n3400000\t\xCA\xBB" "Aiea\t21.4\t-157.9\n";
    for (int i = 0; i < 1500; ++i) text += "3400001\tx\n";
    fixtures::write_file(dir / "bad.txt", text);
    fixtures::write_file(dir / "bad.zip", fixtures::make_zip({fixtures::ZipEntry("bad.txt", text)}));
    const ProcessResult plain = run_placelist({"bad.txt"}, dir.path());
    EXPECT_EQ(lines_of(plain.err).size(), 1501u);
    const ProcessResult zipped = run_placelist({"bad.zip"}, dir.path());
    EXPECT_EQ(zipped.status, 0);
    EXPECT_EQ(zipped.out, "?Aiea, 21.400000, 157.900000\n");
    const std::vector<std::string> lines = lines_of(zipped.err);
    ASSERT_EQ(lines.size(), 1002u);
    EXPECT_EQ(lines[0] + "\n", "*** \"bad.zip/bad.txt\": line 3 (GEOID 3400001): 2 fields where the header names 4; no place line\n");
    EXPECT_EQ(lines[999] + "\n", "*** \"bad.zip/bad.txt\": line 1002 (GEOID 3400001): 2 fields where the header names 4; no place line\n");
    EXPECT_EQ(lines[1000], "*** \"bad.zip/bad.txt\": and 500 more messages of its records, not shown: placelist shows the first 1000 "
                           "of a zip's entry, held until its checksum is checked (unzipped, it shows them all)");
    EXPECT_EQ(lines[1001], "*** \"bad.zip/bad.txt\": 1 name holds characters that Latin-1 cannot: each is written as \"?\" "
                           "(--utf8 writes them as they are)");
}

// A .cpg in a zip larger than a .cpg is passed over with a word, and the
// table read as one without a .cpg; the zip's other entries are read.
TEST(CensusFiles, OversizedCodePageInAZipIsPassedOver) {
    TempDir dir;
    const std::string table = read_file(CENSUS_DIR + "/tl_2010_11_tract10.dbf");
    const std::string gazetteer = "GEOID\tNAME\tINTPTLAT\tINTPTLONG\n3474000\tTrenton city\t40.223749\t-74.764001\n";
    fixtures::write_file(dir / "t.zip", fixtures::make_zip({fixtures::ZipEntry("t.dbf", table),
                                                            fixtures::ZipEntry("t.cpg", std::string(5000, 'x')),
                                                            fixtures::ZipEntry("g.txt", gazetteer)}));
    const ProcessResult run = run_placelist({"t.zip"}, dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, run_placelist({CENSUS_DIR + "/tl_2010_11_tract10.dbf"}).out + "Trenton city, 40.223749, 74.764001\n");
    EXPECT_EQ(run.err, "*** \"t.zip/t.dbf\": its .cpg \"t.cpg\" holds 5000 bytes, more than the 4 KiB a .cpg's name of an "
                       "encoding takes: it is passed over, and the table is read as one without a .cpg\n");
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
        {{"places.csv", "places.txt"}, 1, trenton, "*** \"places.csv\": not a place file: placelist reads " + std::string(READ_KINDS) + "\n"},
        {{"areas.txt"}, 1, "",
         "*** \"areas.txt\": a tab-separated table without the columns of a Gazetteer file: it has no INTPTLAT, INTPTLONG "
         "(a Gazetteer file's header line names NAME, INTPTLAT and INTPTLONG)\n"},
        {{"empty.txt"}, 1, "", "*** \"empty.txt\": the file is empty\n"},
        {{"utf16.txt"}, 1, "",
         "*** \"utf16.txt\": a UTF-16 text file (by its byte order mark), which placelist does not read: it reads "
         "Gazetteer files in UTF-8 or "
         "Latin-1; iconv -f UTF-16 -t UTF-8 converts it\n"},
        {{"tl_2023_34_place.shp"}, 1, "",
         "*** \"tl_2023_34_place.shp\": a shapefile's shapes (.shp) or index (.shx), which placelist does not read: it "
         "reads the shapefile's table, "
         "\"tl_2023_34_place.dbf\"\n"},
        {{"places.txt.gz"}, 1, "",
         "*** \"places.txt.gz\": a gzip file, which placelist does not read: gunzip it first (placelist reads " + std::string(READ_KINDS) + ")\n"},
        {{"download.zip"}, 1, "",
         "*** \"download.zip\": an HTML page, such as a web server's error page saved in place of a download, which "
         "placelist does not read: it reads " + std::string(READ_KINDS) + "\n"},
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

// Markup and PDFs are known by the marks both programs know files by
// (common/io/file_kind): after a UTF-8 byte order mark and any white space,
// a page that opens with its body, and GDAL's XML files too.
TEST(CensusFiles, MarkupAndDocumentsAreKnownByTheirMarks) {
    TempDir dir;
    fixtures::write_file(dir / "bom.txt", "\xef\xbb\xbf<html><body>Not Found</body></html>\n");
    fixtures::write_file(dir / "body.txt", "\v\f <body>Not Found</body>\n");
    fixtures::write_file(dir / "places.vrt", "<VRTDataset rasterXSize=\"1\" rasterYSize=\"1\"/>\n");
    fixtures::write_file(dir / "places.aux.xml", "<?xml version=\"1.0\"?>\n<PAMDataset/>\n");
    fixtures::write_file(dir / "places.pdf", "%PDF-1.4\n%%EOF\n");
    fixtures::write_file(dir / "map.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    fixtures::write_file(dir / "notes.xml", "<?xml version=\"1.0\"?>\n<notes/>\n");
    const std::string not_read = ", which placelist does not read: it reads " + std::string(READ_KINDS) + "\n";
    const std::string html = "an HTML page, such as a web server's error page saved in place of a download";
    expect_runs(dir, {
        {{"bom.txt"}, 1, "", "*** \"bom.txt\": " + html + not_read},
        {{"body.txt"}, 1, "", "*** \"body.txt\": " + html + not_read},
        {{"places.vrt"}, 1, "", "*** \"places.vrt\": a GDAL virtual raster (VRT)" + not_read},
        {{"places.aux.xml"}, 1, "",
         "*** \"places.aux.xml\": GDAL's side file of a raster's statistics and metadata (.aux.xml)" + not_read},
        {{"notes.xml"}, 1, "", "*** \"notes.xml\": an XML document" + not_read},
        {{"places.pdf"}, 1, "", "*** \"places.pdf\": a PDF document" + not_read},
        {{"map.png"}, 1, "", "*** \"map.png\": a PNG image" + not_read},
    });
}

// An encrypted entry, and one of a method other than stored and deflated,
// are refused by what they are (common/io/zip_archive, in placelist's
// words): the flag and the method as both the entry's header and the
// directory give them.
TEST(CensusFiles, ZipEntriesPlacelistCannotReadAreRefusedInWords) {
    TempDir dir;
    const std::string zip =
        fixtures::make_zip({{"places.txt", gazetteer({{"GEOID", "NAME", "INTPTLAT", "INTPTLONG"}, {"1", "Trenton", "40.22", "-74.75"}})}});
    const std::size_t directory = zip.find("PK\1\2");
    ASSERT_NE(directory, std::string::npos);
    std::string encrypted = zip, bzip2 = zip;
    encrypted[6] = static_cast<char>(encrypted[6] | 1);
    encrypted[directory + 8] = static_cast<char>(encrypted[directory + 8] | 1);
    bzip2[8] = bzip2[directory + 10] = 12;
    fixtures::write_file(dir / "encrypted.zip", encrypted);
    fixtures::write_file(dir / "bzip2.zip", bzip2);
    expect_runs(dir, {
        {{"encrypted.zip"}, 1, "",
         "*** \"encrypted.zip\": the zip's entry \"places.txt\" is encrypted; placelist reads no encrypted entries (unzip "
         "it with its password first)\n"},
        {{"bzip2.zip"}, 1, "",
         "*** \"bzip2.zip\": the zip's entry \"places.txt\" is compressed with method 12, which placelist does not read: it "
         "reads stored and deflated entries, as zip writes by default\n"},
    });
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
        {{"cs34"}, 1, "", "*** \"cs34\": a directory: name the files in it (placelist cs34/*)\n"},
    });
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
// A name longer than a batch of lines holds (30,000 bytes) gives a line
// of its own: in a zip's entry it is held with the others, in its place
// among them, and goes with them where the entry's checksum is wrong.
TEST(CensusFiles, ALongNameInAZipIsHeldWithTheOtherLines) {
    TempDir dir;
    const std::string name(30'000, 'A');
    std::vector<std::vector<std::string>> lines = {{"GEOID", "NAME", "INTPTLAT", "INTPTLONG"},
                                                   {"1", "First", "40.1", "-74.1"},
                                                   {"2", name, "40.2", "-74.2"}};
    for (int i = 0; i < 3000; ++i) lines.push_back({"3", "Later city", "40.3", "-74.3"});
    const std::string text = gazetteer(lines);
    const std::string zip = fixtures::make_zip({{"long.txt", text, false}});
    fixtures::write_file(dir / "long.zip", zip);
    std::string damaged = zip;
    damaged[damaged.rfind("Later")] = 'F';
    fixtures::write_file(dir / "damaged.zip", damaged);
    std::string expected = "First, 40.100000, 74.100000\n" + name + ", 40.200000, 74.200000\n";
    for (int i = 0; i < 3000; ++i) expected += "Later city, 40.300000, 74.300000\n";
    const ProcessResult run = placelist_in(dir, {"long.zip"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(first_difference(run.out, expected), "");
    EXPECT_EQ(run.err, "");
    const ProcessResult bad = placelist_in(dir, {"damaged.zip"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, "*** \"damaged.zip\": the zip's entry \"long.txt\" does not match its checksum: the zip is damaged\n");
}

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
         "*** \"tl_2023_34_place\": a shapefile's base name, not a boundary set's: name its table with its extension, "
         "\"tl_2023_34_place.dbf\"\n"},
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
