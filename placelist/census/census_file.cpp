#include "census/census_file.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "byte_stream.h"
#include "census/gazetteer.h"
#include "census/gazetteer_fixed.h"
#include "census/tiger_table.h"
#include "file_kind.h"
#include "text_names.h"
#include "zip_archive.h"

namespace placelist {

namespace {

using common::ends_with_case;
using common::ZipArchive;
using common::ZipEntryInfo;

const char READ_KINDS[] =
    "Gazetteer files (text separated by tabs or by '|' whose header line names NAME, INTPTLAT and "
    "INTPTLONG, or the 2000 files' fixed columns), TIGER/Line tables (.dbf), zips holding either, and 2000 boundary "
    "file pairs by their base name (pl34 for pl34_d00.dat and pl34_d00a.dat)";

const char DOES_NOT_READ[] = ", which placelist does not read: ";

// What a file is, if its kind plainly shows it is not a place file, in the
// words demtile has for it. Returns "" for a kind placelist reads (a zip),
// or reads as text.
std::string other_kind(const std::string& path, common::FileKind kind) {
    using common::FileKind;
    const std::string named = std::string(common::kind_name(kind)) + DOES_NOT_READ;
    switch (kind) {
    case FileKind::none:
    case FileKind::zip:
    case FileKind::empty_zip: return "";
    case FileKind::gzip: return named + "gunzip it first (placelist reads " + READ_KINDS + ")";
    case FileKind::shapefile: {
        std::string table = path;
        if (ends_with_case(table, ".shp") || ends_with_case(table, ".shx")) table.resize(table.size() - 4);
        return named + "it reads the shapefile's table, \"" + table + ".dbf\"";
    }
    case FileKind::utf16: return named + "it reads Gazetteer files in UTF-8 or Latin-1; iconv -f UTF-16 -t UTF-8 converts it";
    default: return named + "it reads " + READ_KINDS;
    }
}

// Finds the first line of the held bytes, and the byte the file's lines
// end with. That is a line feed (a carriage return before it stays in
// `line`), or a carriage return if the first line ends with one alone, as
// in files with old Mac line ends. Returns false if no line ends within
// the held bytes and more may follow.
bool first_line(const common::ByteStream& input, bool ended, std::string_view& line, const unsigned char*& after, char& line_end) {
    const auto held = static_cast<std::size_t>(input.end - input.next);
    const auto* feed = static_cast<const unsigned char*>(std::memchr(input.next, '\n', held));
    const auto* const before_feed = feed != nullptr ? feed : input.end;
    const auto* const carriage =
        static_cast<const unsigned char*>(std::memchr(input.next, '\r', static_cast<std::size_t>(before_feed - input.next)));
    line_end = '\n';
    if (carriage != nullptr && carriage + 1 < before_feed) {
        line_end = '\r';
        feed = carriage;
    } else if (carriage != nullptr && feed == nullptr && ended) {
        line_end = '\r';
        feed = carriage;
    }
    if (feed == nullptr && !ended) return false;
    const unsigned char* const stop = feed != nullptr ? feed : input.end;
    line = std::string_view(reinterpret_cast<const char*>(input.next), static_cast<std::size_t>(stop - input.next));
    after = feed != nullptr ? feed + 1 : stop;
    return true;
}

// What a text is, by its first line: a Gazetteer file by its header, or
// one of the 2000 files by its record.
struct TextKind {
    HeaderKind header = HeaderKind::none;
    GazetteerColumns columns;
    std::string missing;  // the columns an other_columns header lacks
    const FixedLayout* fixed = nullptr;
    const unsigned char* after = nullptr;  // after the first line
    bool line_found = false;               // a first line ends within the bytes held, or they are all
    bool place_file() const { return header == HeaderKind::gazetteer || fixed != nullptr; }
};

TextKind text_kind(const common::ByteStream& input, bool ended) {
    TextKind kind;
    std::string_view line;
    char line_end = '\n';
    if (!first_line(input, ended, line, kind.after, line_end)) return kind;
    kind.line_found = true;
    kind.header = read_gazetteer_header(line, kind.columns, kind.missing);
    kind.columns.line_end = line_end;
    if (kind.header != HeaderKind::gazetteer) kind.fixed = fixed_layout_of(line);
    return kind;
}

// Lists a text of kind `kind`, from the start of `input`.
FileResult list_place_text(common::ByteStream& input, const TextKind& kind, CensusListing& listing) {
    if (kind.fixed != nullptr) return list_fixed_width(input, *kind.fixed, kind.columns.line_end, listing);
    input.next = kind.after;
    return list_gazetteer(input, kind.columns, listing);
}

// Lists a text input if it is a Gazetteer file, and refuses it otherwise.
// `report_read_failure` reports a failed read.
template <class ReportReadFailure>
FileResult list_text(common::ByteStream& input, CensusListing& listing, ReportReadFailure report_read_failure) {
    FileResult result;
    const std::size_t held = fill_stream(input, HEADER_WITHIN);
    if (input.failure.error != 0) {
        report_read_failure();
        result.failed = true;
        return result;
    }
    const TextKind kind = text_kind(input, held < HEADER_WITHIN);
    if (!kind.place_file()) {
        if (held == 0) listing.report("the file is empty");  // as demtile words it
        else if (kind.header == HeaderKind::other_columns)
            listing.report(std::string(kind.columns.separator == '|' ? "a |-separated" : "a tab-separated") +
                           " table without the columns of a Gazetteer file: it has no " + kind.missing +
                           " (a Gazetteer file's header line names NAME, INTPTLAT and INTPTLONG)");
        else listing.report(std::string("not a place file: placelist reads ") + READ_KINDS);
        result.failed = true;
        return result;
    }
    result = list_place_text(input, kind, listing);
    if (input.failure.error != 0) {
        report_read_failure();
        result.failed = true;
    }
    return result;
}

// A .cpg names an encoding on its first line. This is how many bytes of a
// .cpg, beside a table or in a zip, are read.
constexpr std::size_t CODE_PAGE_AT_MOST = 4096;
// A .cpg in a zip is read up to this bound, whatever size the zip
// declares.
constexpr std::size_t CODE_PAGE_READ_AT_MOST = std::size_t{1} << 20;

// The first line of a .cpg, without the blanks around it. Returns false
// if there is none or it is empty.
bool code_page_text(std::string text, std::string& code_page) {
    text = text.substr(0, text.find_first_of("\r\n"));
    code_page = std::string(trim_blanks(text));
    return !code_page.empty();
}

// Reads the .cpg beside a table file: its name with .cpg (or .CPG) in
// place of .dbf.
bool code_page_beside(const std::string& path, std::string& code_page) {
    std::string stem = path;
    if (ends_with_case(stem, ".dbf")) stem.resize(stem.size() - 4);
    for (const char* suffix : {".cpg", ".CPG"}) {
        std::FILE* file = std::fopen((stem + suffix).c_str(), "rb");
        if (file == nullptr) continue;
        char text[CODE_PAGE_AT_MOST];
        const std::size_t got = std::fread(text, 1, sizeof text, file);
        std::fclose(file);
        return code_page_text(std::string(text, got), code_page);
    }
    return false;
}

// Gives a table's stream the bytes of a text input from its position:
// first the bytes held, then the rest as it comes.
std::size_t read_text_input(void* source, unsigned char* into, std::size_t room, int& error) {
    auto& input = *static_cast<common::ByteStream*>(source);
    if (input.next == input.end && fill_stream(input, common::STREAM_BUFFER_SIZE) == 0) {
        error = input.failure.error;
        return 0;
    }
    const std::size_t got = std::min(room, static_cast<std::size_t>(input.end - input.next));
    std::memcpy(into, input.next, got);
    input.next += got;
    return got;
}

std::size_t read_zip_entry(void* source, unsigned char* into, std::size_t room, int& error) {
    auto& archive = *static_cast<ZipArchive*>(source);
    const std::size_t got = read_entry(archive, into, room);
    if (got == 0 && !archive.failure.empty()) error = EIO;
    return got;
}

// A zip entry's bytes as a byte stream's source.
std::size_t read_zip_text(void* source, unsigned char* into, std::size_t room, common::ReadFailure& failure) {
    return read_zip_entry(source, into, room, failure.error);
}

// Whether an entry may be a place file, by its name. It may be a table
// (.dbf), or a text of any name, which is a place file if its first line is
// a Gazetteer header (2023_Gaz_place_national.txt, or saved as .tsv or with
// no extension). It is not a directory, a Mac resource fork (__MACOSX/,
// ._NAME), or a shapefile's other files and metadata, which hold no places.
enum class EntryKind { table, text, other };
EntryKind entry_kind(const std::string& name) {
    if (name.empty() || name.back() == '/') return EntryKind::other;
    if (name.rfind("__MACOSX/", 0) == 0 || name.find("/__MACOSX/") != std::string::npos) return EntryKind::other;
    const std::size_t slash = name.rfind('/');
    if (name.compare(slash == std::string::npos ? 0 : slash + 1, 2, "._") == 0) return EntryKind::other;
    if (ends_with_case(name, ".dbf")) return EntryKind::table;
    for (const char* part : {".shp", ".shx", ".prj", ".cpg", ".sbn", ".sbx", ".qix", ".xml"})
        if (ends_with_case(name, part)) return EntryKind::other;
    return EntryKind::text;
}

// The refusal of a zip entry that placelist does not read.
std::string entry_refusal_text(const ZipEntryInfo& entry, common::EntryRefusal refusal) {
    const std::string what = "the zip's entry \"" + entry.shown + "\"";
    if (refusal == common::EntryRefusal::encrypted)
        return what + " is encrypted; placelist reads no encrypted entries (unzip it with its password first)";
    return what + " is compressed with method " + std::to_string(entry.method) +
           ", which placelist does not read: it reads stored and deflated entries, as zip writes by default";
}

// The refusal of an entry that gives more place lines than placelist
// holds until the entry's checksum is checked.
std::string held_too_much(const ZipEntryInfo& entry) {
    return "the zip's entry \"" + entry.shown + "\" gives more than " + std::to_string(CensusListing::HELD_AT_MOST >> 20) +
           " MiB of place lines, more than placelist holds until an entry's checksum is checked: unzip it first";
}

// Lists every place file in the zip, in the zip's order: its tables (each
// with the .cpg of the same name) and its Gazetteer files. Other entries
// (the shapefile's shapes, its metadata, a README) are skipped.
FileResult list_zip(const std::string& path, int descriptor, std::uint64_t size, const PlaceFormat& format, std::FILE* out,
                    Report& report) {
    FileResult result;
    CensusListing zip_listing(path, "record", format, out, report);
    ZipArchive archive;
    archive.program = "placelist";
    archive.refusal_words = entry_refusal_text;
    // A directory with more entries than any Census download has is not a
    // zip of place files.
    constexpr std::size_t ENTRIES_AT_MOST = 100'000;
    if (std::string failure = open_zip(archive, descriptor, size, ENTRIES_AT_MOST); !failure.empty()) {
        if (archive.too_many_entries) failure += ", which no Census download does: unzip it and name its place files";
        zip_listing.report(failure);
        result.failed = true;
        return result;
    }
    bool listed = false;
    std::vector<std::string> passed_over;
    std::string code_page_bytes;
    for (const ZipEntryInfo& entry : archive.entries) {
        const EntryKind kind = entry_kind(entry.name);
        if (kind == EntryKind::other) {
            passed_over.push_back(entry.shown);
            continue;
        }
        FileResult entry_result;
        if (kind == EntryKind::table) {
            listed = true;
            CensusListing listing(path + "/" + entry.shown, "record", format, out, report);
            // The table's first bytes tell whether it is a table. Then it
            // is read forward from the start, as shapelib reads it.
            unsigned char head[32];
            std::size_t head_size = 0;
            const std::string not_opened = open_entry(archive, entry);
            if (not_opened.empty()) {
                for (std::size_t got = 1; got > 0 && head_size < sizeof head; head_size += got)
                    got = read_entry(archive, head + head_size, sizeof head - head_size);
                close_entry(archive);
            }
            if (const std::string& damage = not_opened.empty() ? archive.failure : not_opened; !damage.empty()) {
                zip_listing.report(damage);
                entry_result.failed = true;
            } else if (!is_dbase_table(head, head_size)) {
                listing.report("not a dBase table, as a TIGER/Line table (.dbf) is");
                entry_result.failed = true;
            } else {
                // The .cpg of the same name, with its extension in either case.
                const std::string stem = entry.name.substr(0, entry.name.size() - 4);
                std::string code_page;
                bool has_code_page = false;
                for (const ZipEntryInfo& other : archive.entries) {
                    if (other.name.size() != entry.name.size() || other.name.compare(0, stem.size(), stem) != 0 ||
                        !ends_with_case(other.name, ".cpg"))
                        continue;
                    // A .cpg larger than CODE_PAGE_AT_MOST names no encoding,
                    // so the table is read as if it had no .cpg. (Reading
                    // stops at a bound of its own, whatever size the zip
                    // declares.)
                    code_page_bytes.clear();
                    std::string cpg_failure;
                    if (other.size <= CODE_PAGE_AT_MOST)
                        cpg_failure = read_whole_entry(archive, other, CODE_PAGE_READ_AT_MOST, code_page_bytes);
                    if (!cpg_failure.empty()) {
                        zip_listing.report(cpg_failure);
                        entry_result.failed = true;
                    } else if (other.size > CODE_PAGE_AT_MOST || code_page_bytes.size() > CODE_PAGE_AT_MOST) {
                        const std::uint64_t held = std::max<std::uint64_t>(other.size, code_page_bytes.size());
                        listing.report("its .cpg \"" + other.shown + "\" holds " + std::to_string(held) +
                                       " bytes, more than the " + std::to_string(CODE_PAGE_AT_MOST >> 10) +
                                       " KiB a .cpg's name of an encoding takes: it is passed over, and the table is read as "
                                       "one without a .cpg");
                    } else {
                        has_code_page = code_page_text(code_page_bytes, code_page);
                    }
                    break;
                }
                if (!entry_result.failed) {
                    // The entry's lines and messages are held until its checksum is
                    // checked at its end, so a damaged entry gives no place line.
                    if (std::string failure = open_entry(archive, entry); !failure.empty()) {
                        zip_listing.report(failure);
                        entry_result.failed = true;
                    } else {
                        TableStream stream;
                        stream.read = read_zip_entry;
                        stream.source = &archive;
                        TableBytes table;
                        table.stream = &stream;
                        listing.start_holding();
                        entry_result = list_tiger_table(table, has_code_page ? &code_page : nullptr, listing);
                        close_entry(archive);
                        if (!archive.failure.empty()) {
                            zip_listing.report(archive.failure);
                            entry_result.failed = true;
                        } else if (listing.held_too_much) {
                            zip_listing.report(held_too_much(entry));
                            entry_result.failed = true;
                        } else if (!listing.release()) {
                            entry_result.output_error = listing.output_error;
                        }
                    }
                }
            }
        } else {
            CensusListing listing(path + "/" + entry.shown, "line", format, out, report);
            if (std::string failure = open_entry(archive, entry); !failure.empty()) {
                listed = true;
                zip_listing.report(failure);
                result.failed = true;
                continue;
            }
            common::ByteStream input;
            open_stream(input, common::StreamSource{read_zip_text, &archive}, common::LimitRule::read_no_further);
            const std::size_t held = fill_stream(input, HEADER_WITHIN);
            const TextKind text = text_kind(input, held < HEADER_WITHIN);
            if (input.failure.error == 0 && text.line_found && !text.place_file()) {
                close_entry(archive);  // text of another kind: a README
                passed_over.push_back(entry.shown);
                continue;
            }
            listed = true;
            input.next = input.begin;
            // The entry's lines and messages are held until its checksum is
            // checked at its end, so a damaged entry gives no place line.
            listing.start_holding();
            entry_result = list_text(input, listing, [&] { zip_listing.report(archive.failure); });
            close_entry(archive);
            if (listing.held_too_much) {
                zip_listing.report(held_too_much(entry));
                entry_result.failed = true;
            } else if (archive.failure.empty() && !listing.release()) {
                entry_result.output_error = listing.output_error;
            }
        }
        if (entry_result.output_error != 0) return entry_result;
        result.failed = result.failed || entry_result.failed;
    }
    if (!listed) {
        std::string message = archive.entries.empty()
                                  ? "the zip holds no files"
                                  : "the zip holds no place file (a Gazetteer file, .txt, or a TIGER/Line table, .dbf): it holds " +
                                        common::quoted_names(passed_over, 8, passed_over.size());
        for (const std::string& name : passed_over)  // as shown: the names' ends stay
            if (ends_with_case(name, "_d00.dat") || ends_with_case(name, "_d00a.dat")) {
                message += "; placelist reads 2000 boundary files once unzipped";
                break;
            }
        zip_listing.report(message);
        result.failed = true;
    }
    return result;
}

}  // namespace

FileResult list_census_file(const std::string& path, std::FILE* file, const PlaceFormat& format, std::FILE* out,
                            Report& report) {
    FileResult result;
    CensusListing listing(path, "line", format, out, report);
    const bool standard_input = file == stdin;
    const int descriptor = fileno(file);
    struct stat status {};
    if (fstat(descriptor, &status) != 0) {
        listing.report(std::strerror(errno));
        result.failed = true;
        return result;
    }
    const bool regular = S_ISREG(status.st_mode);
    common::ByteStream input;
    open_stream(input, file, common::LimitRule::read_no_further);
    const std::size_t held = fill_stream(input, HEADER_WITHIN);
    auto read_failure = [&] { return std::string(std::strerror(input.failure.error)); };
    auto report_read_failure = [&] { listing.report(read_failure()); };
    if (input.failure.error != 0) {
        listing.report(read_failure());
        result.failed = true;
        return result;
    }
    const unsigned char* const head = input.next;

    const common::FileKind kind = common::file_kind(head, held);
    if (kind == common::FileKind::zip) {
        if (!regular) {
            listing.report("a zip file can only be read from a file, not from a pipe: give its name");
            result.failed = true;
            return result;
        }
        return list_zip(path, descriptor, static_cast<std::uint64_t>(status.st_size), format, out, report);
    }
    if (kind == common::FileKind::empty_zip) {
        listing.report("the zip holds no files");
        result.failed = true;
        return result;
    }
    if (is_dbase_table(head, held)) {
        listing.record_kind = "record";
        std::string code_page;
        const bool has_code_page = !standard_input && code_page_beside(path, code_page);
        TableBytes table;
        TableStream stream;
        if (regular) {
            table.descriptor = descriptor;
            table.size = static_cast<std::uint64_t>(status.st_size);
        } else {
            // A table on a pipe is read forward once, starting with the
            // bytes already read.
            stream.read = read_text_input;
            stream.source = &input;
            table.stream = &stream;
        }
        return list_tiger_table(table, has_code_page ? &code_page : nullptr, listing);
    }
    if (const std::string other = other_kind(path, kind); !other.empty()) {
        listing.report(other);
        result.failed = true;
        return result;
    }
    if (standard_input && held == 0) {
        listing.report("standard input is empty");
        result.failed = true;
        return result;
    }
    return list_text(input, listing, report_read_failure);
}

}  // namespace placelist
