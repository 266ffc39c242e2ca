// The whole valid elevation files fuzz_mutated_input starts from, and the
// form of its input: a byte that picks the file, then changes to make to
// it, five bytes each (a little-endian offset, taken modulo the file's
// size, and the byte to put there). make_seeds writes seeds that aim at
// the places where a change is most telling (a zip's names, a DEM's
// corners, a profile's header).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "compressed_fixture.h"
#include "dem_fixture.h"

namespace mutated_files {

// How the cells of a file's tile follow from its bytes.
enum class Cells {
    dem,          // a plain DEM: a changed byte touches the tokens about it
    srtm3,        // a plain SRTM-3 tile: two bytes a cell
    srtm1,        // a plain SRTM-1 tile: two bytes a point, every third of every third row a cell
    compressed,   // a checksum guards the bytes: the tile is the original's, or none
};

struct File {
    std::string name;
    std::string bytes;
    Cells cells;
    fixtures::ZipLayout layout;  // a zip's names
};

inline std::vector<File> built_in_files() {
    const std::string dem = fixtures::make_dem({}, fixtures::sample_elevation);
    const std::string srtm3 = fixtures::make_srtm(1201, fixtures::sample_elevation);
    std::vector<File> files;
    auto zip = [&](const std::string& name, std::vector<fixtures::ZipEntry> entries, fixtures::ZipOptions options = {}) {
        File file{name, "", Cells::compressed, {}};
        file.bytes = fixtures::make_zip(entries, options, &file.layout);
        files.push_back(std::move(file));
    };
    files.push_back({"wilmington-e", dem, Cells::dem, {}});
    files.push_back({"wilmington-e.gz", fixtures::gzip(dem), Cells::compressed, {}});
    fixtures::ZipEntry dem_entry{"wilmington-e", dem};
    dem_entry.data_descriptor = true;
    zip("dem.zip", {dem_entry});
    files.push_back({"N34W078.hgt", srtm3, Cells::srtm3, {}});
    files.push_back({"N34W078.hgt.gz", fixtures::gzip(srtm3), Cells::compressed, {}});
    zip("N34W078.zip", {{"N34W078.hgt", srtm3, false}});
    fixtures::ZipEntry piped{"-", srtm3};
    piped.data_descriptor = piped.zip64 = true;
    zip("N34W078.SRTMGL3.hgt.zip", {piped}, {true});
    files.push_back({"N34W078.SRTMGL1.hgt", fixtures::make_srtm(3601, fixtures::sample_elevation), Cells::srtm1, {}});
    return files;
}

constexpr std::size_t CHANGE_BYTES = 5;

// An input that makes `changes` (offset, byte) to file `file`.
inline std::string input(std::size_t file, const std::vector<std::pair<std::uint32_t, std::uint8_t>>& changes) {
    std::string bytes(1, static_cast<char>(file));
    for (const auto& [offset, value] : changes) {
        for (int i = 0; i < 4; ++i) bytes += static_cast<char>((offset >> (8 * i)) & 0xFF);
        bytes += static_cast<char>(value);
    }
    return bytes;
}

}  // namespace mutated_files
