// The inputs as users have them, end to end: compressed files read to the
// end of their compressed data and no further, on pipes held open too; the
// kind of an SRTM tile by the bytes it holds; zips as Macs, pipes, zip64
// and READMEs make them; and files that are no elevation files, refused by
// what they are. Every tile of a compressed form is compared with the tile
// of the plain file, whose conversion the other suites hold to GDAL's.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <zlib.h>

#include "compressed_fixture.h"
#include "dem_fixture.h"
#include "dem/dem_header.h"
#include "byte_stream.h"
#include "input/elevation_input.h"
#include "tile/grid.h"
#include "message_text.h"
#include "process.h"
#include "demtile_tests.h"
#include "srtm/srtm.h"

namespace {

const std::string TILE = "34:35:77:78.elv";

const std::string& sample_dem() {
    static const std::string dem = fixtures::make_dem({}, fixtures::sample_elevation);
    return dem;
}
const std::string& sample_srtm3() {
    static const std::string tile = fixtures::make_srtm(1201, fixtures::sample_elevation);
    return tile;
}
const std::string& sample_srtm1() {
    static const std::string tile = fixtures::make_srtm(3601, fixtures::sample_elevation);
    return tile;
}
// The SRTM-3 tile of high ground by chance where a DEM's corner fields
// stand (bytes 546 to 689: points of the north row, which the tile leaves
// out): its elevations of 2353 m are the bytes "\t1", which read as the
// number 1 in each corner field.
const std::string& high_srtm3() {
    static const std::string tile = [] {
        std::string bytes = sample_srtm3();
        for (std::size_t at = 546; at < 690; at += 2) bytes.replace(at, 2, "\x09\x31");
        return bytes;
    }();
    return tile;
}

// The tile demtile writes for the plain file `name` holding `bytes`.
std::string plain_tile(const std::string& name, const std::string& bytes) {
    static std::map<std::string, std::string> tiles;
    const std::string key = name + ":" + std::to_string(bytes.size());
    if (auto found = tiles.find(key); found != tiles.end()) return found->second;
    TempDir dir;
    fixtures::write_file(dir / name, bytes);
    ProcessResult run = demtile_in(dir, {name});
    EXPECT_EQ(run.status, 0) << run.err;
    for (const std::string& entry : entries(dir))
        if (entry.size() > 4 && entry.substr(entry.size() - 4) == ".elv") return tiles[key] = read_file(dir / entry);
    return "";
}

std::string transcript(const std::string& name) {
    return "Reading \"" + name + "\"... 25%... 50%... 75%...  Done!\nWriting \"34:35:77:78.elv\"... Done!\n";
}

bool have(const char* tool) { return !find_on_path(tool).empty(); }

// unzip's own test of a zip: "" where it finds no fault, else what it says.
std::string unzip_test(const std::string& zip) {
    ProcessResult run = run_program({find_on_path("unzip"), "-tq", zip});
    return run.status == 0 ? "" : run.out + run.err;
}

struct Expected {
    int status;
    std::string err;    // exactly; "" for none
    std::string tile;   // the tile's bytes; "" for none
    std::string tile_name = TILE;
};

// Runs demtile on `file` in `dir` (or "-" with `options`) and checks the
// status, the message, the tile and that nothing else is left.
void expect_run(const TempDir& dir, const std::string& file, const Expected& expected, ProcessOptions options = {}) {
    SCOPED_TRACE(file);
    TempDir out;
    const std::string path = file == "-" ? "-" : dir / file;
    ProcessResult run = demtile_in(out, {path}, options);
    EXPECT_EQ(run.status, expected.status) << run.err;
    std::string err = expected.err;
    for (std::size_t at; (at = err.find("PATH")) != std::string::npos;) err.replace(at, 4, path);
    EXPECT_EQ(run.err, err);
    if (expected.tile.empty()) {
        EXPECT_TRUE(entries(out).empty());
    } else {
        std::string out_text = transcript(path);
        out_text.replace(out_text.find(TILE), TILE.size(), expected.tile_name);
        EXPECT_EQ(run.out, out_text);
        EXPECT_EQ(entries(out), std::vector<std::string>{expected.tile_name});
        EXPECT_EQ(first_difference(read_file(out / expected.tile_name), expected.tile), "");
    }
}

const std::string SRTM_SIZES = "an SRTM tile is 2884802 bytes (SRTM-3) or 25934402 (SRTM-1); this one is ";
const std::string READS =
    ", which demtile does not read: it reads USGS 1-degree DEMs, SRTM tiles (.hgt) and GeoTIFF elevation rasters, as "
    "they are, gzip- or zip-compressed or in a tar archive\n";

}  // namespace

