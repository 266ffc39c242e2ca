// Choosing an archive's entry, and reading through libarchive: tar
// archives (plain or gzip-compressed), and zips of more than 2 GiB.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <archive_entry.h>

#include "dem/dem_header.h"
#include "input/companion_names.h"
#include "input/containers.h"
#include "message_text.h"
#include "srtm/srtm.h"
#include "text_names.h"

namespace demtile {

using common::ends_with_case;
using common::last_part;

namespace {

// libarchive reads a tar archive (or a zip) from the file this many bytes
// at a time.
constexpr std::size_t ARCHIVE_BLOCK = 1 << 20;

// Gives "\"a\", \"b\" and \"c\"" for the first few of `total` names. The
// names come from inside a file, so they are made printable.
std::string quoted_names(const std::vector<std::string>& names, std::size_t total) {
    std::vector<std::string> shown;
    for (const std::string& name : names) shown.push_back(common::printable_text(name));
    return common::quoted_names(shown, shown.size(), total);
}

// choose_entry cuts the first three letters off this text to put "a" in their place, so each one
// has to begin with "the".
const char* archive_word(Container container) { return container == Container::tar ? "the tar archive" : "the zip"; }

}  // namespace

// Judges by the name alone. A base name without a dot passes too, so a candidate need not be an
// elevation file; choose_entry looks at the content when there are several.
bool is_candidate_name(const std::string& name) {
    if (name.empty() || name.back() == '/') return false;
    if (name.rfind("__MACOSX/", 0) == 0 || name.find("/__MACOSX/") != std::string::npos) return false;
    const std::string base = last_part(name);
    if (base.rfind("._", 0) == 0 || !companion_text(base).empty()) return false;
    if (is_srtm_name(base) || ends_with_case(base, ".dem") || ends_with_case(base, ".tif") || ends_with_case(base, ".tiff")) return true;
    return base.find('.') == std::string::npos;
}

// A recognized signature settles it: TIFF is accepted and any other kind refused, even if its size
// happens to fit an SRTM tile. Only bytes without a signature go on to the DEM header and the
// size. A size of -1 (not known) never fits.
bool head_holds_elevations(const unsigned char* head, std::size_t size, std::int64_t entry_size) {
    const FileKind signature = file_signature(head, size);
    if (signature == FileKind::tiff || signature == FileKind::bigtiff) return true;
    if (signature != FileKind::none) return false;
    return opens_with_dem_header(head, size) || (entry_size >= 0 && srtm_side(entry_size) != 0);
}

void OtherEntries::add(const std::string& name) {
    // Counts every entry but keeps only the first NAMED_AT_MOST names, so a message can give the
    // true total beside a short list.
    if (++count <= NAMED_AT_MOST) names.push_back(name);
    if (!companion_text(last_part(name)).empty()) {
        if (companions++ == 0) first_companion = name;
    } else if (!name.empty() && name.back() != '/' && name.find("__MACOSX/") == std::string::npos &&
               last_part(name).rfind("._", 0) != 0) {
        ++plain;
    }
}

// A "" has two meanings: `chosen` is set, or `passed_over` says why there is nothing to convert
// and `chosen` is untouched, so the caller has to test both. `names` may be shorter than
// candidate_count, which goes on counting past CANDIDATES_AT_MOST.
std::string choose_entry(Container container, const std::vector<std::string>& names, std::size_t candidate_count,
                         const OtherEntries& others, const std::function<bool(std::size_t)>& holds, std::size_t& chosen,
                         std::string& passed_over) {
    const std::string word = archive_word(container);
    if (candidate_count == 0) {
        if (others.count == 0) return word + " holds no files";
        if (others.companions > 0 && others.plain == 0) {
            passed_over = word + " holds only \"" + common::printable_text(others.first_companion) + "\", " +
                          companion_text(last_part(others.first_companion));
            if (others.companions > 1) passed_over += ", and " + std::to_string(others.companions - 1) + " more such files";
            return "";
        }
        return word + " holds no elevation file (.hgt, .dem, .tif or a name without an extension): it holds " +
               quoted_names(others.names, others.count);
    }
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < names.size(); ++i) kept.push_back(i);
    // When there are several candidates, those whose content is not an
    // elevation file are passed over.
    if (candidate_count > 1 && candidate_count <= CANDIDATES_AT_MOST) {
        // A lone candidate is not put to `holds`: it is chosen by its name. Past
        // CANDIDATES_AT_MOST the list is incomplete, so the content is not consulted and the count
        // alone refuses.
        std::erase_if(kept, [&](std::size_t i) { return !holds(i); });
        if (kept.empty())
            return word + " holds no elevation file: of " + quoted_names(names, names.size()) +
                   ", none is a GeoTIFF, a DEM (by its type A record) or an SRTM tile (by its size)";
        candidate_count = kept.size();
    }
    if (candidate_count != 1) {
        std::vector<std::string> shown;
        for (std::size_t i = 0; i < std::min(kept.size(), NAMED_AT_MOST); ++i) shown.push_back(names[kept[i]]);
        return word + " holds " + std::to_string(candidate_count) + " elevation files, " +
               quoted_names(shown, candidate_count) + "; demtile converts a" + word.substr(3) + " holding exactly one";
    }
    chosen = kept.front();
    return "";
}

