/*
 * Turns records one at a time into place lines, or into messages that say why a record has none.
 * Lines gather in `batch` and leave through flush(), which writes them to `out` or, while `hold`
 * is set, moves them to `held_lines`. Outside a hold, a message flushes the batch first, so lines
 * and messages keep the order of the records. finish() belongs after the last record, and
 * release() after finish(), because release() does not look at the batch.
 */
#include "census/census_record.h"

#include <cstdint>
#include <cstring>

#include "message_text.h"

namespace placelist {

// The dots depend on the size of the raw text: 40 bytes are shown whole, 41 bytes end in dots.
std::string quoted_field(std::string_view text) {
    constexpr std::size_t SHOWN = 40;
    std::string quoted = "\"";
    quoted.append(common::printable_text(common::whole_character_prefix(text, SHOWN)));
    quoted.append(text.size() > SHOWN ? "\"..." : "\"");
    return quoted;
}

std::string CensusListing::record_text(const CensusRecord& record) const {
    const std::string_view geoid = trim_blanks(record.geoid);
    if (!geoid.empty()) return "GEOID " + common::printable_prefix(geoid, 40);
    return std::string(record_kind) + " " + std::to_string(record.number);
}

namespace {

// Adds the line that counts the messages a held listing left out.
void tell_passed_over(CensusListing& listing) {
    if (listing.messages_passed_over == 0) return;
    listing.held_messages.push_back("and " + std::to_string(listing.messages_passed_over) +
                                    " more messages of its records, not shown: placelist shows the first " +
                                    std::to_string(CensusListing::HELD_MESSAGES_AT_MOST) +
                                    " of a zip's entry, held until its checksum is checked (unzipped, it shows them all)");
    // Zeroed so that release() does not add the line again after report_to() has added it.
    listing.messages_passed_over = 0;
}

// With 1002 bounded messages held, the first 1000 are kept and 2 counted. An unbounded one then
// adds the line "and 2 more messages" ahead of itself.
void report_to(CensusListing& listing, const std::string& message, bool bounded) {
    if (listing.hold) {
        if (bounded && listing.held_message_count >= CensusListing::HELD_MESSAGES_AT_MOST) {
            ++listing.messages_passed_over;
            return;
        }
        tell_passed_over(listing);
        listing.held_messages.push_back(message);
        ++listing.held_message_count;
        return;
    }
    // The message is sent even if the flush failed, but only a good flush lets its error be
    // stored, so an earlier write error is not overwritten.
    const bool flushed = listing.flush();
    const int error = listing.messages.message(listing.label, message);
    if (flushed) listing.output_error = error;
}

}  // namespace

void CensusListing::report(const std::string& message) { report_to(*this, message, true); }

void CensusListing::report_always(const std::string& message) { report_to(*this, message, false); }

// A record without a place line still returns true, so that the listing goes on with the next one.
bool CensusListing::place(const CensusRecord& record) {
    const std::string_view name = trim_blanks(record.name);
    if (name.empty()) {
        report(record_text(record) + ": no name; no place line");
        return true;
    }
    std::size_t length = 0;
    if (const std::size_t at = control_character_at(name, encoding, length); at != std::string_view::npos) {
        const char c = name[at];
        report(record_text(record) + (c == '\n' || c == '\r' ? ": its name holds a line end; no place line"
                                                              : ": its name holds a control character (" +
                                                                    common::printable_text(name.substr(at, length)) + "); no place line"));
        return true;
    }
    Degrees latitude, longitude;
    // The range is tested only when both numbers were read, so an unset coordinate is not used.
    const bool read = read_degrees(record.latitude, latitude) && read_degrees(record.longitude, longitude);
    if (!read || !on_the_earth(longitude, latitude)) {
        report(record_text(record) + (read ? ": its point is out of range (" : ": its point cannot be read (") +
               latitude_column + " " + quoted_field(trim_blanks(record.latitude)) + ", " + longitude_column + " " +
               quoted_field(trim_blanks(record.longitude)) + "); no place line");
        return true;
    }
    std::size_t replaced = 0;
    const PlaceCodes codes{trim_blanks(record.geoid), trim_blanks(record.lsad)};
    const std::size_t bound = place_bound(name, codes, format);
    // The bound is tested before composing because compose_place_into() is given no end to stop
    // at. A bound above BATCH_ROOM always flushes here too, so the long line below comes after the
    // lines before it.
    if (batched + bound > BATCH_ROOM && !flush()) return false;
    if (bound > BATCH_ROOM) {  // a name longer than any place's: a line of its own
        std::string line;
        replaced = compose_place(line, name, encoding, latitude, longitude, format, codes);
        // A held listing holds it too, in its place among the others.
        if (hold) {
            // `output_error` stays 0 here; `held_too_much` is what tells this false from a failed
            // write.
            if (held_lines.size() + line.size() > HELD_AT_MOST) {
                held_too_much = true;
                return false;
            }
            held_lines += line;
        } else {
            output_error = write_line(out, line);
        }
    } else {
        if (batch == nullptr) batch = std::make_unique_for_overwrite<char[]>(BATCH_ROOM);
        char* const end = compose_place_into(batch.get() + batched, name, encoding, latitude, longitude, format, replaced, codes);
        batched = static_cast<std::size_t>(end - batch.get());
    }
    // Counts names, not characters: a name with three replaced characters adds one.
    if (replaced != 0) ++replaced_names;
    return output_error == 0 && (batched < OUTPUT_BATCH || flush());
}

// After an earlier write error the batch is dropped and false returned, so nothing more is
// written.
bool CensusListing::flush() {
    if (hold && output_error == 0 && batched != 0) {
        if (held_lines.size() + batched > HELD_AT_MOST) {
            held_too_much = true;
            batched = 0;
            return false;
        }
        held_lines.append(batch.get(), batched);
        batched = 0;
        return true;
    }
    if (output_error == 0 && batched != 0) output_error = write_bytes(out, batch.get(), batched);
    batched = 0;
    return output_error == 0;
}

// Clearing `hold` also keeps the destructor from setting format.features back.
bool CensusListing::release() {
    tell_passed_over(*this);
    hold = false;
    if (!held_lines.empty()) output_error = write_bytes(out, held_lines.data(), held_lines.size());
    held_lines = {};
    // Messages are sent only if the lines were written. One that fails does not stop the rest, and
    // the first error is kept.
    if (output_error == 0)
        for (const std::string& message : held_messages)
            if (const int error = messages.message(label, message); output_error == 0) output_error = error;
    held_messages = {};
    return output_error == 0;
}

bool CensusListing::finish() {
    if (!flush()) return false;
    if (replaced_names == 0) return true;
    report_always(std::to_string(replaced_names) + (replaced_names == 1 ? " name holds" : " names hold") +
           " characters that Latin-1 cannot: each is written as \"?\" (--utf8 writes them as they are)");
    return true;
}

}  // namespace placelist
