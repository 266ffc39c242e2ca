// A record of a Gazetteer file or a TIGER/Line table, with its fields as
// text. It becomes a place line, or, if it cannot, a message naming it by
// its GEOID.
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

// The place lines of one file, and its messages. Messages go to
// `messages` under the file's label.
struct CensusListing {
    std::string label;        // the file's name, or "ZIP/ENTRY"
    const char* record_kind;  // "line" or "record": what `number` counts
    TextEncoding encoding = TextEncoding::latin1;
    std::string latitude_column = "INTPTLAT", longitude_column = "INTPTLONG";  // as the file names them
    const PlaceFormat& format;
    std::FILE* out;
    Report& messages;
    // The place lines not yet written. They go to `out` about OUTPUT_BATCH
    // bytes at a time, and at the end of the file.
    std::unique_ptr<char[]> batch;
    std::size_t batched = 0;
    std::size_t replaced_names = 0; // names with a character Latin-1 cannot hold
    int output_error = 0;
    // With `hold` set (a zip entry, until its checksum is checked), place
    // lines and messages are kept in `held_lines` and `held_messages`
    // instead of being written or reported.
    // - Past HELD_AT_MOST bytes of lines, `held_too_much` is set and the
    //   listing ends, as on a failed write.
    // - Only the first HELD_MESSAGES_AT_MOST messages about records are
    //   kept. The rest are counted in `messages_passed_over` and reported
    //   in one line ("and 2499000 more messages of its records"). So a file
    //   of damaged lines takes bounded memory (about 150 KB of messages).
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

    // Writes the record's place line, or reports why it has none. Returns
    // false once a write has failed.
    bool place(const CensusRecord& record);

    // "GEOID 3474000", or "line 12" if the record has no GEOID.
    std::string record_text(const CensusRecord& record) const;

    // Reports the message, after the place lines before it.
    void report(const std::string& message);

    // The same, for a message that is kept however many were held before
    // it (the file's closing message: its count of names written with "?").
    void report_always(const std::string& message);

    // The fast way around place(). line_room() is where a place line for a
    // name of at most QUICK_NAME_MOST bytes may be written, after the lines
    // held. Then placed(end) takes the line, as place() takes the line it
    // composes. There is room because fewer than OUTPUT_BATCH bytes are
    // held between place lines.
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

    // Writes the lines held. Returns false if the write failed.
    bool flush();

    // Writes what `hold` kept: the lines, then the messages. Returns false
    // if the write failed.
    bool release();

    // Once the file is read: writes the lines held, and the warning about
    // names written with "?". Returns false if the write failed.
    bool finish();
};

// A field's text for a message: quoted, at most 40 bytes of it.
std::string quoted_field(std::string_view text);

}  // namespace placelist
