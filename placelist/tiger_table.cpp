#include "tiger_table.h"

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

// shapelib reads the table through these hooks: `opening` is the table
// that DBFOpenLL is about to open (shapelib's hooks carry no pointer of
// the caller's), `shapelib_error` its last message.
struct HookFile {
    const TableBytes* table = nullptr;
    std::uint64_t position = 0;
    // A file's bytes read ahead: shapelib reads a record at a time, and
    // those within a block come from one read of it.
    ReadAhead ahead;
};

constexpr std::size_t AHEAD = 1 << 18;

thread_local HookFile* opening = nullptr;
thread_local std::string shapelib_error;
thread_local int read_error = 0;  // errno of a failed read of a file's table

HookFile& hook_file(SAFile file) { return *reinterpret_cast<HookFile*>(file); }

// shapelib opens "NAME.dbf" (or ".DBF") and then "NAME.cpg" beside it: the
// table is the one given, whatever its name; the .cpg is read by placelist.
SAFile hook_open(const char* name, const char*) {
    const std::size_t length = std::strlen(name);
    if (opening == nullptr || length < 4 || strcasecmp(name + length - 4, ".dbf") != 0) return nullptr;
    HookFile* file = opening;
    opening = nullptr;
    return reinterpret_cast<SAFile>(file);
}

SAOffset hook_read(void* into, SAOffset size, SAOffset count, SAFile handle) {
    HookFile& file = hook_file(handle);
    const TableBytes& table = *file.table;
    if (size == 0 || count > SIZE_MAX / size || file.position >= table.size) return 0;
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size * count, table.size - file.position));
    std::size_t done = 0;
    if (table.data != nullptr) {
        std::memcpy(into, table.data + file.position, wanted);
        done = wanted;
    } else {
        done = read_through(table.descriptor, file.ahead, AHEAD, into, wanted, file.position, read_error);
    }
    file.position += done;
    return done / size;
}

SAOffset hook_write(void*, SAOffset, SAOffset, SAFile) { return 0; }

SAOffset hook_seek(SAFile handle, SAOffset offset, int whence) {
    HookFile& file = hook_file(handle);
    switch (whence) {
    case SEEK_SET: file.position = offset; break;
    case SEEK_CUR: file.position += offset; break;
    case SEEK_END: file.position = file.table->size + offset; break;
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

// The column of `name`, or of the name with a census year after it
// (NAME20, NAME10, NAME00); -1 where there is none. Names are compared
// without regard to case, as dBase has them.
int column_of(const std::vector<std::string>& columns, const char* name) {
    for (const char* year : {"", "20", "10", "00"}) {
        const std::string wanted = std::string(name) + year;
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (strcasecmp(columns[i].c_str(), wanted.c_str()) == 0) return static_cast<int>(i);
    }
    return -1;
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
    return driver == 0x03 || driver == 0x57 ? TextEncoding::windows1252 : TextEncoding::latin1;
}

FileResult list_tiger_table(const TableBytes& bytes, const std::string* code_page, CensusListing& listing) {
    FileResult result;
    HookFile file;
    file.table = &bytes;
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
              longitude = column_of(columns, "INTPTLON"), geoid = column_of(columns, "GEOID");
    if (name < 0 || latitude < 0 || longitude < 0) {
        std::string missing, held;
        for (const auto& [column, text] : {std::pair{name, "NAME"}, std::pair{latitude, "INTPTLAT"}, std::pair{longitude, "INTPTLON"}})
            if (column < 0) missing += std::string(missing.empty() ? "" : ", ") + text;
        for (std::size_t i = 0; i < columns.size() && i < 12; ++i) held += (i == 0 ? "" : ", ") + printable_text(columns[i]);
        if (columns.size() > 12) held += " and " + std::to_string(columns.size() - 12) + " more";
        listing.report("a dBase table without the columns of a TIGER/Line place table: it has no " + missing +
                       " (it has " + (held.empty() ? "no columns" : held) + ")");
        result.failed = true;
        return result;
    }
    // A column of another type than text gives shapelib's text of its
    // value (a memo field's block number, a date), which is no name nor
    // point: refused by its type.
    for (const auto& [column, text] : {std::pair{name, "C"}, std::pair{latitude, "CNF"}, std::pair{longitude, "CNF"}}) {
        const char type = DBFGetNativeFieldType(table.handle, column);
        if (std::strchr(text, type) != nullptr && type != '\0') continue;
        const char* what = type == 'M'   ? "a memo field (type M)"
                           : type == 'D' ? "a date (type D)"
                           : type == 'L' ? "a logical field (type L)"
                           : type == 'N' ? "a number (type N)"
                           : type == 'F' ? "a number (type F)"
                                         : nullptr;
        const std::string type_text = what != nullptr ? what : "a field of type " + printable_text(std::string(1, type));
        listing.report("a dBase table whose column " + printable_text(columns[static_cast<std::size_t>(column)]) + " is " +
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

    // Each string shapelib gives stands in a buffer of its own until the
    // next read: the fields are copied out, into strings that keep their room.
    std::string fields[4];
    const int wanted[4] = {name, latitude, longitude, geoid};
    const int records = DBFGetRecordCount(table.handle);
    for (int i = 0; i < records; ++i) {
        if (DBFIsRecordDeleted(table.handle, i)) continue;
        bool read = true;
        for (int k = 0; k < 4 && read; ++k) {
            fields[k].clear();
            if (wanted[k] < 0) continue;
            const char* value = DBFReadStringAttribute(table.handle, i, wanted[k]);
            if (value == nullptr) read = false;
            else fields[k] = value;
        }
        if (!read) {
            if (read_error != 0) listing.report(std::strerror(read_error));
            else listing.report("the table ends in record " + std::to_string(i + 1) + " of the " + std::to_string(records) +
                           " its header counts: it is cut short");
            result.failed = true;
            break;
        }
        CensusRecord record;
        record.name = fields[0];
        record.latitude = fields[1];
        record.longitude = fields[2];
        record.geoid = fields[3];
        record.number = static_cast<std::size_t>(i) + 1;
        if (!listing.place(record)) {
            result.output_error = listing.output_error;
            return result;
        }
    }
    if (!listing.finish()) result.output_error = listing.output_error;
    return result;
}

}  // namespace placelist