// Where demtile reads a file's first bytes otherwise than common::file_kind
// (whose marks tests/common/file_kind_test.cpp holds): an empty zip is a
// zip, refused as one that holds no files; a UTF-16 byte order mark is no
// mark, as ff fe and fe ff are SRTM points of -2 m and -257 m. Nor does a
// DEM or an SRTM tile of real ground open with a mark.
TEST(ElevationInputs, FileSignatures) {
    using demtile::FileKind;
    struct Case {
        std::string head;
        FileKind common_kind, signature;
    };
    const Case cases[] = {
        {std::string("PK\5\6", 4), FileKind::empty_zip, FileKind::zip},
        // Points of -2 m and -257 m, which are UTF-16's byte order marks.
        {std::string("\xff\xfe\xff\xfe", 4), FileKind::utf16, FileKind::none},
        {std::string("\xfe\xff\x00\x10", 4), FileKind::utf16, FileKind::none},
        {sample_dem().substr(0, 1024), FileKind::none, FileKind::none},
        {sample_srtm3().substr(0, 1024), FileKind::none, FileKind::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head);
        const auto* head = reinterpret_cast<const unsigned char*>(c.head.data());
        EXPECT_EQ(common::file_kind(head, c.head.size()), c.common_kind);
        EXPECT_EQ(demtile::file_signature(head, c.head.size()), c.signature);
    }
    EXPECT_TRUE(demtile::opens_with_dem_header(reinterpret_cast<const unsigned char*>(sample_dem().data()), 1024));
    const std::string readme = "This DEM was downloaded from the USGS; 1201 profiles.\n" + std::string(2000, 'x');
    EXPECT_FALSE(demtile::opens_with_dem_header(reinterpret_cast<const unsigned char*>(readme.data()), 1024));
    // Its corner fields read as numbers, but are not text: no DEM's.
    common::ByteStream reader;
    common::open_stream(reader, reinterpret_cast<const unsigned char*>(high_srtm3().data()), 1024);
    EXPECT_EQ(demtile::read_header_bounds(reader).fault, demtile::HeaderFault::wrong_span);
    EXPECT_FALSE(demtile::opens_with_dem_header(reinterpret_cast<const unsigned char*>(high_srtm3().data()), 1024));
}

