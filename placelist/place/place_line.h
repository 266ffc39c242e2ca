// The place line that every input gives: "NAME, LATITUDE, LONGITUDE\n".
// The name is converted to the output's encoding. The longitude is
// west-positive. Both numbers have six decimals, as "%f" writes them.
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

// An angle in degrees, as a file writes it. Its value is the double
// nearest its text (what strtod gives), and that value decides the line.
//
// A fast form: if the text is a plain decimal with at most six decimals
// and nine integer digits (as the Gazetteer files write them), it is kept
// as an exact count of millionths. Then the value is that count over a
// million, a bound check on the value can be done on the count, and "%f"
// of the value is the count written out. This costs a fraction of the
// general conversions. The tests check that both forms agree.
struct Degrees {
    double value = 0;  // where not `exact`
    bool exact = false;
    bool negative = false;           // the text's sign (so that -0.000000 stays so)
    std::uint64_t millionths = 0;    // the magnitude, where `exact`
    // If the text's magnitude is already as "%f" writes it (six decimals,
    // no extra leading zero: "40.223749"), this views that text in the
    // bytes read. Otherwise it is empty.
    std::string_view written;
};

inline Degrees degrees_of(double value) {
    Degrees degrees;
    degrees.value = value;
    return degrees;
}

// The text without leading and trailing blanks. The long runs of blanks
// after a Gazetteer file's last field are skipped eight bytes at a time.
std::string_view trim_blanks_around(std::string_view text);
inline std::string_view trim_blanks(std::string_view text) {
    if (!text.empty() && text.front() != ' ' && text.back() != ' ') return text;  // most fields
    return trim_blanks_around(text);
}

// The position of the first control character in a name in `encoding`,
// with its length in `length`; std::string_view::npos if there is none.
// This is the only statement of the rule, for every input's names.
//
// Control characters are:
// - in every encoding, the C0 controls 0x00 to 0x1F (NUL, tab, line ends,
//   escape) and DEL 0x7F;
// - the C1 controls U+0080 to U+009F, which terminals with eight-bit
//   controls obey. In Latin-1 these are the bytes 0x80 to 0x9F. In UTF-8
//   they are C2 80 to C2 9F (a name that is not valid UTF-8 is read as
//   Latin-1). In Windows-1252 they are the five bytes it leaves undefined
//   (0x81, 0x8D, 0x8F, 0x90, 0x9D); its other bytes there are characters.
//
// A name with a control character gives no place line, from any file: a
// line end would split the line in two, and a NUL or an escape is never
// part of a place's name.
std::size_t control_character_at(std::string_view name, TextEncoding encoding, std::size_t& length);
inline std::size_t control_character_at(std::string_view name, TextEncoding encoding = TextEncoding::latin1) {
    std::size_t length = 0;
    return control_character_at(name, encoding, length);
}

// Reads a field of degrees. Blanks around it are ignored. The rest must be
// one decimal number by the coordinate file's rule: [sign] digits
// [. digits], with an optional exponent. Returns false if it is not.
bool read_degrees(std::string_view text, Degrees& degrees);

// The value of degrees read.
double value_of(const Degrees& degrees);

// Whether a point lies on the earth: longitude `x` (east-positive) and
// latitude `y` are both finite, |y| <= 90 and |x| <= 180.
bool on_the_earth(double x, double y);
bool on_the_earth(const Degrees& x, const Degrees& y);

// Appends to `line` the place line of `name` (in `encoding`), the
// latitude, and the east-positive longitude (written with its sign
// changed). Returns how many of the name's characters Latin-1 cannot hold;
// each is written as "?". With format.utf8 there are none.
std::size_t compose_place(std::string& line, std::string_view name, TextEncoding encoding, const Degrees& latitude,
                          const Degrees& east_longitude, const PlaceFormat& format, const PlaceCodes& codes = {});

// More than the longest "%f" of any double on the earth. A value outside
// the bounds is never written.
constexpr std::size_t FIXED6_MOST = 330;

// The most bytes a place line takes for a name of `name_size` bytes: three
// per byte of the name (a Windows-1252 euro sign in UTF-8), plus two
// numbers.
constexpr std::size_t place_line_bound(std::size_t name_size) { return 3 * name_size + 2 * (2 + FIXED6_MOST) + 1; }

// The same for a place of any form. A CSV or GeoJSON text takes at most
// six bytes for each byte of its texts (a control in a code is escaped as
// \u001B), and the GeoJSON feature's words around them.
constexpr std::size_t DOCUMENT_WORDS = 160;
inline std::size_t place_bound(std::string_view name, const PlaceCodes& codes, const PlaceFormat& format) {
    if (format.document == Document::lines) return place_line_bound(name.size());
    return 6 * (name.size() + codes.geoid.size() + codes.lsad.size()) + 2 * (2 + FIXED6_MOST) + DOCUMENT_WORDS;
}

// compose_place, writing at `into`, which must have room for
// place_bound(name, codes, format) bytes. Returns the end of the line.
// Sets `replaced` to the number of characters written as "?".
char* compose_place_into(char* into, std::string_view name, TextEncoding encoding, const Degrees& latitude,
                         const Degrees& east_longitude, const PlaceFormat& format, std::size_t& replaced,
                         const PlaceCodes& codes = {});

// Writes `line` to `out`. Returns 0, or the errno of a failed write.
int write_line(std::FILE* out, const std::string& line);
// The same for a block of bytes. They go after what `out` already holds,
// straight to its descriptor if it has one.
int write_bytes(std::FILE* out, const char* bytes, std::size_t size);
// Writes what `out` holds. Returns 0, or the errno of a failed write.
int flush_output(std::FILE* out);

namespace place_detail {

// read_degrees by the decimal number rule alone. It is the plain version
// that the exact millionths are tested against.
bool read_degrees_plain(std::string_view text, double& value);

// "%f" of a value (six decimals), as std::to_chars writes it. It is the
// plain version that the millionths are tested against. Returns the end
// of what it wrote.
char* fixed6_plain(char* into, char* limit, double value);

// The same from the exact millionths of `degrees`, with the sign changed
// if `negate`. `degrees.exact` must be true.
char* fixed6_exact(char* into, const Degrees& degrees, bool negate);

// The fast path of a place line, for fields in the forms the Census
// Bureau writes (quick_name and quick_degrees in place_line.cpp say which).
// It gives what the plain rules give (trim_blanks, put_name, read_degrees,
// on_the_earth, fixed6_exact); the tests check it against compose_place.
// Writes at `into`, which must have room for place_line_bound(name.size()),
// and returns the line's end. Returns null if a field has any other form,
// or the document is not the lines; the caller then takes the plain way.
char* quick_place_line(char* into, std::string_view name, std::string_view latitude, std::string_view east_longitude,
                       const PlaceFormat& format);

// The same for a TIGER/Line table's record: its name (ASCII, or where
// `utf8_name`, the table's names being in TextEncoding::utf8, the forms
// quick_name takes) and its points of seven decimals ("+38.9938685",
// "-087.3490853"), rounded to six as fixed6_plain rounds their nearest
// doubles (quick_rounded_degrees in place_line.cpp says how). Null where a
// field is of any other form.
char* quick_table_place_line(char* into, std::string_view name, std::string_view latitude, std::string_view east_longitude,
                             const PlaceFormat& format, bool utf8_name);

}  // namespace place_detail

}  // namespace placelist
