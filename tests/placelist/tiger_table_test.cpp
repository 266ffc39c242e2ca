// TIGER/Line tables (written here by GDAL's ogr2ogr, an independent
// writer): plain and zipped, cut and damaged, their encodings.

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
#include "place/place_line.h"
#include "placelist_tests.h"

using testing_support::find_on_path;
using testing_support::first_difference;
using namespace placelist_tests;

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

namespace {

// A table's bytes handed on a few at a time, as a pipe or a zip's entry
// hands them.
struct Trickle {
    const std::string* bytes = nullptr;
    std::size_t at = 0;
};

std::size_t trickle(void* source, unsigned char* into, std::size_t room, int&) {
    auto& from = *static_cast<Trickle*>(source);
    const std::size_t size = std::min({room, from.bytes->size() - from.at, std::size_t{4093}});
    std::memcpy(into, from.bytes->data() + from.at, size);
    from.at += size;
    return size;
}

// What a listing of `table` writes, its lines and then its messages.
struct Listed {
    std::string out, err;
};

Listed listed(const std::string& table, const std::string* code_page, bool utf8, bool plain, bool stream) {
    fixtures::MemoryStream out, err;
    placelist::PlaceFormat format;
    format.utf8 = utf8;
    {
        placelist::ConsoleReport report(out.file(), err.file());
        placelist::CensusListing listing("table.dbf", "record", format, out.file(), report);
        Trickle source{&table, 0};
        placelist::TableStream trickled{trickle, &source};
        placelist::TableBytes bytes;
        if (stream) {
            bytes.stream = &trickled;
        } else {
            bytes.data = reinterpret_cast<const unsigned char*>(table.data());
            bytes.size = table.size();
        }
        if (plain) placelist::tiger_detail::list_tiger_table_plain(bytes, code_page, listing);
        else placelist::list_tiger_table(bytes, code_page, listing);
    }
    return Listed{out.text(), err.text()};
}

// The messages without the file's label, which a zip's entry and standard
// input name otherwise.
std::string without_labels(const std::string& messages) {
    std::string text;
    for (const std::string& line : lines_of(messages)) text += line.substr(line.find("\": ") + 3) + "\n";
    return text;
}

}  // namespace

// A table of the records the Census Bureau writes and of those next to
// them (other signs and decimals, blanks, NULs, damaged digits, names in
// each encoding, names with controls) lists as the plain way lists it,
// every record in turn: the same lines and the same messages, read from
// memory or forward as a stream, with each code page a table may have, in
// both output encodings; the Census Bureau's own table too. The program
// gives the same from the table as a file, in a zip and on a pipe.
TEST(TigerTables, QuickRecordsListAsThePlainWay) {
    const fixtures::DbaseFields fields = {{"GEOID", 7}, {"NAME", 100}, {"INTPTLAT", 11}, {"INTPTLON", 12}};
    const std::vector<std::string> names = {"Trenton", "A\303\261asco", "A\361asco", "Caf\x92", std::string("Ada\0", 4), "",
                                            "a\nb", "esc\x1b[2J", std::string(100, 'n')};
    const std::vector<std::string> latitudes = {
        "+40.2236049", "+40.2236045", "-89.9999996", "+90.0000001", "40.2236049", " +4.2236049", "+40.223604", "+4O.2236049",
        "+0.0078125", "", "-1e1", std::string("+40.2236\0\0\0", 11)};
    const std::vector<std::string> longitudes = {"-074.7640052", "+179.9999995", "-180.0000001", "-74.7640055",
                                                 "-074.7640O52", "", "-0.0078125", " -74.764005"};
    std::vector<std::vector<std::string>> rows;
    for (const std::string& name : names)
        for (const std::string& latitude : latitudes)
            for (const std::string& longitude : longitudes)
                rows.push_back({std::to_string(3400000 + rows.size()), name, latitude, longitude});
    const std::string table = fixtures::dbase_table(fields, rows);
    const std::string utf8_page = "UTF-8", windows_page = "1252", latin1_page = "ISO-8859-1";
    for (const std::string* code_page : {&utf8_page, &windows_page, &latin1_page, static_cast<const std::string*>(nullptr)})
        for (const bool utf8 : {false, true}) {
            SCOPED_TRACE((code_page != nullptr ? *code_page : "no .cpg") + (utf8 ? ", --utf8" : ""));
            const Listed plain = listed(table, code_page, utf8, true, false);
            EXPECT_NE(plain.err.find("its point cannot be read"), std::string::npos);
            EXPECT_NE(plain.err.find("its name holds a control character"), std::string::npos);
            for (const bool stream : {false, true}) {
                const Listed quick = listed(table, code_page, utf8, false, stream);
                EXPECT_TRUE(quick.out == plain.out) << first_difference(quick.out, plain.out);
                EXPECT_TRUE(quick.err == plain.err) << first_difference(quick.err, plain.err);
            }
        }
    const std::string real = testing_support::read_file(CENSUS_DIR + "/tl_2010_11_tract10.dbf");
    for (const bool stream : {false, true}) {
        const Listed quick = listed(real, nullptr, false, false, stream), plain = listed(real, nullptr, false, true, false);
        EXPECT_EQ(lines_of(plain.out).size(), 179u);
        EXPECT_TRUE(quick.out == plain.out) << first_difference(quick.out, plain.out);
        EXPECT_EQ(quick.err, plain.err);
    }
    TempDir dir;
    fixtures::write_file(dir / "table.dbf", table);
    fixtures::write_file(dir / "table.cpg", utf8_page);
    fixtures::write_file(dir / "table.zip", fixtures::make_zip({{"table.dbf", table}, {"table.cpg", utf8_page}}));
    const Listed utf8_plain = listed(table, &utf8_page, false, true, false), driver_plain = listed(table, nullptr, false, true, false);
    for (const auto& [args, expected] : {std::pair{std::vector<std::string>{"table.dbf"}, &utf8_plain},
                                         std::pair{std::vector<std::string>{"table.zip"}, &utf8_plain},
                                         std::pair{std::vector<std::string>{"-"}, &driver_plain}}) {
        SCOPED_TRACE(args[0]);
        ProcessOptions options;
        options.directory = dir.path();
        if (args[0] == "-") options.input = table;
        std::vector<std::string> command = {PLACELIST_PROGRAM};
        command.insert(command.end(), args.begin(), args.end());
        const ProcessResult run = run_program(command, options);
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(run.out == expected->out) << first_difference(run.out, expected->out);
        EXPECT_EQ(without_labels(run.err), without_labels(expected->err));
    }
}
