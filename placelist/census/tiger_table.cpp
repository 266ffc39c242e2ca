#include "census/tiger_table.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <shapefil.h>

#include "message_text.h"
#include "read_ahead.h"

namespace placelist {

namespace {

// A table's bytes, wherever they are. For a stream, the first bytes are
// kept and the rest are read forward, never twice.
struct TableReader {
    const TableBytes* bytes = nullptr;
    // A file's bytes read ahead. shapelib reads a record at a time; the
    // records within a block come from one read.
    common::ReadAhead ahead;
    // A stream's first bytes, and how far the stream has been read.
    std::vector<unsigned char> head;
    std::uint64_t taken = 0;
    bool head_read = false;
    std::vector<unsigned char> skipped;
};

constexpr std::size_t AHEAD = 1 << 18;

// shapelib reads the table through these hooks. `opening` is the table
// that DBFOpenLL is about to open; it is needed because shapelib's hooks
// carry no pointer from the caller. `shapelib_error` is shapelib's last
// message.
struct HookFile {
    TableReader* table = nullptr;
    std::uint64_t position = 0;
};

thread_local HookFile* opening = nullptr;
thread_local std::string shapelib_error;
thread_local int read_error = 0;  // errno of a failed read of a file's table

// Reads up to `size` bytes of the stream, as many as it holds.
std::size_t take(TableReader& table, unsigned char* into, std::size_t size, int& error) {
    const TableStream& stream = *table.bytes->stream;
    std::size_t done = 0;
    while (done < size) {
        const std::size_t got = stream.read(stream.source, into + done, size - done, error);
        if (got == 0) break;
        done += got;
    }
    table.taken += done;
    return done;
}

// Up to `size` of the stream's bytes at `at`. They come from the kept
// first bytes, then from reading on from the stream's position. Bytes
// before that position and past the kept ones cannot be read again
// (ESPIPE); shapelib never asks for them.
std::size_t stream_bytes(TableReader& table, std::uint64_t at, unsigned char* into, std::size_t size, int& error) {
    if (!table.head_read) {
        table.head_read = true;
        table.head.resize(TABLE_HEAD_KEPT);
        table.head.resize(take(table, table.head.data(), table.head.size(), error));
    }
    std::size_t done = 0;
    if (at < table.head.size()) {
        done = static_cast<std::size_t>(std::min<std::uint64_t>(size, table.head.size() - at));
        std::memcpy(into, table.head.data() + at, done);
        if (done == size || table.head.size() < TABLE_HEAD_KEPT) return done;
        at += done;
    }
    if (at < table.taken) {
        error = ESPIPE;
        return done;
    }
    while (table.taken < at) {
        table.skipped.resize(std::size_t{1} << 16);
        const auto skip = static_cast<std::size_t>(std::min<std::uint64_t>(table.skipped.size(), at - table.taken));
        if (take(table, table.skipped.data(), skip, error) < skip) return done;
    }
    return done + take(table, into + done, size - done, error);
}

// Up to `size` of the table's bytes at `at`, as many as it holds.
std::size_t table_bytes(TableReader& table, std::uint64_t at, unsigned char* into, std::size_t size, int& error) {
    const TableBytes& bytes = *table.bytes;
    if (bytes.stream != nullptr) return stream_bytes(table, at, into, size, error);
    if (at >= bytes.size) return 0;
    size = static_cast<std::size_t>(std::min<std::uint64_t>(size, bytes.size - at));
    if (bytes.data == nullptr) return common::read_through(bytes.descriptor, table.ahead, AHEAD, into, size, at, error);
    std::memcpy(into, bytes.data + at, size);
    return size;
}

HookFile& hook_file(SAFile file) { return *reinterpret_cast<HookFile*>(file); }

// shapelib opens "NAME.dbf" (or ".DBF"), then "NAME.cpg" beside it. The
// table is always the one given, whatever its name. placelist reads the
// .cpg itself.
SAFile hook_open(const char* name, const char*) {
    const std::size_t length = std::strlen(name);
    if (opening == nullptr || length < 4 || strcasecmp(name + length - 4, ".dbf") != 0) return nullptr;
    HookFile* file = opening;
    opening = nullptr;
    return reinterpret_cast<SAFile>(file);
}

SAOffset hook_read(void* into, SAOffset size, SAOffset count, SAFile handle) {
    HookFile& file = hook_file(handle);
    if (size == 0 || count > SIZE_MAX / size) return 0;
    const std::size_t done =
        table_bytes(*file.table, file.position, static_cast<unsigned char*>(into), size * count, read_error);
    file.position += done;
    return done / size;
}

SAOffset hook_write(void*, SAOffset, SAOffset, SAFile) { return 0; }

SAOffset hook_seek(SAFile handle, SAOffset offset, int whence) {
    HookFile& file = hook_file(handle);
    switch (whence) {
    case SEEK_SET: file.position = offset; break;
    case SEEK_CUR: file.position += offset; break;
    case SEEK_END:
        if (file.table->bytes->stream != nullptr) return static_cast<SAOffset>(-1);
        file.position = file.table->bytes->size + offset;
        break;
    default: return static_cast<SAOffset>(-1);
    }
    return 0;
}

SAOffset hook_tell(SAFile handle) { return static_cast<SAOffset>(hook_file(handle).position); }
int hook_flush(SAFile) { return 0; }
int hook_close(SAFile) { return 0; }
int hook_remove(const char*) { return -1; }
void hook_error(const char* message) {
    if (shapelib_error.empty()) shapelib_error = message;
}
double hook_atof(const char* text) { return std::strtod(text, nullptr); }

SAHooks table_hooks() {
    SAHooks hooks{};
    hooks.FOpen = hook_open;
    hooks.FRead = hook_read;
    hooks.FWrite = hook_write;
    hooks.FSeek = hook_seek;
    hooks.FTell = hook_tell;
    hooks.FFlush = hook_flush;
    hooks.FClose = hook_close;
    hooks.Remove = hook_remove;
    hooks.Error = hook_error;
    hooks.Atof = hook_atof;
    return hooks;
}

struct Table {
    DBFHandle handle = nullptr;
    ~Table() {
        if (handle != nullptr) DBFClose(handle);
    }
};

// The column named `name`, or the name with a census year after it
// (NAME20, NAME10, NAME00); -1 if there is none. Names are compared
// ignoring case, as dBase does.
int column_of(const std::vector<std::string>& columns, const char* name) {
    for (const char* year : {"", "20", "10", "00"}) {
        const std::string wanted = std::string(name) + year;
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (strcasecmp(columns[i].c_str(), wanted.c_str()) == 0) return static_cast<int>(i);
    }
    return -1;
}


// What the table's header says about its records, checked against its
// field descriptors. shapelib trusts the header's lengths, and a header
// length one byte short would read every record one byte out of place.
struct TableLayout {
    std::uint32_t records = 0;       // as the header counts them, all 32 bits
    std::uint64_t header_length = 0;  // where the first record begins
    std::uint64_t record_length = 0;
};

// Room for the most field descriptors a dBase table has (255), their
// terminator, and the 263 bytes Visual FoxPro puts after it.
constexpr std::size_t DESCRIPTORS_WITHIN = 32 + 32 * 255 + 1 + 263;

// Returns "" or why the table's header cannot be trusted.
std::string read_table_layout(TableReader& table, TableLayout& layout, int& error) {
    std::vector<unsigned char> head(DESCRIPTORS_WITHIN);
    const std::size_t got = table_bytes(table, 0, head.data(), head.size(), error);
    if (error != 0) return std::strerror(error);
    layout.records = head[4] | std::uint32_t{head[5]} << 8 | std::uint32_t{head[6]} << 16 | std::uint32_t{head[7]} << 24;
    layout.header_length = head[8] | unsigned{head[9]} << 8;
    layout.record_length = head[10] | unsigned{head[11]} << 8;
    // The descriptors are 32 bytes each from byte 32, ended by 0x0D.
    std::size_t terminator = 32;
    std::uint64_t fields_length = 1;  // the deletion flag's byte
    for (; terminator < got && head[terminator] != 0x0D; terminator += 32) {
        if (terminator + 32 > got) break;
        // A field's length is its byte 16, as shapelib reads it. shapelib
        // takes no high byte from byte 17, where some writers keep a
        // preferred format. The fields' offsets are these lengths summed.
        fields_length += head[terminator + 16];
    }
    if ((terminator >= got || head[terminator] != 0x0D) && got < head.size())
        return "a dBase table that ends within its header: it is cut short";
    if (terminator >= got || head[terminator] != 0x0D)
        return "a dBase table whose field descriptors have no end (the byte 0x0D after them): it is damaged";
    if (layout.header_length < terminator + 1)
        return "a dBase table whose header says its records begin at byte " + std::to_string(layout.header_length) +
               ", before the end of its field descriptors at byte " + std::to_string(terminator + 1) +
               ": every record would be read out of place; it is damaged";
    if (layout.record_length != fields_length)
        return "a dBase table whose header says a record is " + std::to_string(layout.record_length) +
               " bytes, where its fields make " + std::to_string(fields_length) +
               ": its records would be read out of place; it is damaged";
    // The first record starts with its deletion flag: a blank or '*'.
    unsigned char flag = 0;
    if (layout.records > 0 && table_bytes(table, layout.header_length, &flag, 1, error) == 1 && flag != ' ' && flag != '*')
        return "a dBase table whose first record does not begin where its header says (byte " +
               std::to_string(layout.header_length) + " is no record's deletion flag): it is damaged";
    if (error != 0) return std::strerror(error);
    return "";
}

// A field of a record as the table holds it, without the blanks around
// it and the NULs some writers pad fields with.
std::string_view field_text(std::string_view field) {
    while (!field.empty() && (field.back() == ' ' || field.back() == '\0')) field.remove_suffix(1);
    return trim_blanks(field);
}

std::string upper(std::string_view text) {
    std::string result;
    for (char c : text)
        if (c != ' ' && c != '-' && c != '_') result += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return result;
}

}  // namespace

bool is_dbase_table(const unsigned char* head, std::size_t size) {
    if (size < 32) return false;
    switch (head[0]) {
    case 0x03: case 0x04: case 0x05: case 0x30: case 0x31: case 0x32: case 0x43: case 0x63: case 0x83: case 0x8B: case 0x8E:
    case 0xCB: case 0xF5: case 0xFB: break;
    default: return false;
    }
    const unsigned month = head[2], day = head[3];
    const unsigned header = head[8] | unsigned{head[9]} << 8, record = head[10] | unsigned{head[11]} << 8;
    return month >= 1 && month <= 12 && day >= 1 && day <= 31 && header >= 32 + 32 + 1 && record >= 1;
}

bool code_page_encoding(std::string_view code_page, TextEncoding& encoding) {
    const std::string name = upper(code_page);
    for (const char* utf8 : {"UTF8", "65001"})
        if (name == utf8) return encoding = TextEncoding::utf8, true;
    for (const char* latin1 : {"ISO88591", "88591", "28591", "LATIN1", "ASCII", "USASCII", "20127"})
        if (name == latin1) return encoding = TextEncoding::latin1, true;
    for (const char* windows : {"1252", "CP1252", "WINDOWS1252", "ANSI1252"})
        if (name == windows) return encoding = TextEncoding::windows1252, true;
    return false;
}

TextEncoding language_driver_encoding(int driver) {
    if (driver == 0x03 || driver == 0x57) return TextEncoding::windows1252;
    return driver == 0 ? TextEncoding::utf8 : TextEncoding::latin1;
}

namespace {

enum class TablePath { quick, plain };

FileResult list_table(const TableBytes& bytes, const std::string* code_page, CensusListing& listing, TablePath path) {
    FileResult result;
    TableReader reader;
    reader.bytes = &bytes;
    TableLayout layout;
    int layout_error = 0;
    if (std::string failure = read_table_layout(reader, layout, layout_error); !failure.empty()) {
        listing.report(failure);
        result.failed = true;
        return result;
    }
    HookFile file;
    file.table = &reader;
    SAHooks hooks = table_hooks();
    shapelib_error.clear();
    read_error = 0;
    opening = &file;
    Table table;
    table.handle = DBFOpenLL("table.dbf", "rb", &hooks);
    opening = nullptr;
    if (table.handle == nullptr) {
        if (read_error != 0) listing.report(std::strerror(read_error));
        else listing.report("a dBase table that shapelib cannot read" + (shapelib_error.empty() ? "" : ": " + shapelib_error));
        result.failed = true;
        return result;
    }
    std::vector<std::string> columns;
    for (int i = 0; i < DBFGetFieldCount(table.handle); ++i) {
        char name[XBASE_FLDNAME_LEN_READ + 1] = {};
        DBFGetFieldInfo(table.handle, i, name, nullptr, nullptr);
        columns.emplace_back(name);
    }
    const int name = column_of(columns, "NAME"), latitude = column_of(columns, "INTPTLAT"),
              longitude = column_of(columns, "INTPTLON"), geoid = column_of(columns, "GEOID"),
              lsad = column_of(columns, "LSAD");
    if (name < 0 || latitude < 0 || longitude < 0) {
        std::string missing, held;
        for (const auto& [column, text] : {std::pair{name, "NAME"}, std::pair{latitude, "INTPTLAT"}, std::pair{longitude, "INTPTLON"}})
            if (column < 0) missing += std::string(missing.empty() ? "" : ", ") + text;
        for (std::size_t i = 0; i < columns.size() && i < 12; ++i) held += (i == 0 ? "" : ", ") + common::printable_text(columns[i]);
        if (columns.size() > 12) held += " and " + std::to_string(columns.size() - 12) + " more";
        listing.report("a dBase table without the columns of a TIGER/Line place table: it has no " + missing +
                       " (it has " + (held.empty() ? "no columns" : held) + ")");
        result.failed = true;
        return result;
    }
    // A column that is not text gives shapelib's text of its value (a memo
    // field's block number, a date), which is neither a name nor a point.
    // Such a column is refused by its type.
    for (const auto& [column, text] : {std::pair{name, "C"}, std::pair{latitude, "CNF"}, std::pair{longitude, "CNF"}}) {
        const char type = DBFGetNativeFieldType(table.handle, column);
        if (std::strchr(text, type) != nullptr && type != '\0') continue;
        const char* what = type == 'M'   ? "a memo field (type M)"
                           : type == 'D' ? "a date (type D)"
                           : type == 'L' ? "a logical field (type L)"
                           : type == 'N' ? "a number (type N)"
                           : type == 'F' ? "a number (type F)"
                                         : nullptr;
        const std::string type_text = what != nullptr ? what : "a field of type " + common::printable_text(std::string(1, type));
        listing.report("a dBase table whose column " + common::printable_text(columns[static_cast<std::size_t>(column)]) + " is " +
                       type_text + ", not " + (column == name ? "text" : "text or a number") + " as a TIGER/Line table's is");
        result.failed = true;
        return result;
    }
    listing.latitude_column = columns[static_cast<std::size_t>(latitude)];
    listing.longitude_column = columns[static_cast<std::size_t>(longitude)];

    if (code_page == nullptr) {
        listing.encoding = language_driver_encoding(table.handle->iLanguageDriver);
    } else if (!code_page_encoding(*code_page, listing.encoding)) {
        listing.encoding = TextEncoding::latin1;
        listing.report("its .cpg names the encoding " + quoted_field(*code_page) +
                       ", which placelist does not know; its names are read as Latin-1");
    }

    // The fields are taken from the record's raw bytes, valid until the
    // next record is read. shapelib's text of a field ends at a NUL, which
    // would silently cut a name short.
    const int wanted[5] = {name, latitude, longitude, geoid, lsad};
    const bool utf8_names = listing.encoding == TextEncoding::utf8;
    const bool quick = path == TablePath::quick && table.handle->panFieldSize[name] <= int{CensusListing::QUICK_NAME_MOST};
    // The records the table holds whole, and the header's count with all
    // 32 bits (shapelib keeps 31). A stream's end is found as it is read.
    const bool stream = bytes.stream != nullptr;
    const std::uint64_t held =
        stream ? layout.records
               : bytes.size > layout.header_length ? (bytes.size - layout.header_length) / layout.record_length : 0;
    std::uint64_t records = std::min<std::uint64_t>(layout.records, held);
    for (std::uint64_t i = 0; i < records; ++i) {
        const char* const tuple = DBFReadTuple(table.handle, static_cast<int>(i));
        if (tuple == nullptr && stream && read_error == 0) {
            records = i;  // the stream ends within it
            break;
        }
        if (tuple == nullptr) {
            listing.report(read_error != 0 ? std::strerror(read_error) : "record " + std::to_string(i + 1) + " cannot be read");
            result.failed = true;
            break;
        }
        if (tuple[0] == '*') continue;  // deleted
        auto field = [&](int column) {
            return std::string_view(tuple + table.handle->panFieldOffset[column],
                                    static_cast<std::size_t>(table.handle->panFieldSize[column]));
        };
        // The forms the Census Bureau writes compose their line in one pass;
        // any other record takes the plain way, which gives it the same.
        if (quick) {
            if (char* const composed = place_detail::quick_table_place_line(
                    listing.line_room(), field(name), field(latitude), field(longitude), listing.format, utf8_names)) {
                if (!listing.placed(composed)) {
                    result.output_error = listing.output_error;
                    return result;
                }
                continue;
            }
        }
        std::string_view fields[5];
        for (int k = 0; k < 5; ++k)
            if (wanted[k] >= 0) fields[k] = field_text(field(wanted[k]));
        CensusRecord record;
        record.name = fields[0];
        record.latitude = fields[1];
        record.longitude = fields[2];
        record.geoid = fields[3];
        record.lsad = fields[4];
        record.number = static_cast<std::size_t>(i) + 1;
        if (!listing.place(record)) {
            result.output_error = listing.output_error;
            return result;
        }
    }
    if (!result.failed && records < layout.records) {
        listing.report("the table ends in record " + std::to_string(records + 1) + " of the " + std::to_string(layout.records) +
                       " its header counts: it is cut short");
        result.failed = true;
    }
    // After the records the header counts comes the end mark (0x1A), or
    // more. A stream is read to its end, where a zip entry's checksum is
    // checked.
    const std::uint64_t end = layout.header_length + std::uint64_t{layout.records} * layout.record_length;
    std::uint64_t size = bytes.size;
    unsigned char last = 0;
    if (stream) {
        unsigned char rest[1 << 16];
        std::size_t got = table_bytes(reader, end, rest, sizeof rest, read_error);
        size = got > 0 ? end + got : std::max(end, reader.taken);
        while (got > 0) {
            last = rest[got - 1];
            got = table_bytes(reader, size, rest, sizeof rest, read_error);
            size += got;
        }
        if (read_error != 0 && !result.failed) {
            listing.report(std::strerror(read_error));
            result.failed = true;
        }
    } else if (size > end && table_bytes(reader, size - 1, &last, 1, read_error) != 1) {
        last = 0;
    }
    if (!result.failed && size > end) {
        std::uint64_t after = size - end;
        if (last == 0x1A) --after;
        const std::uint64_t more = after / layout.record_length;
        if (more > 0) {
            listing.report("the table holds " + std::to_string(more) + (more == 1 ? " more record" : " more records") +
                           " after the " + std::to_string(layout.records) +
                           " its header counts, which are not listed: its header's count is short");
            result.failed = true;
        } else if (after > 0) {
            listing.report(std::to_string(after) + (after == 1 ? " byte" : " bytes") +
                           " after its last record, fewer than a record, are passed over");
        }
    }
    if (!listing.finish()) result.output_error = listing.output_error;
    return result;
}

}  // namespace

FileResult list_tiger_table(const TableBytes& bytes, const std::string* code_page, CensusListing& listing) {
    return list_table(bytes, code_page, listing, TablePath::quick);
}

FileResult tiger_detail::list_tiger_table_plain(const TableBytes& bytes, const std::string* code_page, CensusListing& listing) {
    return list_table(bytes, code_page, listing, TablePath::plain);
}

}  // namespace placelist