namespace {

// libarchive reads the file through this, at its own position (pread).
la_ssize_t archive_read_block(struct archive* archive, void* state, const void** block) {
    auto& opened = *static_cast<OpenedSource*>(state);
    int error = 0;
    const std::size_t got =
        common::read_at(opened.descriptor, opened.archive_block.get(), ARCHIVE_BLOCK, opened.archive_position, error);
    if (error != 0) {
        // The text set here is what archive_reason later reads back; without it the message would
        // lose the system's reason.
        archive_set_error(archive, error, "%s", std::strerror(error));
        return -1;
    }
    opened.archive_position += got;
    *block = opened.archive_block.get();
    return static_cast<la_ssize_t>(got);
}

la_int64_t archive_seek(struct archive*, void* state, la_int64_t offset, int whence) {
    auto& opened = *static_cast<OpenedSource*>(state);
    const auto base = whence == SEEK_SET   ? 0
                      : whence == SEEK_CUR ? static_cast<la_int64_t>(opened.archive_position)
                                           : static_cast<la_int64_t>(opened.file_size);
    // A place before the file's start is refused; one past its end is let through, and
    // archive_skip allows for that.
    if (base + offset < 0) return ARCHIVE_FATAL;
    opened.archive_position = static_cast<std::uint64_t>(base + offset);
    return static_cast<la_int64_t>(opened.archive_position);
}

la_int64_t archive_skip(struct archive*, void* state, la_int64_t request) {
    auto& opened = *static_cast<OpenedSource*>(state);
    const std::uint64_t left = opened.file_size > opened.archive_position ? opened.file_size - opened.archive_position : 0;
    // A request of 1000 with 300 bytes left skips 300, and a negative one skips nothing. The
    // returned count tells libarchive how far the position went.
    const auto skipped = std::min(static_cast<std::uint64_t>(std::max<la_int64_t>(request, 0)), left);
    opened.archive_position += skipped;
    return static_cast<la_int64_t>(skipped);
}

std::string archive_reason(OpenedSource& opened, Container container) {
    const char* text = opened.archive != nullptr ? archive_error_string(opened.archive) : nullptr;
    return std::string(archive_word(container)) + " cannot be read: " +
           (text != nullptr ? common::printable_text(text) : std::string("libarchive gives no reason"));
}

// Opens the archive from its start, or again from its start. It may be a
// tar archive, plain or gzip-compressed, or a zip read by its directory.
// Returns "" or the refusal.
std::string start_archive(OpenedSource& opened, Container container) {
    if (opened.archive != nullptr) archive_read_free(opened.archive);
    opened.archive_entry_open = false;
    opened.archive_position = 0;
    opened.archive = archive_read_new();
    if (opened.archive == nullptr) return std::strerror(ENOMEM);
    if (container == Container::tar) {
        archive_read_support_format_tar(opened.archive);
        archive_read_support_filter_gzip(opened.archive);
    } else {
        // This reader goes by the directory at the zip's end, so it depends on the seek callback
        // below.
        archive_read_support_format_zip_seekable(opened.archive);
    }
    if (opened.archive_block == nullptr) opened.archive_block = std::make_unique_for_overwrite<unsigned char[]>(ARCHIVE_BLOCK);
    archive_read_set_read_callback(opened.archive, archive_read_block);
    archive_read_set_seek_callback(opened.archive, archive_seek);
    archive_read_set_skip_callback(opened.archive, archive_skip);
    // The callbacks get this address back as `state`, so `opened` must not move while the archive
    // is open. The callbacks and this pointer have to be set before archive_read_open1, which may
    // already read through them.
    archive_read_set_callback_data(opened.archive, &opened);
    if (archive_read_open1(opened.archive) != ARCHIVE_OK) return archive_reason(opened, container);
    return "";
}

// A return of 0 means the end, or a failure if `failure` is filled. Either one closes the entry,
// so later calls return 0 without asking libarchive again.
std::size_t read_archive(OpenedSource& opened, unsigned char* into, std::size_t room, std::string& failure) {
    if (!opened.archive_entry_open) return 0;
    const la_ssize_t got = archive_read_data(opened.archive, into, room);
    if (got < 0) {
        failure = archive_reason(opened, opened.archive_kind);
        opened.archive_entry_open = false;
        return 0;
    }
    if (got == 0) opened.archive_entry_open = false;
    return static_cast<std::size_t>(got);
}

// Where the bytes of a plain tar's entry begin in the file. They come
// after its headers: its own, and before it perhaps a long name's or a pax
// header. So they start a whole number of 512-byte blocks after
// `header_at`, where libarchive says the first header is. The start is the
// first such place whose bytes match the entry's first bytes as read. (A
// header never matches a file's bytes.) Returns -1 if no place within 64
// blocks matches, or if the entry would run past the file's end.
std::int64_t find_in_tar(OpenedSource& opened, std::uint64_t header_at) {
    constexpr std::uint64_t BLOCK = 512;
    constexpr int HEADER_BLOCKS_AT_MOST = 64;
    if (opened.head_size == 0) return -1;
    unsigned char there[HEAD_BYTES];
    // Starts at 1 because the block at header_at is a header. An entry with one header at 1024 has
    // its bytes at 1536; with a long name's header and one block of name before its own header,
    // they begin at 2560, where k is 3.
    for (int k = 1; k <= HEADER_BLOCKS_AT_MOST; ++k) {
        const std::uint64_t at = header_at + BLOCK * static_cast<std::uint64_t>(k);
        // Needs a known size: open_archive asks only for entries larger than 0, so the cast does
        // not meet the -1 of an unknown size.
        if (at + static_cast<std::uint64_t>(opened.entry_size_known) > opened.file_size) return -1;
        int error = 0;
        if (common::read_at(opened.descriptor, there, opened.head_size, at, error) != opened.head_size) return -1;
        if (std::memcmp(there, opened.head, opened.head_size) == 0) return static_cast<std::int64_t>(at);
    }
    return -1;
}

struct ArchiveEntry {
    std::string name;
    std::int64_t size = -1;
    // Counts each header, those of folders and passed-over files too, so open_archive can step to
    // the entry by headers alone.
    std::size_t index = 0;  // in the archive's order
    bool holds = false;     // an elevation file by its first bytes or its size
};

}  // namespace

