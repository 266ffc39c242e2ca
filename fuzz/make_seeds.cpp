// Writes the seed corpora of the fuzz harnesses from the test fixtures:
//   make_seeds DIR   ->  DIR/dem_reader, DIR/boundary_pairing, DIR/tile_name
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <zlib.h>

#include "boundary_fixture.h"
#include "dem_fixture.h"

namespace {

void seed(const std::filesystem::path& dir, const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories(dir);
    fixtures::write_file((dir / name).string(), bytes);
}

// `bytes` as one gzip member.
std::string gzip(const std::string& bytes) {
    z_stream stream{};
    if (deflateInit2(&stream, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return "";
    std::string out(deflateBound(&stream, bytes.size()) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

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

    // Elevation files as downloaded: a DEM's start, plain and gzip-compressed,
    // and the start of an SRTM tile.
    fixtures::DemOptions start;
    start.truncate_at = 1024 + 8192 + 300;
    const std::string dem_start = fixtures::make_dem(start, fixtures::sample_elevation);
    seed(root / "elevation_input", "dem", dem_start);
    seed(root / "elevation_input", "dem.gz", gzip(dem_start));
    seed(root / "elevation_input", "srtm.gz", gzip(fixtures::make_srtm(1201, fixtures::sample_elevation).substr(0, 15000)));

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
