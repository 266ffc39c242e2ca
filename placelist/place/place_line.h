// The place line every input gives, "NAME, LATITUDE, LONGITUDE\n", the
// longitude west-positive, six decimals each: the name turned into the
// output's encoding, and the numbers as "%f" writes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace placelist {

// What the places are written as.
enum class Document {
    lines,    // "NAME, LATITUDE, LONGITUDE": the longitude west-positive
    csv,      // RFC 4180: a header line, then NAME,LATITUDE,LONGITUDE as the lines have them, CRLF after each
    geojson,  // RFC 7946: a FeatureCollection of Points, [east-positive longitude, latitude]
};

// How the places are written.
struct PlaceFormat {
    bool utf8 = false;  // names in UTF-8 rather than in Latin-1; a CSV or GeoJSON document is always UTF-8
    Document document = Document::lines;
    // The GeoJSON features composed so far in the run: every one but the
    // first has a comma before it. A listing whose lines are thrown away
    // (a zip's entry of a wrong checksum) sets it back.
    mutable std::size_t features = 0;
};

// A record's codes, given as properties of its GeoJSON feature where not
// empty; the other forms leave them out.
struct PlaceCodes {
    std::string_view geoid;
    std::string_view lsad;
};

// What a document begins with (a CSV's header line, a GeoJSON's opening
// of its FeatureCollection) and what ends it; "" for the lines.
std::string document_start(const PlaceFormat& format);
std::string document_end(const PlaceFormat& format);

// The encoding a file's names are in.
enum class TextEncoding {
    latin1,       // ISO-8859-1: a byte a character
    utf8,         // UTF-8; a name that is not valid UTF-8 is read as Latin-1
    windows1252,  // Latin-1 but for 0x80-0x9F, which hold the Windows characters (an en dash, curly quotes)
};

// An angle in degrees, as a file writes it. Its value is the nearest
// double of its text (what strtod gives), and decides the line. Where the
// text is a plain decimal of at most six decimals and nine integer digits
// (as the Gazetteer files write them), its exact value in millionths
// stands for it: the value is then that number over a million, it lies
// within a bound where the millionths do, and "%f" of it is the millionths
// written out, all at a fraction of the cost of the general conversions
// (the tests hold the two forms to each other).
struct Degrees {
    double value = 0;  // where not `exact`
    bool exact = false;
    bool negative = false;           // the text's sign (so that -0.000000 stays so)
    std::uint64_t millionths = 0;    // the magnitude, where `exact`
    // Where the text's magnitude is already as "%f" writes it (six
    // decimals, no leading zero: "40.223749"), the text itself, in the
    // bytes read; else empty.
    std::string_view written;
};

inline Degrees degrees_of(double value) {
    Degrees degrees;
    degrees.value = value;
    return degrees;
}

// The text without the blanks around it (the long runs after a
// Gazetteer file's last field are passed over eight bytes at a time).
std::string_view trim_blanks_around(std::string_view text);
inline std::string_view trim_blanks(std::string_view text) {
    if (!text.empty() && text.front() != ' ' && text.back() != ' ') return text;  // most fields
    return trim_blanks_around(text);
}

// Where the first control character of a name in `encoding` stands, and
// its length in `length`: a C0 control (0x00 to 0x1F: a NUL, a tab, a
// line end, an escape) or DEL (0x7F) in every encoding, and a C1 control
// (U+0080 to U+009F, which terminals of eight-bit controls obey): in
// Latin-1 the bytes 0x80 to 0x9F, in UTF-8 C2 80 to C2 9F (a name that is
// not valid UTF-8 is read as Latin-1), in Windows-1252 the five bytes it
// leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D; the rest are its
// characters). std::string_view::npos where it holds none. A name that
// holds one gives no place line, whatever file it comes from: a line end
// would split the line in two, and a NUL or an escape is no part of a
// place's name. The one statement of the rule, for every input's names.
std::size_t control_character_at(std::string_view name, TextEncoding encoding, std::size_t& length);
inline std::size_t control_character_at(std::string_view name, TextEncoding encoding = TextEncoding::latin1) {
    std::size_t length = 0;
    return control_character_at(name, encoding, length);
}

