// Whole valid elevation files (a DEM, SRTM-3 and SRTM-1 tiles, their gzip
// and zip forms; mutated_files.h) with a few bytes changed, read as a
// conversion reads them. Every run must be refused, or give the original's
// tile but in the cells the changed bytes hold:
// - a plain SRTM tile is never refused (but where a change falls in its
//   first bytes, which tell what a file is), and its cells are exactly the
//   original's with the changed points;
// - in a plain DEM a changed byte may change the cells of the tokens about
//   it, and of those between two changes of one profile (a token split and
//   another merged leave the ones between shifted); in the last profile,
//   the rest of the profile (nothing after it checks the count). A change
//   in a corner field may change the bounds; one in the spacing or the
//   counts may describe another layout, so the cells are not held;
// - a compressed file's checksum guards its bytes: the tile is the
//   original's, but that a zip entry's name changed alike in its local
//   header and the zip's directory may give another corner.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "dem/dem_header.h"
#include "byte_stream.h"
#include "input/elevation_input.h"
#include "mutated_files.h"
#include "dem/profiles.h"
#include "convert.h"
#include "srtm/srtm.h"
#include "srtm/srtm_rows.h"
#include "dem/tokens.h"

namespace {

using mutated_files::Cells;

struct Original {
    mutated_files::File file;
    int descriptor = -1;
    std::string path;
    demtile::GridPointer grid;
    demtile::TileBounds bounds;
    // A plain DEM: where each token begins (the white space before it
    // included), 1210 tokens a profile, and where the profiles begin.
    std::vector<std::uint64_t> token_starts;
    std::uint64_t profile_start = 0;
};

constexpr int TOKENS_A_PROFILE = demtile::PROFILE_HEADER_TOKENS + demtile::PROFILE_POINTS;

// Reads the file at `path` as the run does, into the grid (or, where it is
// an SRTM tile, into its points, as a run without pictures reads one); true
// where it converts.
template <typename Cells>
bool convert(const std::string& path, Cells& cells, demtile::TileBounds& bounds) {
    demtile::ElevationInput input;
    if (!demtile::open_elevation_input(path, input).empty()) return false;
    if constexpr (std::is_same_v<Cells, demtile::SrtmPoints>)
        if (input.kind != demtile::ElevationKind::srtm) return false;
    return demtile::read_stream_input(input, cells, bounds, nullptr).failure.empty();
}

// Whether the file at `path` is an SRTM tile.
bool srtm_kind(const std::string& path) {
    demtile::ElevationInput input;
    return demtile::open_elevation_input(path, input).empty() && input.kind == demtile::ElevationKind::srtm;
}

std::vector<Original>& originals() {
    static std::vector<Original> all = [] {
        const std::string directory = "/tmp/fuzz_mutated_input." + std::to_string(getpid());
        mkdir(directory.c_str(), 0700);
        std::vector<Original> made;
        for (mutated_files::File& file : mutated_files::built_in_files()) {
            Original original;
            original.file = std::move(file);
            original.descriptor = memfd_create("original", 0);
            const std::string& bytes = original.file.bytes;
            if (original.descriptor < 0 ||
                write(original.descriptor, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
                std::abort();
            original.path = directory + "/" + original.file.name;
            unlink(original.path.c_str());
            if (symlink(("/proc/self/fd/" + std::to_string(original.descriptor)).c_str(), original.path.c_str()) != 0)
                std::abort();
            original.grid = demtile::make_grid();
            if (!convert(original.path, *original.grid, original.bounds)) std::abort();  // the originals convert
            if (original.file.cells == Cells::dem) {
                common::ByteStream reader;
                common::open_stream(reader, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
                original.profile_start = demtile::read_header_bounds(reader).profile_start;
                for (int token = 0; token < demtile::PROFILE_POINTS * TOKENS_A_PROFILE; ++token) {
                    original.token_starts.push_back(common::stream_offset(reader));
                    if (!demtile::scan_token(reader).present) std::abort();
                }
                original.token_starts.push_back(common::stream_offset(reader));
            }
            made.push_back(std::move(original));
        }
        return made;
    }();
    return all;
}

std::int32_t srtm_value(const std::string& bytes, std::size_t at) {
    return demtile::srtm_point(reinterpret_cast<const unsigned char*>(bytes.data()) + at);
}

bool within(std::uint64_t offset, std::uint64_t first, std::uint64_t last) { return offset >= first && offset < last; }

// Checks a converted run of `original` changed at `changed` (offsets whose
// byte differs, with the file as changed); aborts where it breaks the rule.
void check(const Original& original, const std::map<std::uint64_t, unsigned char>& changed, const std::string& bytes,
           const demtile::ElevationGrid& grid, const demtile::TileBounds& bounds) {
    bool bounds_may_change = false, cells_held = true;
    // Expected cells: the original's, but where `allowed` says otherwise.
    std::vector<std::pair<int, int>> allowed_rows(demtile::PROFILE_POINTS, {1, 0});  // [first, last] a profile; none
    std::map<std::pair<int, int>, std::int32_t> exact;  // (profile, row) -> value
    switch (original.file.cells) {
    case Cells::compressed: {
        const auto& names = original.file.layout;
        bool local = false, directory = false;
        for (const auto& [offset, value] : changed) {
            for (const auto& [first, last] : names.local_names) local = local || within(offset, first, last);
            for (const auto& [first, last] : names.directory_names) directory = directory || within(offset, first, last);
        }
        bounds_may_change = local && directory;
        break;
    }
    case Cells::srtm3:
    case Cells::srtm1: {
        const int side = original.file.cells == Cells::srtm3 ? 1201 : 3601;
        const int step = (side - 1) / 1200;
        for (const auto& [offset, value] : changed) {
            const std::uint64_t point = offset / 2;
            const auto file_row = static_cast<int>(point / static_cast<std::uint64_t>(side));
            const auto column = static_cast<int>(point % static_cast<std::uint64_t>(side));
            if (file_row % step == 0 && column % step == 0)
                exact[{column / step, demtile::PROFILE_POINTS - 1 - file_row / step}] = srtm_value(bytes, point * 2);
        }
        break;
    }
    case Cells::dem: {
        const std::vector<std::uint64_t>& starts = original.token_starts;
        std::vector<std::pair<int, int>> touched(demtile::PROFILE_POINTS, {TOKENS_A_PROFILE, -1});  // token range
        for (const auto& [offset, value] : changed) {
            if (within(offset, demtile::CORNERS_OFFSET, demtile::CORNERS_OFFSET + 6 * 24)) bounds_may_change = true;
            if (within(offset, demtile::RESOLUTION_OFFSET, demtile::RECORD_A_CONTENT_END)) cells_held = false;
            int profile = -1, token = 0;
            if (within(offset, demtile::RECORD_A_CONTENT_END, original.profile_start)) {
                profile = 0;  // before the first profile, where a lost mark lets it be read from
            } else if (offset >= starts.front()) {  // past the last token: its profile's end
                const auto at = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin()) - 1;
                const std::size_t index = std::min(at, starts.size() - 2);
                profile = static_cast<int>(index / TOKENS_A_PROFILE);
                token = static_cast<int>(index % TOKENS_A_PROFILE);
            }
            if (profile < 0) continue;
            touched[static_cast<std::size_t>(profile)].first = std::min(touched[static_cast<std::size_t>(profile)].first, token);
            touched[static_cast<std::size_t>(profile)].second = std::max(touched[static_cast<std::size_t>(profile)].second, token);
        }
        for (int profile = 0; profile < demtile::PROFILE_POINTS; ++profile) {
            const auto [first, last] = touched[static_cast<std::size_t>(profile)];
            if (last < 0) continue;
            // The tokens about the changes, as elevation rows.
            const int first_row = std::max(0, first - 1 - demtile::PROFILE_HEADER_TOKENS);
            const int last_row = profile == demtile::PROFILE_POINTS - 1
                                     ? demtile::PROFILE_POINTS - 1
                                     : std::min(demtile::PROFILE_POINTS - 1, last + 1 - demtile::PROFILE_HEADER_TOKENS);
            allowed_rows[static_cast<std::size_t>(profile)] = {first_row, last_row};
        }
        break;
    }
    }
    if (!bounds_may_change &&
        (bounds.min_north != original.bounds.min_north || bounds.max_north != original.bounds.max_north ||
         bounds.min_west != original.bounds.min_west || bounds.max_west != original.bounds.max_west))
        std::abort();
    if (!cells_held) return;
    for (int profile = 0; profile < demtile::PROFILE_POINTS; ++profile) {
        const auto [first, last] = allowed_rows[static_cast<std::size_t>(profile)];
        for (int row = 0; row < demtile::PROFILE_POINTS; ++row) {
            if (row >= first && row <= last) continue;
            const std::int32_t got = grid.profiles[profile][row];
            const auto found = exact.find({profile, row});
            const std::int32_t want = found != exact.end() ? found->second : original.grid->profiles[profile][row];
            if (got != want) std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::vector<Original>& all = originals();
    Original& original = all[data[0] % all.size()];
    std::string& bytes = original.file.bytes;
    // The changes, the last at an offset standing; those that change nothing
    // are none.
    std::map<std::uint64_t, unsigned char> changed, was;
    for (std::size_t at = 1; at + mutated_files::CHANGE_BYTES <= size; at += mutated_files::CHANGE_BYTES) {
        std::uint32_t offset = 0;
        for (int i = 0; i < 4; ++i) offset |= static_cast<std::uint32_t>(data[at + static_cast<std::size_t>(i)]) << (8 * i);
        changed[offset % bytes.size()] = data[at + 4];
    }
    for (auto it = changed.begin(); it != changed.end();)
        it = static_cast<unsigned char>(bytes[it->first]) == it->second ? changed.erase(it) : std::next(it);
    auto put = [&](std::uint64_t offset, unsigned char value) {
        bytes[offset] = static_cast<char>(value);
        if (pwrite(original.descriptor, &value, 1, static_cast<off_t>(offset)) != 1) std::abort();
    };
    for (const auto& [offset, value] : changed) {
        was[offset] = static_cast<unsigned char>(bytes[offset]);
        put(offset, value);
    }

    static demtile::GridPointer grid = demtile::make_grid();
    demtile::TileBounds bounds;
    const bool converted = convert(original.path, *grid, bounds);
    const bool plain_srtm = original.file.cells == Cells::srtm3 || original.file.cells == Cells::srtm1;
    if (plain_srtm && !converted && (changed.empty() || changed.begin()->first >= demtile::HEAD_BYTES)) std::abort();
    if (converted) check(original, changed, bytes, *grid, bounds);
    // An SRTM tile read into its points converts as into the grid, to the
    // same bounds and cells.
    if (srtm_kind(original.path)) {
        static demtile::SrtmPointsPointer points = demtile::make_srtm_points();
        demtile::TileBounds points_bounds;
        if (convert(original.path, *points, points_bounds) != converted) std::abort();
        if (converted) {
            if (points_bounds.min_north != bounds.min_north || points_bounds.max_north != bounds.max_north ||
                points_bounds.min_west != bounds.min_west || points_bounds.max_west != bounds.max_west)
                std::abort();
            for (int row = 0; row < demtile::PROFILE_POINTS; ++row)
                for (int column = 0; column < demtile::PROFILE_POINTS; ++column)
                    if (demtile::srtm_cell(*points, row, column) != demtile::cell(*grid, row, column)) std::abort();
        }
    }

    for (const auto& [offset, value] : was) put(offset, value);
    return 0;
}