// Goes through the archive twice: once to collect the candidates and judge their first bytes, then
// from the start again to stop at the chosen one, which is left open for read_archive. It also
// returns "" with input.passed_over set, and then no entry is open.
std::string open_archive(const std::string& name, OpenedSource& opened, ElevationInput& input, Container container) {
    input.container = container;
    input.zip_name = name;
    opened.archive_kind = container;
    if (!opened.regular_file)
        return std::string(archive_word(container)) + " can only be read from a file, not from a pipe: give its name";
    struct stat status {};
    if (fstat(opened.descriptor, &status) != 0) return std::strerror(errno);
    opened.file_size = static_cast<std::uint64_t>(status.st_size);
    if (std::string refused = start_archive(opened, container); !refused.empty()) return refused;

    std::vector<ArchiveEntry> candidates;
    OtherEntries others;
    std::size_t candidate_count = 0;
    unsigned char head[HEAD_BYTES];
    for (std::size_t index = 0;; ++index) {
        struct archive_entry* entry = nullptr;
        const int status_of_header = archive_read_next_header(opened.archive, &entry);
        if (status_of_header == ARCHIVE_EOF) break;
        // libarchive's codes fall as they get worse, so a warning still lets the entry be used,
        // and only a worse result ends the pass.
        if (status_of_header < ARCHIVE_WARN) return archive_reason(opened, container);
        if (archive_entry_filetype(entry) != AE_IFREG) continue;
        const char* path = archive_entry_pathname(entry);
        ArchiveEntry found;
        found.name = path != nullptr ? path : "";
        found.index = index;
        found.size = archive_entry_size_is_set(entry) != 0 ? archive_entry_size(entry) : -1;
        if (!is_candidate_name(found.name)) {
            others.add(found.name);
            continue;
        }
        // Counts on past the limit without noting the entry, so choose_entry gets the true number
        // while the list and the heads read stay bounded.
        if (++candidate_count > CANDIDATES_AT_MOST) continue;
        std::size_t held = 0;
        // One call may give fewer bytes than asked for, so it is repeated until the head is full
        // or the entry ends.
        while (held < HEAD_BYTES) {
            const la_ssize_t got = archive_read_data(opened.archive, head + held, HEAD_BYTES - held);
            if (got < 0) return archive_reason(opened, container);
            if (got == 0) break;
            held += static_cast<std::size_t>(got);
        }
        // An entry that gives no bytes counts as holding elevations and stays in the choice:
        // beside one real elevation file it makes two, and the archive is refused.
        found.holds = held == 0 || head_holds_elevations(head, held, found.size);
        candidates.push_back(std::move(found));
    }
    std::vector<std::string> names;
    for (const ArchiveEntry& entry : candidates) names.push_back(entry.name);
    std::size_t index = 0;
    if (std::string refused = choose_entry(
            container, names, candidate_count, others, [&](std::size_t i) { return candidates[i].holds; }, index,
            input.passed_over);
        !refused.empty() || !input.passed_over.empty())
        return refused;

    // Read the chosen entry, from the archive's start again.
    const ArchiveEntry chosen = candidates[index];
    input.inner_name = last_part(chosen.name);
    opened.entry_size_known = chosen.size;
    if (std::string refused = start_archive(opened, container); !refused.empty()) return refused;
    struct archive_entry* entry = nullptr;
    for (std::size_t skipped = 0; skipped <= chosen.index; ++skipped)
        if (archive_read_next_header(opened.archive, &entry) < ARCHIVE_WARN) return archive_reason(opened, container);
    // Only under these conditions do the entry's bytes lie in one unbroken run of the file:
    // nothing is compressed, no holes are left out, and the size is known and not 0.
    const bool whole_in_file = container == Container::tar && archive_filter_code(opened.archive, 0) == ARCHIVE_FILTER_NONE &&
                               archive_entry_sparse_count(entry) == 0 && chosen.size > 0;
    const la_int64_t header_at = archive_read_header_position(opened.archive);
    // The flag and the reader are set before read_head, since read_archive gives nothing while the
    // flag is false. The search in the tar comes last, as it compares against the head.
    opened.archive_entry_open = true;
    opened.read_container = read_archive;
    if (std::string failed = read_head(opened); !failed.empty()) return failed;
    if (whole_in_file && header_at >= 0) opened.archive_data_at = find_in_tar(opened, static_cast<std::uint64_t>(header_at));
    return "";
}

// Reads on through the entry, so a failure to decode its later bytes still reaches the caller in
// `failure`. After refused content the reading stops once REFUSED_DRAIN bytes have been passed.
InputEnd finish_archive(OpenedSource& opened, bool content_refused) {
    InputEnd end;
    auto scratch = std::make_unique_for_overwrite<unsigned char[]>(SCRATCH_BUFFER);
    std::uint64_t left = content_refused ? REFUSED_DRAIN : UINT64_MAX;
    // The loop ends at the entry's end because read_archive clears the flag there. The min keeps
    // `left` from wrapping below 0 when the last read gives more than is left.
    while (opened.archive_entry_open && left > 0 && end.failure.empty())
        left -= std::min<std::uint64_t>(left, read_archive(opened, scratch.get(), SCRATCH_BUFFER, end.failure));
    return end;
}

}  // namespace demtile
