// Writes the seed corpora of the fuzz harnesses from the test fixtures:
//   make_seeds DIR   ->  DIR/dem_reader, DIR/boundary_pairing, DIR/census_file, DIR/census_dispatch, DIR/tile_name
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "boundary_fixture.h"
#include "compressed_fixture.h"
#include "dbase_fixture.h"
#include "dem_fixture.h"
#include "gazetteer_fixture.h"
#include "mutated_files.h"

namespace {

std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void seed(const std::filesystem::path& dir, const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories(dir);
    fixtures::write_file((dir / name).string(), bytes);
}

// Ground that compresses well, so that whole files fit a fuzz input.
int smooth_elevation(int profile, int point) { return (profile + 2 * point) / 64 - 3; }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_seeds DIR\n", stderr);
        return 2;
    }
    const std::filesystem::path root = argv[1];

    // DEMs of every layout, cut to their header and first profile.
    struct Layout {
        const char* name;
        fixtures::DemForm form;
        fixtures::HeaderLayout layout;
        bool strip, crlf;
    };
    const Layout layouts[] = {
        {"fixed_legacy", fixtures::DemForm::fixed_length, fixtures::HeaderLayout::legacy, false, false},
        {"fixed_current", fixtures::DemForm::fixed_length, fixtures::HeaderLayout::current, false, false},
        {"lines_stripped", fixtures::DemForm::line_delimited, fixtures::HeaderLayout::legacy, true, false},
        {"lines_crlf", fixtures::DemForm::line_delimited, fixtures::HeaderLayout::current, false, true},
    };
    for (const Layout& l : layouts) {
        fixtures::DemOptions options;
        options.form = l.form;
        options.layout = l.layout;
        options.strip_trailing_blanks = l.strip;
        options.crlf = l.crlf;
        options.truncate_at = 1024 + 8192 + 300;
        seed(root / "dem_reader", l.name, fixtures::make_dem(options, fixtures::sample_elevation));
    }
    seed(root / "dem_reader", "touching", "   123-32767-32767 0.1224D+06\t12\r\n");

    // Elevation files as downloaded, whole where they compress enough, each
    // after the byte that picks its name (fuzz_elevation_input.cpp): 0
    // N34W078.hgt, 1 N34W078.hgt.gz, 2 N34W078.zip, 3 wilmington-e.gz, 4
    // wilmington-e, 5 N34W078, 6 n34w078.gz.
    const std::filesystem::path downloads = root / "elevation_input";
    auto download = [&](const std::string& name, char picks, const std::string& bytes) {
        seed(downloads, name, std::string(1, picks) + bytes);
    };
    const std::string dem = fixtures::make_dem({}, smooth_elevation);
    const std::string srtm = fixtures::make_srtm(1201, smooth_elevation);
    fixtures::DemOptions start;
    start.truncate_at = 1024 + 8192 + 300;
    const std::string dem_start = fixtures::make_dem(start, fixtures::sample_elevation);
    download("dem", 4, dem_start);
    download("dem.gz", 3, fixtures::gzip(dem, 9));
    download("dem.members.gz", 3, fixtures::gzip(dem.substr(0, 4000000), 9) + fixtures::gzip(dem.substr(4000000), 9) + "trailing");
    download("srtm", 0, srtm.substr(0, 15000));
    download("srtm.gz", 1, fixtures::gzip(srtm, 9));
    download("srtm.bare.gz", 6, fixtures::gzip(srtm, 9));
    download("dem.cornered", 5, dem_start);
    download("srtm.members.gz", 1, fixtures::gzip(srtm.substr(0, 1000000), 9) + fixtures::gzip(srtm.substr(1000000), 9) +
                                       std::string(16, '\0'));
    download("srtm.zip", 2, fixtures::make_zip({{"N34W078.hgt", srtm}}));
    download("stored.zip", 2, fixtures::make_zip({{"wilmington-e", dem_start, false}}));
    fixtures::ZipEntry described{"n34w078.dem", dem};
    described.data_descriptor = true;
    download("descriptor.zip", 2, fixtures::make_zip({described}));
    fixtures::ZipEntry piped{"-", srtm};
    piped.data_descriptor = piped.zip64 = true;
    download("zip64.zip", 2, fixtures::make_zip({piped}, {true}));
    fixtures::ZipEntry sizes64{"N34W078.hgt", srtm};
    sizes64.zip64 = true;
    download("sizes64.zip", 2, fixtures::make_zip({sizes64}));
    download("mac.zip", 2, fixtures::make_zip({{"N34W078.hgt", srtm}, {"__MACOSX/._N34W078.hgt", "\0\5\26\7"}}));
    download("readme.zip", 2, fixtures::make_zip({{"README", "Downloaded from the USGS.\n"}, {"wilmington-e", dem}}));
    download("srtm.tar", 2, fixtures::make_tar({{"README", "Downloaded from the USGS.\n"}, {"N34W078.hgt", srtm}}));
    download("dem.tar.gz", 2, fixtures::make_tar({{"wilmington-e", dem}}, true));

    // Changes to the whole files, aimed where a change is most telling.
    const std::vector<mutated_files::File> files = mutated_files::built_in_files();
    const std::filesystem::path changes = root / "mutated_input";
    for (std::size_t i = 0; i < files.size(); ++i) {
        const mutated_files::File& file = files[i];
        const std::string name = file.name;
        seed(changes, name + ".unchanged", mutated_files::input(i, {}));
        seed(changes, name + ".middle", mutated_files::input(i, {{static_cast<std::uint32_t>(file.bytes.size() / 2), '7'}}));
        if (!file.layout.local_names.empty()) {
            const auto local = static_cast<std::uint32_t>(file.layout.local_names[0].first);
            const auto directory = static_cast<std::uint32_t>(file.layout.directory_names[0].first);
            seed(changes, name + ".local_name", mutated_files::input(i, {{local + 1, '1'}}));
            seed(changes, name + ".directory_name", mutated_files::input(i, {{directory + 1, '1'}}));
            seed(changes, name + ".both_names", mutated_files::input(i, {{local + 1, '1'}, {directory + 1, '1'}}));
        }
        if (file.cells == mutated_files::Cells::dem) {
            const std::uint32_t profiles = 1024;
            seed(changes, name + ".corner", mutated_files::input(i, {{548 + 4, '9'}}));
            seed(changes, name + ".profile_header", mutated_files::input(i, {{profiles + 8192 + 11, '3'}}));
            seed(changes, name + ".split_and_merge",
                 mutated_files::input(i, {{profiles + 144 + 6 * 20 + 3, ' '}, {profiles + 144 + 6 * 40 + 1, '5'}}));
            seed(changes, name + ".last_profile", mutated_files::input(i, {{static_cast<std::uint32_t>(file.bytes.size() - 3000), '1'}}));
        }
    }

    // Gazetteer files of each layout, a damaged one, and TIGER/Line tables.
    const auto gazetteer_places = fixtures::sample_gazetteer_places(12);
    for (const auto& [name, layout] : {std::pair{"places", fixtures::GazetteerLayout::places},
                                       std::pair{"cousubs", fixtures::GazetteerLayout::county_subdivisions},
                                       std::pair{"places_2025", fixtures::GazetteerLayout::places_2025},
                                       std::pair{"places_2010", fixtures::GazetteerLayout::places_2010}})
        seed(root / "census_file", name, fixtures::make_gazetteer(gazetteer_places, layout));
    std::string damaged_gazetteer = fixtures::make_gazetteer(gazetteer_places, fixtures::GazetteerLayout::places);
    damaged_gazetteer.replace(damaged_gazetteer.find("18.0"), 4, "1e99");
    damaged_gazetteer.replace(damaged_gazetteer.find("\tA\t"), 3, "\t\t");
    seed(root / "census_file", "damaged", damaged_gazetteer + "\r\n\t\t\t\n" + std::string(70, '\t'));
    const fixtures::DbaseFields tiger = {{"GEOID", 7}, {"NAME", 20}, {"INTPTLAT", 11}, {"INTPTLON", 12}};
    seed(root / "census_file", "tiger", fixtures::dbase_table(tiger, {{"3474000", "Trenton", "+40.2236049", "-074.7640052"},
                                                           {"7203000", "A\303\261asco", "+18.2826720", "-067.1405470"},
                                                           {"3499999", "Far", "+95.0000000", "-074.0000000"}}));
    seed(root / "census_file", "tiger_2010",
         fixtures::dbase_table({{"NAME10", 10}, {"INTPTLAT10", 11}, {"INTPTLON10", 12}}, {{"Trenton", "+40.2236049", "-074.7640052"}}));

    // The whole dispatch: each census file under the names of the harness
    // (byte 0 picks one), as it is and zipped, beside a shapefile's other
    // files and a Mac's copy.
    for (const auto& entry : std::filesystem::directory_iterator(root / "census_file")) {
        const std::string bytes = file_bytes(entry.path());
        const std::string name = entry.path().filename().string();
        const bool table = name.rfind("tiger", 0) == 0;
        seed(root / "census_dispatch", name, std::string(1, table ? '\2' : '\1') + bytes);
        const std::string zip = fixtures::make_zip({{table ? "tl_2023_34_place.dbf" : "2023_Gaz_place_national.txt", bytes},
                                                    {table ? "tl_2023_34_place.cpg" : "readme.txt", "UTF-8", false},
                                                    {"__MACOSX/._x.txt", "\0\5\x16\7", false}});
        seed(root / "census_dispatch", name + ".zip", std::string(1, table ? '\3' : '\0') + zip);
    }

    // Boundary pairs: two bytes of split point, the layout flags (1: cs,
    // 2: st), then both files; in step, out of order, damaged.
    auto pair = [&](const std::string& name, const std::string& coordinates, const std::string& attributes, int flags) {
        std::string bytes = {static_cast<char>(coordinates.size() & 0xff), static_cast<char>(coordinates.size() >> 8),
                             static_cast<char>(flags)};
        seed(root / "boundary_pairing", name, bytes + coordinates + attributes);
    };
    auto records = [](const std::vector<std::string>& parts) {
        std::string text;
        for (const std::string& part : parts) text += part;
        return text;
    };
    const auto places = fixtures::sample_places(10, 3);
    fixtures::BoundaryOptions cs, st;
    cs.cs = true;
    st.st = true;
    pair("pl", fixtures::make_coordinates(places), fixtures::make_attributes(places), 0);
    pair("cs", fixtures::make_coordinates(fixtures::sample_places(10, 2), cs),
         fixtures::make_attributes(fixtures::sample_places(10, 2), cs), 1);
    pair("st", fixtures::make_coordinates(places, st), fixtures::make_attributes(places, st), 2);
    std::vector<std::string> attribute_records = fixtures::attribute_records(places);
    std::vector<std::string> reordered = attribute_records;
    std::swap(reordered[2], reordered[6]);
    pair("reordered", fixtures::make_coordinates(places), records(reordered), 0);
    reordered.push_back(attribute_records[3]);
    pair("repeated", fixtures::make_coordinates(places), records(reordered), 0);
    std::vector<std::string> damaged = attribute_records;
    damaged[4] += " \"extra\"\n";
    damaged[5].replace(damaged[5].find(" 5\n"), 3, " 0x5\n");
    std::string coordinates;
    for (const fixtures::Place& place : places) coordinates += fixtures::coordinate_record(place);
    coordinates.replace(coordinates.find("E+02"), 4, "E+99");
    pair("damaged", coordinates + "END\n", records(damaged), 0);

    const double bounds[][4] = {{34, 35, 77, 78}, {51, 52, -0.0, 1}, {1e300, -1e300, 0.5, 1.5}};
    for (std::size_t i = 0; i < std::size(bounds); ++i)
        seed(root / "tile_name", "bounds" + std::to_string(i),
             std::string(reinterpret_cast<const char*>(bounds[i]), sizeof bounds[i]));
    return 0;
}
