// Any bytes as a file placelist is given, read through the whole dispatch
// by content, from a memory file under a name the first byte picks: a zip
// (its entries found, checked and each read by what it holds), a
// Gazetteer file of any year's layout, a TIGER/Line table, or a file of
// another kind, refused by what it is. Nothing may crash, leak or read out
// of bounds, and every place line is well formed.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "census_file.h"
#include "memory_stream.h"
#include "place_lines.h"
#include "place_line.h"

namespace {

const char* const NAMES[] = {"2023_Gaz_place_national.zip", "2023_Gaz_place_national.txt", "tl_2023_34_place.dbf",
                             "tl_2023_34_place.zip", "places2k.txt"};


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const std::string directory = [] {
        std::string path = "/tmp/fuzz_census_dispatch." + std::to_string(getpid());
        mkdir(path.c_str(), 0700);
        return path;
    }();
    const int fd = memfd_create("input", 0);
    if (fd < 0) std::abort();
    if (size > 1 && write(fd, data + 1, size - 1) != static_cast<ssize_t>(size - 1)) std::abort();
    const std::string link = directory + "/" + NAMES[data[0] % std::size(NAMES)];
    unlink(link.c_str());
    if (symlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link.c_str()) == 0) {
        fixtures::MemoryStream out, err;
        placelist::PlaceFormat format;
        format.utf8 = (data[0] & 0x80) != 0;
        (void)placelist::list_census_file(link, format, out.file(), err.file());
        fuzz_checks::check_place_lines(out.text());
        unlink(link.c_str());
    }
    close(fd);
    return 0;
}