// Reads a field of degrees: blanks around it are no part of it; the rest
// must be one decimal number, as the coordinate file's rule has it
// ([sign] digits [. digits], an optional exponent). False where it is not.
bool read_degrees(std::string_view text, Degrees& degrees);

// The value of degrees read.
double value_of(const Degrees& degrees);

// Whether a point, longitude `x` (east-positive) and latitude `y`, lies on
// the earth: both finite, the latitude within 90 degrees and the longitude
// within 180 either way.
bool on_the_earth(double x, double y);
bool on_the_earth(const Degrees& x, const Degrees& y);

// Appends the place line of `name`, in `encoding`, the latitude and the
// east-positive longitude (written with its sign changed) to `line`.
// Returns the number of the name's characters that Latin-1 cannot hold,
// each written as "?" (none with format.utf8).
std::size_t compose_place(std::string& line, std::string_view name, TextEncoding encoding, const Degrees& latitude,
                          const Degrees& east_longitude, const PlaceFormat& format, const PlaceCodes& codes = {});

// The longest "%f" of a double that lies on the earth, and then some: a
// value past the bounds is never written.
constexpr std::size_t FIXED6_MOST = 330;

// The most bytes the place line of a name of `name_size` bytes takes: three
// a byte of the name (a Windows-1252 euro sign in UTF-8), two numbers.
constexpr std::size_t place_line_bound(std::size_t name_size) { return 3 * name_size + 2 * (2 + FIXED6_MOST) + 1; }

// The same for a place of any form: a CSV or GeoJSON text takes at most six
// bytes a byte of its texts (a control in a code, escaped as \u001B), and
// the GeoJSON feature's words about them.
constexpr std::size_t DOCUMENT_WORDS = 160;
inline std::size_t place_bound(std::string_view name, const PlaceCodes& codes, const PlaceFormat& format) {
    if (format.document == Document::lines) return place_line_bound(name.size());
    return 6 * (name.size() + codes.geoid.size() + codes.lsad.size()) + 2 * (2 + FIXED6_MOST) + DOCUMENT_WORDS;
}

// compose_place at `into`, which has room for place_bound(name, codes,
// format) bytes: returns the end of the line, and counts in `replaced` the
// characters written as "?".
char* compose_place_into(char* into, std::string_view name, TextEncoding encoding, const Degrees& latitude,
                         const Degrees& east_longitude, const PlaceFormat& format, std::size_t& replaced,
                         const PlaceCodes& codes = {});

// Writes `line` to `out`: 0, or the errno of a failed write.
int write_line(std::FILE* out, const std::string& line);
// The same for bytes gathered: after what `out` holds, straight to its
// descriptor where it has one.
int write_bytes(std::FILE* out, const char* bytes, std::size_t size);
// Writes what `out` holds: 0, or the errno of a failed write.
int flush_output(std::FILE* out);

namespace place_detail {

// read_degrees by the decimal number rule alone: the plain statement of
// the value that the exact millionths give.
bool read_degrees_plain(std::string_view text, double& value);

// "%f" of a value, six decimals, as std::to_chars writes it: the plain
// statement the millionths are held to. Returns the end of what it wrote.
char* fixed6_plain(char* into, char* limit, double value);

// The same from the exact millionths of `degrees`, its sign changed where
// `negate`; `degrees.exact` must hold.
char* fixed6_exact(char* into, const Degrees& degrees, bool negate);

// The fast path of a place line, for the fields as the Census Bureau
// writes them (quick_name and quick_degrees in place_line.cpp say which
// forms): what the plain rules give (trim_blanks, put_name, read_degrees,
// on_the_earth, fixed6_exact: the tests hold it to compose_place), or null
// where a field is of any other form or the document is not the lines,
// which then takes the plain way. At
// `into`, which has room for place_line_bound(name.size()): the line's end.
char* quick_place_line(char* into, std::string_view name, std::string_view latitude, std::string_view east_longitude,
                       const PlaceFormat& format);

}  // namespace place_detail

}  // namespace placelist
