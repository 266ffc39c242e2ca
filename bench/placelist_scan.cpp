// Times placelist's search for END words over a generated coordinate file,
// in process, read through its buffer as the program reads it, with each
// instruction set this processor has, beside the floor of reading the file
// alone. Prints the best of several rounds, so that the wider builds can be
// weighed against the baseline one.
//   placelist_scan FILE [ROUNDS]     (FILE: a coordinate file, such as placegen's)
//   placelist_scan --gazetteer FILE [ROUNDS]
// The second form times the whole listing of a Gazetteer file, its place
// lines written to /dev/null, with each instruction set's line scan and
// with the plain rules alone.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "best_time.h"
#include "cli/console_report.h"
#include "boundary2000/file_words.h"
#include "census/census_record.h"
#include "census/gazetteer.h"

using placelist::Instructions;

namespace {

const char* name_of(Instructions instructions) {
    switch (instructions) {
    case Instructions::baseline: return "baseline";
    case Instructions::avx2: return "AVX2";
    case Instructions::avx512: return "AVX-512";
    }
    return "?";
}

}  // namespace

// The listing of a Gazetteer file with each way of reading its lines.
int time_gazetteer(const char* name, int rounds) {
    std::FILE* sink = std::fopen("/dev/null", "w");
    std::string first;
    auto list = [&](const Instructions* instructions, bool read_only) {
        std::FILE* file = std::fopen(name, "r");
        if (file == nullptr) std::exit(1);
        common::ByteStream input;
        common::open_stream(input, file, common::LimitRule::read_no_further);
        if (read_only) {
            while (common::fill_stream(input, common::STREAM_BUFFER_SIZE) != 0) input.next = input.end;
        } else {
            common::fill_stream(input, placelist::HEADER_WITHIN);
            const auto* feed = static_cast<const unsigned char*>(std::memchr(input.next, '\n', static_cast<std::size_t>(input.end - input.next)));
            placelist::GazetteerColumns columns;
            std::string missing;
            if (feed == nullptr || placelist::read_gazetteer_header(std::string_view(reinterpret_cast<const char*>(input.next),
                                                                                     static_cast<std::size_t>(feed - input.next)),
                                                                    columns, missing) != placelist::HeaderKind::gazetteer)
                std::exit(1);
            input.next = feed + 1;
            placelist::PlaceFormat format;
            placelist::ConsoleReport report(sink, stderr);
            placelist::CensusListing listing(name, "line", format, sink, report);
            if (instructions == nullptr) placelist::gazetteer_detail::list_gazetteer_plain(input, columns, listing);
            else placelist::list_gazetteer_with(input, columns, listing, *instructions);
        }
        std::fclose(file);
    };
    const double floor = best_ms(rounds, [&] { list(nullptr, true); });
    std::printf("best of %d rounds, %s read through the %zu KiB buffer, its place lines to /dev/null:\n", rounds, name,
                common::STREAM_BUFFER_SIZE >> 10);
    std::printf("  %-32s %8.2f ms\n", "reading alone", floor);
    const double plain = best_ms(rounds, [&] { list(nullptr, false); });
    std::printf("  %-32s %8.2f ms, %.2f ms over reading\n", "listing, plain rules", plain, plain - floor);
    for (Instructions instructions : placelist::ALL_INSTRUCTIONS) {
        if (!placelist::instructions_available(instructions)) continue;
        const double ms = best_ms(rounds, [&] { list(&instructions, false); });
        std::printf("  %-32s %8.2f ms, %.2f ms over reading%s\n", (std::string("listing, ") + name_of(instructions)).c_str(), ms,
                    ms - floor, instructions == placelist::chosen_instructions() ? " (the one placelist takes)" : "");
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: placelist_scan FILE [ROUNDS]\n       placelist_scan --gazetteer FILE [ROUNDS]\n", stderr);
        return 2;
    }
    if (std::string(argv[1]) == "--gazetteer") {
        if (argc < 3) return 2;
        return time_gazetteer(argv[2], argc > 3 ? std::atoi(argv[3]) : 20);
    }
    const char* const name = argv[1];
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 20;
    std::size_t words = 0;
    auto search = [&](const Instructions* instructions) {
        std::FILE* file = std::fopen(name, "r");
        if (file == nullptr) std::exit(1);
        common::ByteStream input;
        common::open_stream(input, file, common::LimitRule::read_no_further);
        std::size_t found = 0;
        if (instructions == nullptr) {
            while (common::fill_stream(input, common::STREAM_BUFFER_SIZE) != 0) input.next = input.end;
        } else {
            while (placelist::words_detail::skip_to_end_word_with(input, *instructions)) ++found;
        }
        std::fclose(file);
        if (instructions != nullptr && words != 0 && found != words) std::exit(1);  // every way finds the same
        words = found;
    };
    const double floor = best_ms(rounds, [&] { search(nullptr); });
    std::printf("best of %d rounds, %s read through the %zu KiB buffer:\n", rounds, name, common::STREAM_BUFFER_SIZE >> 10);
    std::printf("  %-32s %8.2f ms\n", "reading alone", floor);
    for (Instructions instructions : placelist::ALL_INSTRUCTIONS) {
        if (!placelist::instructions_available(instructions)) continue;
        const double ms = best_ms(rounds, [&] { search(&instructions); });
        std::printf("  %-32s %8.2f ms, %.2f ms over reading%s\n",
                    (std::string("END search, ") + name_of(instructions)).c_str(), ms, ms - floor,
                    instructions == placelist::chosen_instructions() ? " (the one placelist takes)" : "");
    }
    return 0;
}
