#include "dem/profiles.h"

#include <algorithm>

#include "dem/fast_tokens.h"

namespace demtile {

ProfileResult read_profiles(common::ByteStream& reader, ElevationGrid& grid, const ProgressHook& hook, ProfileLayout layout) {
    ProfileResult result;
    result.profiles = layout.profiles;
    const std::uint64_t limit = reader.limit;
    for (int profile = 0; profile < layout.profiles; ++profile) {
        if (hook) hook(profile_column(profile * layout.step));
        set_stream_limit(reader, std::min(limit, stream_offset(reader) + PROFILE_SPAN_LIMIT));
        std::int32_t header[PROFILE_HEADER_TOKENS];
        std::int32_t* elevations = grid.profiles[profile];
        const std::size_t header_read = read_token_values(reader, header, PROFILE_HEADER_TOKENS);
        const std::int32_t expected[PROFILE_CHECKED_TOKENS] = {1, profile + 1, PROFILE_POINTS, 1};
        const auto checked = static_cast<int>(std::min<std::size_t>(header_read, PROFILE_CHECKED_TOKENS));
        if (!std::equal(header, header + checked, expected)) {
            result.fault = ProfileFault::wrong_header;
        } else if (header_read == PROFILE_HEADER_TOKENS &&
                   read_token_values(reader, elevations, PROFILE_POINTS) == PROFILE_POINTS) {
            continue;
        } else {
            result.fault = stopped_at_limit(reader) && reader.limit < limit ? ProfileFault::too_long : ProfileFault::ended;
        }
        std::fill(elevations, elevations + PROFILE_POINTS, 0);
        std::copy(header, header + checked, result.header);
        result.header_tokens = checked;
        result.profile = profile;
        result.complete = profile;
        set_stream_limit(reader, limit);
        return result;
    }
    set_stream_limit(reader, limit);
    result.complete = layout.profiles;
    // Spread the profiles out: each column takes its nearest profile.
    // Profile k was read into slot k, and a column never copies from a
    // slot east of itself. So going from east to west, no profile is
    // overwritten before it is copied.
    if (layout.step > 1)
        for (int position = PROFILE_POINTS - 1; position > 0; --position)
            if (const int nearest = nearest_profile(position, layout.step); nearest != position)
                std::copy_n(grid.profiles[nearest], PROFILE_STRIDE, grid.profiles[position]);
    grid.profile_step = layout.step;
    return result;
}

std::string profile_fault_text(const ProfileResult& result) {
    std::string text;
    auto name_profile = [&] {
        text.append("profile ").append(std::to_string(result.profile + 1)).append(" of ");
        text.append(std::to_string(result.profiles));
    };
    switch (result.fault) {
    case ProfileFault::none: break;
    case ProfileFault::ended:
        text.append("the DEM ends early: ").append(std::to_string(result.complete));
        text.append(" of ").append(std::to_string(result.profiles)).append(" profiles complete");
        break;
    case ProfileFault::too_long:
        name_profile();
        text.append(" runs past ").append(std::to_string(PROFILE_SPAN_LIMIT)).append(" bytes; it is not a DEM profile");
        break;
    case ProfileFault::wrong_header:
        name_profile();
        text.append(" is out of step: its header reads \"");
        for (int i = 0; i < result.header_tokens; ++i) {
            if (i > 0) text.append(" ");
            text.append(std::to_string(result.header[i]));
        }
        text.append("\" where \"1 ").append(std::to_string(result.profile + 1));
        text.append(" 1201 1\" (row, column, elevations, columns) belongs");
        break;
    }
    return text;
}

std::string read_dem(common::ByteStream& reader, ElevationGrid& grid, TileBounds& bounds, const ProgressHook& hook,
                     bool unnamed_input) {
    const DemHeader header = read_header_bounds(reader);
    if (header.fault != HeaderFault::none) {
        std::string text = header_fault_text(header);
        if (unnamed_input && header.fault == HeaderFault::corner_not_number)
            text += " (an SRTM tile is given by its name, which holds its corner)";
        return text;
    }
    const ProfileResult profiles = read_profiles(reader, grid, hook, header.layout);
    if (profiles.fault != ProfileFault::none) return profile_fault_text(profiles);
    bounds = header.bounds;
    return "";
}

}  // namespace demtile
