#include "dem/dem_header.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace demtile {

FieldText read_field(common::ByteStream& reader) {
    FieldText field{};
    skip_chars(reader, 1);
    for (int i = 0; i < 23; ++i) {
        int c = get_char(reader);
        field.text[i] = c == common::END_OF_INPUT ? '\0' : static_cast<char>(c);
    }
    field.text[23] = '\0';
    return field;
}

void fix_exponent(char* text) {
    for (; *text != '\0'; ++text)
        if (*text == 'D' || *text == 'd') *text = 'E';
}

bool header_real(char* text, double& value) {
    fix_exponent(text);
    char* stop = nullptr;
    const double converted = std::strtod(text, &stop);
    if (stop == text || !std::isfinite(converted)) return false;
    value = converted;
    return true;
}

namespace {

// Reads N - 1 characters into `text` and ends it with a NUL. If the input
// ends early, the text ends there.
template <std::size_t N>
void read_chars(common::ByteStream& reader, char (&text)[N]) {
    for (std::size_t i = 0; i + 1 < N; ++i) {
        const int c = get_char(reader);
        text[i] = c == common::END_OF_INPUT ? '\0' : static_cast<char>(c);
    }
    text[N - 1] = '\0';
}

// A corner field's number. The field's first kept character counts only
// if it is a sign.
bool corner_real(FieldText field, double& value) {
    char* start = field.text[0] == '+' || field.text[0] == '-' ? field.text : field.text + 1;
    return header_real(start, value);
}

// Called at offset RECORD_A_CONTENT_END. Moves the reader to the first
// type B record, or to LEGACY_PROFILE_OFFSET if that record's mark is not
// found.
void seek_profile_start(common::ByteStream& reader) {
    constexpr std::string_view mark = PROFILE_START_MARK;
    constexpr std::size_t window = PROFILE_START_LAST - RECORD_A_CONTENT_END + mark.size();
    const std::size_t held = std::min(fill_stream(reader, window), window);
    const unsigned char* found = std::search(reader.next, reader.next + held, mark.begin(), mark.end());
    if (found != reader.next + held)
        skip_chars(reader, static_cast<std::size_t>(found - reader.next));
    else
        skip_chars(reader, LEGACY_PROFILE_OFFSET - RECORD_A_CONTENT_END);
}

std::string number_text(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

}  // namespace

DemHeader read_header_bounds(common::ByteStream& reader) {
    DemHeader header;

    char code[7];
    skip_chars(reader, REFERENCE_SYSTEM_OFFSET);
    read_chars(reader, code);
    skip_chars(reader, CORNERS_OFFSET - (REFERENCE_SYSTEM_OFFSET + 6));
    FieldText south_west_x = read_field(reader);
    FieldText south_west_y = read_field(reader);
    skip_chars(reader, 48);  // north-west corner
    FieldText north_east_x = read_field(reader);
    FieldText north_east_y = read_field(reader);
    skip_chars(reader, RESOLUTION_OFFSET - (CORNERS_OFFSET + 6 * 24));  // to the spacing
    char x_spacing[13], y_spacing[13], z_spacing[13], rows[7], profiles[7];
    read_chars(reader, x_spacing);
    read_chars(reader, y_spacing);
    read_chars(reader, z_spacing);
    read_chars(reader, rows);
    read_chars(reader, profiles);
    seek_profile_start(reader);
    header.profile_start = stream_offset(reader);

    // The corners, in arc-seconds, east positive.
    struct Corner {
        const FieldText& text;
        const char* name;
        bool latitude;
        double arc_seconds = 0;
    };
    Corner corners[] = {
        {south_west_x, "south-west corner longitude", false},
        {south_west_y, "south-west corner latitude", true},
        {north_east_x, "north-east corner longitude", false},
        {north_east_y, "north-east corner latitude", true},
    };
    for (Corner& corner : corners) {
        if (!corner_real(corner.text, corner.arc_seconds)) {
            header.fault = HeaderFault::corner_not_number;
            header.detail = corner.name;
            return header;
        }
    }
    header.bounds.max_west = corners[0].arc_seconds / -3600.0;
    header.bounds.min_north = corners[1].arc_seconds / 3600.0;
    header.bounds.min_west = corners[2].arc_seconds / -3600.0;
    header.bounds.max_north = corners[3].arc_seconds / 3600.0;

    // A blank or non-numeric code is taken as geographic.
    char* stop = nullptr;
    const long reference_system = std::strtol(code, &stop, 10);
    if (stop != code && reference_system != 0) {
        // A DEM's code is 0 to 20 (geographic, UTM, State Plane, and the
        // other systems of the USGS's table). Any other number is text of
        // another kind of file, such as a CSV's digits.
        header.fault = reference_system > 0 && reference_system <= MOST_REFERENCE_SYSTEM ? HeaderFault::not_geographic
                                                                                        : HeaderFault::no_reference_system;
        header.detail = std::to_string(reference_system);
        return header;
    }

    // A blank or non-numeric spacing is taken to be the expected one.
    double x = POINT_SPACING, y = POINT_SPACING;
    header_real(x_spacing, x);
    header_real(y_spacing, y);
    const ProfileLayout* layout = nullptr;
    for (const ProfileLayout& candidate : PROFILE_LAYOUTS)
        if (std::fabs(x - candidate.step * POINT_SPACING) <= SPACING_TOLERANCE) layout = &candidate;
    if (layout == nullptr || std::fabs(y - POINT_SPACING) > SPACING_TOLERANCE) {
        header.fault = HeaderFault::wrong_resolution;
        header.detail = number_text(x) + " x " + number_text(y);
        return header;
    }
    header.layout = *layout;

    for (const Corner& corner : corners) {
        const double most = (corner.latitude ? 90.0 : 180.0) * 3600.0 + CORNER_TOLERANCE;
        if (std::fabs(corner.arc_seconds) > most) {
            header.fault = HeaderFault::corner_off_earth;
            header.detail = std::string(corner.name) + ", " + number_text(corner.arc_seconds / 3600.0) +
                            " degrees, lies beyond " + (corner.latitude ? "90" : "180");
            return header;
        }
    }
    const double across = corners[2].arc_seconds - corners[0].arc_seconds;
    const double up = corners[3].arc_seconds - corners[1].arc_seconds;
    if (std::fabs(across - 3600.0) > CORNER_TOLERANCE || std::fabs(up - 3600.0) > CORNER_TOLERANCE) {
        header.fault = HeaderFault::wrong_span;
        header.detail = number_text(across / 3600.0) + " x " + number_text(up / 3600.0);
        return header;
    }

    // A blank or non-numeric count is taken to be the expected one.
    stop = nullptr;
    const long profile_count = std::strtol(profiles, &stop, 10);
    if (stop != profiles && profile_count != header.layout.profiles) {
        header.fault = HeaderFault::wrong_profiles;
        header.detail = std::to_string(profile_count);
        return header;
    }
    return header;
}

std::string header_fault_text(const DemHeader& header) {
    switch (header.fault) {
    case HeaderFault::none: break;
    case HeaderFault::corner_not_number: return "not a USGS DEM: the " + header.detail + " field holds no number";
    case HeaderFault::not_geographic:
        return "not a geographic DEM: planimetric reference system code " + header.detail +
               " (only 0, geographic, is converted)";
    case HeaderFault::no_reference_system:
        return "not a USGS DEM: its planimetric reference system code reads " + header.detail +
               ", which no DEM has (0 to 20)";
    case HeaderFault::wrong_resolution:
        return "resolution " + header.detail +
               " arc-seconds; only DEMs of 3 x 3 arc-seconds, or Alaska's 6 and 9 x 3, are converted";
    case HeaderFault::corner_off_earth: return "not a USGS DEM: the " + header.detail + " degrees";
    case HeaderFault::wrong_span:
        return "the corners span " + header.detail + " degrees; only 1-degree DEMs are converted";
    case HeaderFault::wrong_profiles:
        if (header.layout.step == 1) return header.detail + " profiles; only DEMs of 1201 profiles are converted";
        return header.detail + " profiles, " + std::to_string(3 * header.layout.step) +
               " arc-seconds apart; a DEM of such profiles has " + std::to_string(header.layout.profiles);
    }
    return "";
}

bool opens_with_dem_header(const unsigned char* bytes, std::size_t size) {
    // The corner fields must be printable text, as every field of the
    // record is. This check is needed because an SRTM tile of high ground
    // may by chance hold bytes there that read as numbers: a tab (the high
    // byte of an elevation of 2304 to 2559 m) before a digit.
    constexpr std::size_t corners_end = CORNERS_OFFSET + 6 * 24;
    if (size < corners_end) return false;
    for (std::size_t at = CORNERS_OFFSET; at < corners_end; ++at)
        if (bytes[at] < 0x20 || bytes[at] > 0x7E) return false;
    common::ByteStream reader;
    open_stream(reader, bytes, size);
    const HeaderFault fault = read_header_bounds(reader).fault;
    return fault != HeaderFault::corner_not_number && fault != HeaderFault::corner_off_earth;
}

}  // namespace demtile