// Names from inside a file (a zip's entries) as messages show them: what a
// terminal takes for a command, and bytes that are no UTF-8, as \xNN.
TEST(ElevationInputs, NamesFromInsideAFileAreShownEscaped) {
    struct Case {
        std::string name, shown;
        bool utf8;
    };
    const Case cases[] = {
        {"N34W078.hgt", "N34W078.hgt", true},
        {"Z\xc3\xbcrich \xe6\x97\xa5\xe6\x9c\xac.dem", "Z\xc3\xbcrich \xe6\x97\xa5\xe6\x9c\xac.dem", true},
        {"\x1b]0;owned\a\x1b[2J.hgt", "\\x1b]0;owned\\x07\\x1b[2J.hgt", true},
        {"a\tb\nc\rd\x7f", "a\\x09b\\x0ac\\x0dd\\x7f", true},
        {std::string("nul\0x", 5), "nul\\x00x", true},
        {"csi\xc2\x9b" "2J", "csi\\xc2\\x9b2J", true},              // U+009B, the eight-bit CSI
        {"latin1 Z\xfcrich \x9b", "latin1 Z\\xfcrich \\x9b", false},  // no UTF-8
        {"cut \xe6\x97", "cut \\xe6\\x97", false},
        {"overlong \xc0\xaf", "overlong \\xc0\\xaf", false},
        {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80", false},
        {"back\\slash", "back\\slash", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(common::printable_text(c.name), c.shown);
        EXPECT_EQ(common::valid_utf8(c.name), c.utf8);
    }
    // Cut where long: a UTF-8 character the cut would split is left out
    // whole, never shown as the \xNN of its first bytes; bytes that are no
    // UTF-8 are cut where they stand.
    struct Cut {
        std::string text;
        std::size_t most;
        std::string shown;
    };
    const Cut cuts[] = {
        {"abcdef", 6, "abcdef"},
        {"abcdefg", 6, "abcdef..."},
        {"ab\xc3\xb1" "cd", 3, "ab..."},                  // n with tilde, 2 bytes, cut after its first
        {"ab\xc3\xb1" "cd", 4, "ab\xc3\xb1..."},
        {"a\xe6\x97\xa5" "b", 2, "a..."},                   // 3 bytes, cut after its first or second
        {"a\xe6\x97\xa5" "b", 3, "a..."},
        {"a\xf0\x9f\x98\x80" "b", 4, "a..."},              // 4 bytes, cut after its third
        {"a\xf0\x9f\x98\x80" "b", 5, "a\xf0\x9f\x98\x80..."},
        {"\xf0\x9f\x98\x80\xf0\x9f\x98\x80" "b", 6, "\xf0\x9f\x98\x80..."},
        {"ab\xc3(cd", 3, "ab\\xc3..."},                // no UTF-8 character there
        {"ab\x80\x80\x80\x80", 4, "ab\\x80\\x80..."},
        {"\xc2\x9b" "xyz", 1, "..."},                       // U+009B, a control, goes whole too
    };
    for (const Cut& c : cuts) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(common::printable_prefix(c.text, c.most), c.shown);
    }
}

namespace {

// A source that hands out `bytes` in pieces of at most `piece`.
struct Pieces {
    const std::string* bytes;
    std::size_t piece;
    std::size_t at = 0;
};
std::size_t read_pieces(void* state, unsigned char* into, std::size_t room, common::ReadFailure&) {
    auto& pieces = *static_cast<Pieces*>(state);
    const std::size_t count = std::min({room, pieces.piece, pieces.bytes->size() - pieces.at});
    std::memcpy(into, pieces.bytes->data() + pieces.at, count);
    pieces.at += count;
    return count;
}

// The tile's bytes read into the grid or an SRTM tile's points.
template <typename Cells>
demtile::SrtmRead read_srtm_of(const std::string& bytes, std::int64_t known_size, std::size_t piece, Cells& cells) {
    Pieces pieces{&bytes, piece};
    common::ByteStream reader;
    common::open_stream(reader, common::StreamSource{read_pieces, &pieces}, common::LimitRule::hide_past);
    return demtile::read_srtm(reader, known_size, cells, nullptr);
}

bool same_cells(const demtile::ElevationGrid& a, const demtile::ElevationGrid& b) {
    for (int profile = 0; profile < demtile::PROFILE_POINTS; ++profile)
        for (int row = 0; row < demtile::PROFILE_POINTS; ++row)
            if (a.profiles[profile][row] != b.profiles[profile][row]) return false;
    return true;
}

bool same_cells(const demtile::ElevationGrid& grid, const demtile::SrtmPoints& points) {
    for (int column = 0; column < demtile::PROFILE_POINTS; ++column)
        for (int row = 0; row < demtile::PROFILE_POINTS; ++row)
            if (demtile::cell(grid, row, column) != demtile::srtm_cell(points, row, column)) return false;
    return true;
}

}  // namespace

// The kind of an SRTM tile is the number of bytes it holds: read without
// knowing its size (as from a compressed file), an SRTM-1 tile gives what
// it gives where its size is known, and a byte more or less is no tile.
// Read into an SRTM tile's points, it gives the grid's cells.
TEST(ElevationInputs, SrtmKindByTheBytesItHolds) {
    auto known = demtile::make_grid(), unknown = demtile::make_grid();
    auto points = demtile::make_srtm_points();
    for (const std::string* tile : {&sample_srtm3(), &sample_srtm1()}) {
        const auto size = static_cast<std::int64_t>(tile->size());
        const int side = size == demtile::SRTM3_BYTES ? 1201 : 3601;
        SCOPED_TRACE(side);
        const demtile::SrtmRead by_size = read_srtm_of(*tile, size, 1 << 20, *known);
        EXPECT_EQ(by_size.side, side);
        for (std::size_t piece : {std::size_t{1} << 20, std::size_t{4001}}) {
            const demtile::SrtmRead by_count = read_srtm_of(*tile, -1, piece, *unknown);
            EXPECT_EQ(by_count.side, side);
            EXPECT_EQ(by_count.bytes, size);
            EXPECT_TRUE(same_cells(*known, *unknown));
            const demtile::SrtmRead into_points = read_srtm_of(*tile, -1, piece, *points);
            EXPECT_EQ(into_points.side, side);
            EXPECT_EQ(into_points.bytes, size);
            EXPECT_TRUE(same_cells(*known, *points));
        }
        EXPECT_EQ(read_srtm_of(*tile, size, 1 << 20, *points).side, side);
        EXPECT_TRUE(same_cells(*known, *points));
        // a point of the tile's north-west corner and one of its south-east
        EXPECT_EQ(demtile::cell(*unknown, 1200, 1200), fixtures::sample_elevation(0, 1200));
        EXPECT_EQ(demtile::cell(*unknown, 0, 0), fixtures::sample_elevation(1200, 0));
    }
    struct Case {
        std::int64_t bytes;
        std::int64_t counted;
    };
    const std::int64_t srtm3 = demtile::SRTM3_BYTES, srtm1 = demtile::SRTM1_BYTES;
    for (Case c : {Case{0, 0}, Case{1000, 1000}, Case{srtm3 - 1, srtm3 - 1}, Case{srtm3 + 1, srtm3 + 1},
                   Case{srtm3 + 4000, srtm3 + 4000}, Case{2 * srtm3, 2 * srtm3}, Case{srtm1 - 1, srtm1 - 1},
                   Case{srtm1 + 1, srtm1 + 1}, Case{srtm1 + 5000, srtm1 + 1}}) {
        SCOPED_TRACE(c.bytes);
        const std::string bytes(static_cast<std::size_t>(c.bytes), '\1');
        const demtile::SrtmRead read = read_srtm_of(bytes, -1, 65536, *unknown);
        EXPECT_EQ(read.side, 0);
        EXPECT_EQ(read.bytes, c.counted);
        const demtile::SrtmRead into_points = read_srtm_of(bytes, -1, 65536, *points);
        EXPECT_EQ(into_points.side, 0);
        EXPECT_EQ(into_points.bytes, c.counted);
    }
    EXPECT_EQ(demtile::srtm_size_text({0, srtm1 + 1}), SRTM_SIZES + "more than 25934402");
}

// A gzip-compressed DEM on a pipe whose writer stays open is converted as
// soon as its gzip member has ended, on standard input and through a FIFO.
TEST(ElevationInputs, GzipOnAPipeHeldOpenEndsWithItsData) {
    const std::string compressed = fixtures::gzip(sample_dem());
    const std::string tile = plain_tile("wilmington-e", sample_dem());
    {
        TempDir dir;
        ProcessOptions options;
        options.input = compressed;
        options.hold_input_open_ms = 30000;
        ProcessResult run = demtile_in(dir, {"-"}, options);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_LT(run.elapsed_ms, 15000);  // the writer holds the pipe for 30 s
        EXPECT_EQ(first_difference(read_file(dir / TILE), tile), "");
    }
    TempDir dir;
    ASSERT_EQ(mkfifo((dir / "n34w078.dem.gz").c_str(), 0600), 0);
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        const int fd = open((dir / "n34w078.dem.gz").c_str(), O_WRONLY);
        if (fd < 0 || write(fd, compressed.data(), compressed.size()) != static_cast<ssize_t>(compressed.size())) _exit(1);
        sleep(30);
        _exit(0);
    }
    ProcessResult run = demtile_in(dir, {"n34w078.dem.gz"});
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_LT(run.elapsed_ms, 15000);
    EXPECT_EQ(first_difference(read_file(dir / TILE), tile), "");
}

