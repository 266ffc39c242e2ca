// A record of a Gazetteer file or a TIGER/Line table, its fields as text,
// turned into its place line, or told of by its GEOID where it gives none.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include <vector>

#include "place/place_line.h"
#include "place/report.h"

namespace placelist {

// What became of a file of places.
struct FileResult {
    bool failed = false;    // refused, damaged or cut short: told to the report
    int output_error = 0;   // errno of a failed write to `out`; nothing more was read
};

// A record's fields, blanks around them included.
struct CensusRecord {
    std::string_view name;
    std::string_view latitude;   // INTPTLAT, east-positive decimal degrees
    std::string_view longitude;  // INTPTLONG or INTPTLON
    std::string_view geoid;      // "" where the file has none
    std::string_view lsad;       // the legal/statistical area description code; "" where the file has none
    std::size_t number = 0;      // the record's line (Gazetteer) or record number (table), from 1
};

constexpr std::size_t OUTPUT_BATCH = 1 << 16;
constexpr std::size_t BATCH_ROOM = OUTPUT_BATCH + place_line_bound(4096);  // a line of a name of 4 KiB fits after the batch

// The place lines of one file, and its messages, told to `messages` with
// the file's label.
struct CensusListing {
    std::string label;        // the file's name, or "ZIP/ENTRY"
    const char* record_kind;  // "line" or "record": what `number` counts
    TextEncoding encoding = TextEncoding::latin1;
    std::string latitude_column = "INTPTLAT", longitude_column = "INTPTLONG";  // as the file names them
    const PlaceFormat& format;
    std::FILE* out;
    Report& messages;
    // The place lines not yet written: they go to `out` OUTPUT_BATCH bytes
    // or so at a time, and at the end of the file.
    std::unique_ptr<char[]> batch;
    std::size_t batched = 0;
    std::size_t replaced_names = 0; // names with a character Latin-1 cannot hold
    int output_error = 0;
    // Where `hold` (a zip's entry, until its checksum is checked), the
    // place lines and messages are kept in `held_lines` and
    // `held_messages` rather than written or told; past HELD_AT_MOST bytes of lines
    // `held_too_much` is set and the listing ends, as on a failed write.
    // The first HELD_MESSAGES_AT_MOST messages of records are kept, the
    // rest counted in `messages_passed_over` and told of in one line
    // ("and 2499000 more messages of its records"), so that a file of
    // damaged lines holds a bounded memory (about 150 KB of them).
    bool hold = false;
    bool held_too_much = false;
    std::string held_lines;
    std::vector<std::string> held_messages;
    std::size_t held_message_count = 0, messages_passed_over = 0;
    static constexpr std::size_t HELD_AT_MOST = std::size_t{256} << 20;
    static constexpr std::size_t HELD_MESSAGES_AT_MOST = 1000;
    std::size_t features_before_hold = 0;  // format.features, set back where the held lines are not released

    CensusListing(std::string file_label, const char* kind, const PlaceFormat& place_format, std::FILE* output,
                  Report& report_to)
        : label(std::move(file_label)), record_kind(kind), format(place_format), out(output), messages(report_to) {}

    ~CensusListing() {
        if (hold) format.features = features_before_hold;
    }
    CensusListing(const CensusListing&) = delete;
    CensusListing& operator=(const CensusListing&) = delete;

    // Holds the lines and messages from here on (see `hold`).
    void start_holding() {
        hold = true;
        features_before_hold = format.features;
    }

    // Writes the record's place line, or tells why it has none; false once
    // a write has failed.
    bool place(const CensusRecord& record);

    // "GEOID 3474000", or "line 12" where the record has no GEOID.
    std::string record_text(const CensusRecord& record) const;

    // Tells the report of the message, after the place lines before it.
    void report(const std::string& message);

    // The same for a message that is kept whatever number were held
    // before it (the file's last words: its count of names written with
    // "?").
    void report_always(const std::string& message);

    // Where a place line of a name of at most QUICK_NAME_MOST bytes may be
    // composed in place of place(), at the end of the lines held; `placed`
    // then takes it, its end, as place() takes the line it composes.
    // (Between place lines fewer than OUTPUT_BATCH bytes are held, which
    // leaves that room.)
    static constexpr std::size_t QUICK_NAME_MOST = 4096;
    static_assert(BATCH_ROOM - OUTPUT_BATCH >= place_line_bound(QUICK_NAME_MOST));
    char* line_room() {
        if (batch == nullptr) batch = std::make_unique_for_overwrite<char[]>(BATCH_ROOM);
        return batch.get() + batched;
    }
    bool placed(char* end) {
        batched = static_cast<std::size_t>(end - batch.get());
        return batched < OUTPUT_BATCH || flush();
    }

    // Writes the lines held; false where the write failed.
    bool flush();

    // Writes what `hold` kept: its lines, then its messages; false where
    // the write failed.
    bool release();

    // Writes the lines held, and the warning of the names written with "?",
    // once the file is read; false where the write failed.
    bool finish();
};

// A field's text for a message: quoted, at most 40 bytes of it.
std::string quoted_field(std::string_view text);

}  // namespace placelist