// After the gzip data that holds the elevation file: bytes other than zeros
// are passed over with a warning, as gunzip does; zeros silently; a member
// after the one the DEM ends in, likewise. The members of an SRTM tile are
// read as gunzip reads them, one after another, and the tile is the bytes
// they give: two tiles are not one, nor is a tile with more in its member,
// whatever its trailer's size field says.
TEST(ElevationInputs, GzipMembersAndWhatFollowsThem) {
    TempDir dir;
    const std::string dem_gz = fixtures::gzip(sample_dem());
    const std::string& srtm = sample_srtm3();
    const std::string dem_tile = plain_tile("wilmington-e", sample_dem());
    const std::string srtm_tile = plain_tile("N34W078.hgt", srtm);
    fixtures::write_file(dir / "garbage.dem.gz", dem_gz + "not gzip data\n");
    fixtures::write_file(dir / "zeros.dem.gz", dem_gz + std::string(10000, '\0'));
    fixtures::write_file(dir / "members.dem.gz", dem_gz + fixtures::gzip("a second member"));
    fixtures::write_file(dir / "split.dem.gz", fixtures::gzip(sample_dem().substr(0, 3000000)) +
                                                   fixtures::gzip(sample_dem().substr(3000000)));
    fixtures::write_file(dir / "N34W078.hgt.gz", fixtures::gzip(srtm.substr(0, 1000000)) +
                                                     fixtures::gzip(srtm.substr(1000000)) + std::string(512, '\0'));
    fixtures::write_file(dir / "N35W078.hgt.gz", fixtures::gzip(srtm) + "garbage");
    fixtures::write_file(dir / "N36W078.hgt.gz", fixtures::gzip(srtm) + fixtures::gzip(srtm));
    // The tile, then 30 MB of zeros in its member: refused once past
    // SRTM-1's size, as one with 4 GiB more, whose trailer's size field
    // reads 2884802, is.
    fixtures::write_file(dir / "N37W078.hgt.gz", fixtures::gzip(srtm + std::string(30'000'000, '\0'), 1));
    const std::string ignored = "*** \"PATH\": warning: the bytes after the gzip data of the elevation file are ignored\n";
    expect_run(dir, "garbage.dem.gz", {0, ignored, dem_tile});
    {
        TempDir out;
        ProcessResult quiet = demtile_in(out, {"-q", dir / "garbage.dem.gz"});
        EXPECT_EQ(quiet.status, 0);
        EXPECT_EQ(quiet.out, "");  // -q: no progress, but the warning
        EXPECT_EQ(quiet.err, "*** \"" + dir / "garbage.dem.gz" +
                                 "\": warning: the bytes after the gzip data of the elevation file are ignored\n");
        EXPECT_EQ(first_difference(read_file(out / TILE), dem_tile), "");
    }
    expect_run(dir, "zeros.dem.gz", {0, "", dem_tile});
    expect_run(dir, "members.dem.gz", {0, ignored, dem_tile});
    expect_run(dir, "split.dem.gz", {0, "", dem_tile});
    expect_run(dir, "N34W078.hgt.gz", {0, "", srtm_tile});
    expect_run(dir, "N35W078.hgt.gz", {0, ignored, plain_tile("N35W078.hgt", srtm), "35:36:77:78.elv"});
    expect_run(dir, "N36W078.hgt.gz", {255, "*** \"PATH\": " + SRTM_SIZES + "5769604\n", ""});
    expect_run(dir, "N37W078.hgt.gz", {255, "*** \"PATH\": " + SRTM_SIZES + "more than 25934402\n", ""});
}

namespace {

// A gzip file of `head`, then `zeros` zero bytes, in one member, written
// as it is compressed.
void write_gzip_with_zeros(const std::string& path, const std::string& head, std::uint64_t zeros) {
    std::ofstream out(path, std::ios::binary);
    z_stream stream{};
    ASSERT_EQ(deflateInit2(&stream, 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::vector<unsigned char> buffer(1 << 16);
    const std::string block(1 << 20, '\0');
    auto pump = [&](const char* data, std::size_t size, int flush) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        stream.avail_in = static_cast<uInt>(size);
        do {
            stream.next_out = buffer.data();
            stream.avail_out = static_cast<uInt>(buffer.size());
            deflate(&stream, flush);
            out.write(reinterpret_cast<const char*>(buffer.data()), static_cast<std::streamsize>(buffer.size() - stream.avail_out));
        } while (stream.avail_out == 0);
    };
    pump(head.data(), head.size(), Z_NO_FLUSH);
    for (std::uint64_t left = zeros; left > 0;) {
        const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
        pump(block.data(), size, Z_NO_FLUSH);
        left -= size;
    }
    pump(nullptr, 0, Z_FINISH);
    deflateEnd(&stream);
}

}  // namespace

// The checksum of the compressed data is checked however far past the
// elevations it stands: a DEM followed by 256 MiB in its gzip member, whose
// checksum is damaged, is refused; the same intact converts; cut short, it
// is refused.
TEST(ElevationInputs, ChecksumFarPastTheElevations) {
    TempDir dir;
    write_gzip_with_zeros(dir / "intact.gz", sample_dem(), std::uint64_t{256} << 20);
    std::string bytes = read_file(dir / "intact.gz");
    ASSERT_GT(bytes.size(), 8u);
    bytes[bytes.size() - 8] = static_cast<char>(bytes[bytes.size() - 8] ^ 0x55);  // the CRC-32
    fixtures::write_file(dir / "damaged.gz", bytes);
    fixtures::write_file(dir / "cut.gz", bytes.substr(0, bytes.size() - 5000));
    expect_run(dir, "intact.gz", {0, "", plain_tile("wilmington-e", sample_dem())});
    expect_run(dir, "damaged.gz", {255, "*** \"PATH\": gzip: incorrect data check\n", ""});
    expect_run(dir, "cut.gz", {255, "*** \"PATH\": gzip: unexpected end of file\n", ""});
    // And in a zip, where the zip tool is there: the DEM and 256 MiB, the
    // entry's checksum damaged in its local header and in the zip's
    // directory alike.
    if (!have("zip") || !DEMTILE_ZIP) return;
    ASSERT_TRUE(shell(dir, "(gzip -dc intact.gz) | zip -q -1 - - > big.zip"));
    std::string zip = read_file(dir / "big.zip");
    const std::size_t directory = zip.rfind(std::string("PK\1\2", 4));
    ASSERT_NE(directory, std::string::npos);
    fixtures::write_file(dir / "zipped.zip", zip);
    zip[directory + 16] = static_cast<char>(zip[directory + 16] ^ 0x55);
    zip[14] = static_cast<char>(zip[14] ^ 0x55);
    fixtures::write_file(dir / "damaged.zip", zip);
    expect_run(dir, "zipped.zip", {0, "", plain_tile("wilmington-e", sample_dem())});
    expect_run(dir, "damaged.zip",
               {255, "*** \"PATH\": the zip's entry \"-\" does not match its checksum: the zip is damaged\n", ""});
}

// Zips as users' tools make them, and as the fixtures make them field by
// field: each is read as unzip reads it, to the same tile as its plain
// file.
TEST(ElevationInputs, ZipsAsUsersMakeThem) {
    if (!DEMTILE_ZIP) GTEST_SKIP() << "this demtile reads no zip files (built without minizip)";
    TempDir dir;
    const std::string& srtm = sample_srtm3();
    const std::string srtm_tile = plain_tile("N34W078.hgt", srtm);
    const std::string dem_tile = plain_tile("wilmington-e", sample_dem());
    fixtures::write_file(dir / "N34W078.hgt", srtm);
    fixtures::write_file(dir / "n34w078.dem", sample_dem());
    fixtures::write_file(dir / "wilmington-e", sample_dem());
    fixtures::write_file(dir / "README", "This DEM was downloaded from the USGS EROS data center.\nSee its metadata.\n");
    fixtures::write_file(dir / "NOTES", std::string(5000, 'n'));
    std::vector<std::string> zips;
    using fixtures::ZipEntry;
    auto zip = [&](const std::string& name, const std::vector<ZipEntry>& contents, fixtures::ZipOptions options = {}) {
        fixtures::write_file(dir / name, fixtures::make_zip(contents, options));
        zips.push_back(name);
    };
    ZipEntry tile{"N34W078.hgt", srtm};
    ZipEntry stored = tile;
    stored.deflated = false;
    ZipEntry descriptor64 = tile;
    descriptor64.data_descriptor = descriptor64.zip64 = true;
    ZipEntry sizes64 = tile;
    sizes64.zip64 = true;
    zip("stored.zip", {stored});
    zip("descriptor64.zip", {descriptor64});
    zip("sizes64.zip", {sizes64}, {true});
    zip("end64.zip", {tile}, {true});
    zip("mac.zip", {tile, {"__MACOSX/", ""}, {"__MACOSX/._N34W078.hgt", std::string(4000, '\1')},
                    {"._N34W078.hgt", std::string(4000, '\1')}});
    zip("readme.zip", {{"README", read_file(dir / "README")}, {"NOTES", read_file(dir / "NOTES")},
                       {"n34w078.dem", sample_dem()}});
    ZipEntry piped{"-", srtm};
    piped.data_descriptor = piped.zip64 = true;
    zip("N34W078.hgt.zip", {piped});
    zip("dem-on-pipe.zip", {{"-", sample_dem()}});
    struct Case {
        std::string zip;
        std::string tile;
    };
    std::vector<Case> cases = {{"stored.zip", srtm_tile},       {"descriptor64.zip", srtm_tile},
                               {"sizes64.zip", srtm_tile},      {"end64.zip", srtm_tile},
                               {"mac.zip", srtm_tile},          {"readme.zip", dem_tile},
                               {"N34W078.hgt.zip", srtm_tile},  {"dem-on-pipe.zip", dem_tile}};
    if (have("zip")) {
        ASSERT_TRUE(shell(dir,
                          "zip -q -fz fz.zip N34W078.hgt && "
                          "cat N34W078.hgt | zip -q - - | cat > N34W078.SRTMGL3.hgt.zip && "
                          "mkdir -p __MACOSX && cp N34W078.hgt .hidden && head -c 4000 README > __MACOSX/._N34W078.hgt && "
                          "head -c 4000 README > ._N34W078.hgt && zip -qr mac-tool.zip N34W078.hgt __MACOSX ._N34W078.hgt && "
                          "zip -q readme-tool.zip README wilmington-e"));
        cases.insert(cases.end(), {{"fz.zip", srtm_tile},
                                   {"N34W078.SRTMGL3.hgt.zip", srtm_tile},
                                   {"mac-tool.zip", srtm_tile},
                                   {"readme-tool.zip", dem_tile}});
        zips.insert(zips.end(), {"fz.zip", "N34W078.SRTMGL3.hgt.zip", "mac-tool.zip", "readme-tool.zip"});
    }
    if (have("unzip")) {
        for (const std::string& name : zips) EXPECT_EQ(unzip_test(dir / name), "") << name;
    }
    for (const Case& c : cases) expect_run(dir, c.zip, {0, "", c.tile});
}

// Zips that are not read, each with what is wrong in words.
TEST(ElevationInputs, ZipsRefusedInWords) {
    if (!DEMTILE_ZIP) GTEST_SKIP() << "this demtile reads no zip files (built without minizip)";
    TempDir dir;
    const std::string& srtm = sample_srtm3();
    using fixtures::ZipEntry;
    auto zip = [&](const std::string& name, const std::vector<ZipEntry>& contents) {
        fixtures::write_file(dir / name, fixtures::make_zip(contents));
    };
    ZipEntry renamed{"N14W078.hgt", srtm};
    renamed.local_name = "N34W078.hgt";
    zip("renamed.zip", {renamed});
    ZipEntry lzma{"N34W078.hgt", srtm};
    lzma.method = 14;
    zip("lzma.zip", {lzma});
    ZipEntry deflate64{"N34W078.hgt", srtm};
    deflate64.method = 9;
    zip("deflate64.zip", {deflate64});
    ZipEntry encrypted{"N34W078.hgt", srtm};
    encrypted.flags = 1;
    zip("encrypted.zip", {encrypted});
    zip("two.zip", {{"N34W078.hgt", srtm}, {"n34w078.dem", sample_dem()}});
    zip("none.zip", {{"readme.txt", "text"}, {"N34W078.png", "\x89PNG"}, {"docs/", ""}});
    zip("neither.zip", {{"README", "text"}, {"NOTES", "more text"}});
    zip("png.zip", {{"N34W078.hgt", "\x89PNG\r\n\x1a\n and the rest"}});
    zip("S00W078.zip", {{"-", srtm}});
    zip("tile.zip", {{"tile.hgt", srtm}});
    // Names that would command a terminal.
    zip("control.zip", {{"\x1b]0;owned\a\x1b[2J.txt", "text"}});
    zip("control-tile.zip", {{"tile\x1b[2J.hgt", srtm}});
    fixtures::write_file(dir / "empty.zip", std::string("PK\5\6", 4) + std::string(18, '\0'));
    const std::string zip_bytes = fixtures::make_zip({{"N34W078.hgt", srtm}});
    fixtures::write_file(dir / "cut.zip", zip_bytes.substr(0, zip_bytes.size() - 30));
    std::string damaged = zip_bytes;
    damaged[100000] = static_cast<char>(damaged[100000] ^ 0xFF);  // a byte of the deflated data
    fixtures::write_file(dir / "damaged.zip", damaged);
    damaged.replace(100000, 64, 64, '\xff');  // 64 of them
    fixtures::write_file(dir / "garbled.zip", damaged);
    std::string stored = fixtures::make_zip({{"N34W078.hgt", srtm, false}});
    stored[40000] = static_cast<char>(stored[40000] ^ 1);  // a stored elevation
    fixtures::write_file(dir / "stored-damaged.zip", stored);
    struct Case {
        std::string zip;
        std::string err;
    };
    std::vector<Case> cases = {
        {"renamed.zip", "the zip's directory names an entry \"N14W078.hgt\" whose own header names it \"N34W078.hgt\": "
                        "the zip is damaged"},
        {"lzma.zip", "the zip's entry \"N34W078.hgt\" is compressed with LZMA (method 14), which demtile does not read: "
                     "it reads stored and deflated entries, as zip writes by default"},
        {"deflate64.zip", "the zip's entry \"N34W078.hgt\" is compressed with deflate64 (method 9), which demtile does "
                          "not read: it reads stored and deflated entries, as zip writes by default"},
        {"encrypted.zip", "the zip's entry \"N34W078.hgt\" is encrypted; demtile reads no encrypted entries (unzip it "
                          "with its password first)"},
        {"two.zip", "the zip holds 2 elevation files, \"N34W078.hgt\" and \"n34w078.dem\"; demtile converts a zip holding exactly one"},
        {"none.zip", "the zip holds no elevation file (.hgt, .dem, .tif or a name without an extension): it holds "
                     "\"readme.txt\", \"N34W078.png\" and \"docs/\""},
        {"neither.zip", "the zip holds no elevation file: of \"README\" and \"NOTES\", none is a GeoTIFF, a DEM (by its type A "
                        "record) or an SRTM tile (by its size)"},
        {"png.zip", "the zip's entry \"N34W078.hgt\" is a PNG image" + READS.substr(0, READS.size() - 1)},
        {"empty.zip", "the zip holds no files"},
        {"control.zip", "the zip holds no elevation file (.hgt, .dem, .tif or a name without an extension): it holds "
                        "\"\\x1b]0;owned\\x07\\x1b[2J.txt\""},
        {"cut.zip", "a damaged or cut zip file: its directory, at its end, cannot be read"},
    };
    for (const Case& c : cases) expect_run(dir, c.zip, {255, "*** \"PATH\": " + c.err + "\n", ""});
    // Refused once reading has begun.
    for (const Case& c : std::vector<Case>{
             {"S00W078.zip", "there is no SRTM tile S00W078: no tile's south edge lies at S00 (they run from S90 to S01 "
                             "and from N00 to N89)"},
             {"tile.zip", "an SRTM tile's name must begin with its south-west corner, such as N34W078 (\"tile.hgt\" "
                          "does not, nor does the zip's name \"tile.zip\")"},
             {"control-tile.zip", "an SRTM tile's name must begin with its south-west corner, such as N34W078 "
                                  "(\"tile\\x1b[2J.hgt\" does not, nor does the zip's name \"control-tile.zip\")"},
             {"damaged.zip", "the zip's entry \"N34W078.hgt\" does not match its checksum: the zip is damaged"},
             {"garbled.zip", "the zip's entry \"N34W078.hgt\" is damaged: its compressed data does not decompress"},
             {"stored-damaged.zip", "the zip's entry \"N34W078.hgt\" does not match its checksum: the zip is damaged"},
         }) {
        SCOPED_TRACE(c.zip);
        TempDir out;
        ProcessResult run = demtile_in(out, {dir / c.zip});
        EXPECT_EQ(run.status, 255);
        EXPECT_EQ(run.err, "*** \"" + dir / c.zip + "\": " + c.err + "\n");
        EXPECT_EQ(run.out.rfind("Reading \"" + dir / c.zip + "\"...", 0), 0u) << run.out;
        EXPECT_TRUE(entries(out).empty());
    }
    // As zip's own tool writes them.
    if (!have("zip")) return;
    fixtures::write_file(dir / "N34W078.hgt", srtm);
    ASSERT_TRUE(shell(dir, "zip -q -P secret password.zip N34W078.hgt"));
    expect_run(dir, "password.zip",
               {255,
                "*** \"PATH\": the zip's entry \"N34W078.hgt\" is encrypted; demtile reads no encrypted entries (unzip "
                "it with its password first)\n",
                ""});
    if (shell(dir, "zip -q -Z bzip2 bzip2.zip N34W078.hgt 2>/dev/null || true") && std::ifstream(dir / "bzip2.zip"))
        expect_run(dir, "bzip2.zip",
                   {255,
                    "*** \"PATH\": the zip's entry \"N34W078.hgt\" is compressed with bzip2 (method 12), which demtile "
                    "does not read: it reads stored and deflated entries, as zip writes by default\n",
                    ""});
}

// Files given in place of an elevation file are refused by what they are;
// SRTM names that no tile can have, by why.
TEST(ElevationInputs, NotElevationFilesAndImpossibleNames) {
    TempDir dir;
    const std::string& srtm = sample_srtm3();
    fixtures::write_file(dir / "N34W078.tif", std::string("II*\0\x08\0\0\0", 8) + std::string(2000, '\0'));
    fixtures::write_file(dir / "big.tif", std::string("MM\0+\0\x08\0\0", 8) + std::string(2000, '\0'));
    fixtures::write_file(dir / "N34W078.png", "\x89PNG\r\n\x1a\n" + std::string(2000, '\0'));
    fixtures::write_file(dir / "N34W078.hgt", "<!DOCTYPE html>\n<html><body>404 Not Found</body></html>\n");
    fixtures::write_file(dir / "n34w078.dem.gz", fixtures::gzip("%PDF-1.4\n" + std::string(3000, ' ')));
    fixtures::write_file(dir / "n34w078.tif.gz", fixtures::gzip(std::string("II*\0", 4) + std::string(3000, '\0')));
    fixtures::write_file(dir / "roads.shp", std::string("\0\0\x27\x0a", 4) + std::string(96, '\0'));
    for (const char* name : {"S00W078.hgt", "N90W078.hgt", "S91W078.hgt", "N34W000.hgt", "N34W181.hgt", "N34E180.hgt"})
        fixtures::write_file(dir / name, srtm);
    struct Case {
        std::string file;
        std::string err;
    };
    const std::string no_latitude = " (they run from S90 to S01 and from N00 to N89)";
    const std::string no_longitude = " (they run from W180 to W001 and from E000 to E179)";
    const Case refused_at_once[] = {
        {"N34W078.png", "a PNG image"},
        {"N34W078.hgt", "an HTML page, such as a web server's error page saved in place of a download"},
        {"n34w078.dem.gz", "the gzip file holds a PDF document"},
        {"roads.shp", "a shapefile's shapes (.shp) or index (.shx)"},
    };
    for (const Case& c : refused_at_once) expect_run(dir, c.file, {255, "*** \"PATH\": " + c.err + READS, ""});
    // A TIFF is read by libtiff, in place or, inside a compressed file,
    // from memory: one that is only a TIFF's first bytes is refused with
    // libtiff's reason, plain, zipped or gzip-compressed.
    std::vector<std::string> broken_tiffs = {"N34W078.tif", "big.tif", "n34w078.tif.gz"};
    if (have("zip")) {
        ASSERT_TRUE(shell(dir, "zip -q aster.zip N34W078.tif"));
        broken_tiffs.push_back("aster.zip");
    }
    for (const std::string& name : broken_tiffs) {
        SCOPED_TRACE(name);
        TempDir out;
        ProcessResult run = demtile_in(out, {dir / name});
        EXPECT_EQ(run.status, 255);
        EXPECT_EQ(run.err.rfind("*** \"" + dir / name + "\": not a TIFF that can be read: libtiff: ", 0), 0u) << run.err;
        EXPECT_TRUE(entries(out).empty());
    }
    const Case refused_reading[] = {
        {"S00W078.hgt", "there is no SRTM tile S00W078: no tile's south edge lies at S00" + no_latitude + "\n"},
        {"N90W078.hgt", "there is no SRTM tile N90W078: no tile's south edge lies at N90" + no_latitude + "\n"},
        {"S91W078.hgt", "there is no SRTM tile S91W078: no tile's south edge lies at S91" + no_latitude + "\n"},
        {"N34W000.hgt", "there is no SRTM tile N34W000: no tile's west edge lies at W000" + no_longitude + "\n"},
        {"N34W181.hgt", "there is no SRTM tile N34W181: no tile's west edge lies at W181" + no_longitude + "\n"},
        {"N34E180.hgt", "there is no SRTM tile N34E180: no tile's west edge lies at E180" + no_longitude + "\n"},
    };
    for (const Case& c : refused_reading) {
        SCOPED_TRACE(c.file);
        TempDir out;
        ProcessResult run = demtile_in(out, {dir / c.file});
        EXPECT_EQ(run.status, 255);
        EXPECT_EQ(run.out, "Reading \"" + dir / c.file + "\"...\n");
        EXPECT_EQ(run.err, "*** \"" + dir / c.file + "\": " + c.err);
        EXPECT_TRUE(entries(out).empty());
    }
}

// What a file is, where its name misleads, by its content: a DEM by its
// type A record whatever its name; an SRTM tile by the corner its name
// gives and the bytes it holds, whatever the name's ending (downloads saved
// as N34W078, N34W078.bin, N34W078.hgt.tmp, a plain file misnamed .gz, an
// entry N34W078 of a zip). Where the content does not tell, the message is
// the name's: a DEM's for a name without .hgt, an SRTM tile's for one with
// it. An input that holds nothing is refused as empty.
TEST(ElevationInputs, KindByContentWhereTheNameMisleads) {
    TempDir dir;
    const std::string srtm_tile = plain_tile("N34W078.hgt", sample_srtm3());
    const std::string dem_tile = plain_tile("wilmington-e", sample_dem());
    const std::string not_a_dem = "not a USGS DEM: the south-west corner longitude field holds no number\n";
    const std::string text = "404 Not Found\n" + std::string(2000, '.');
    struct Case {
        std::string file;
        std::string bytes;
        Expected expected;
    };
    std::vector<Case> cases = {
        {"N34W078", sample_srtm3(), {0, "", srtm_tile}},
        {"N34W078.bin", sample_srtm3(), {0, "", srtm_tile}},
        {"N34W078.gz", sample_srtm3(), {0, "", srtm_tile}},
        {"N34W078.hgt.tmp", sample_srtm3(), {0, "", srtm_tile}},
        {"n34w078.SRTMGL1", sample_srtm1(), {0, "", srtm_tile}},
        {"n34w078.gz", fixtures::gzip(sample_srtm3()), {0, "", srtm_tile}},
        {"N34W078-high.hgt", high_srtm3(), {0, "", srtm_tile}},
        {"N34W078-high.bin", high_srtm3(), {0, "", srtm_tile}},
        {"wilmington.hgt", sample_dem(), {0, "", dem_tile}},
        {"N34W078.hgt.gz", fixtures::gzip(sample_dem()), {0, "", dem_tile}},
        {"n34w078.dem", sample_dem(), {0, "", dem_tile}},
        // The content does not tell.
        {"N34W078.txt", text, {255, "*** \"PATH\": " + not_a_dem, ""}},
        {"N34W078.txt.gz", fixtures::gzip(text), {255, "*** \"PATH\": " + not_a_dem, ""}},
        {"N34W078.long", sample_srtm3() + "x", {255, "*** \"PATH\": " + not_a_dem, ""}},
        {"N34W078.hgt", text, {255, "*** \"PATH\": " + SRTM_SIZES + std::to_string(text.size()) + "\n", ""}},
        // Nothing at all.
        {"N34W078.part", "", {255, "*** \"PATH\": the file is empty\n", ""}},
        {"empty.hgt", "", {255, "*** \"PATH\": the file is empty\n", ""}},
        {"empty.dem.gz", fixtures::gzip(""), {255, "*** \"PATH\": the gzip file is empty: its data decompresses to nothing\n", ""}},
    };
    if (DEMTILE_ZIP) {
        cases.push_back({"tiles.zip", fixtures::make_zip({{"N34W078", sample_srtm3()}}), {0, "", srtm_tile}});
        cases.push_back({"N34W078.zip", fixtures::make_zip({{"N34W078.hgt", sample_dem()}}), {0, "", dem_tile}});
        cases.push_back({"empty-entry.zip", fixtures::make_zip({{"N34W078.hgt", ""}}),
                         {255, "*** \"PATH\": the zip's entry \"N34W078.hgt\" is empty\n", ""}});
    }
    for (const Case& c : cases) {
        fixtures::write_file(dir / c.file, c.bytes);
        expect_run(dir, c.file, c.expected);
    }
    ProcessOptions nothing;
    nothing.input = "";
    expect_run(dir, "-", {255, "*** \"-\": standard input is empty\n", ""}, nothing);
    // Refused at once, before the reading line.
    TempDir out;
    EXPECT_EQ(demtile_in(out, {dir / "empty.hgt"}).out, "");
}
