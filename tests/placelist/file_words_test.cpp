// The words of the 2000 files: the coordinate file's numbers and END
// words (by words and by blocks, with every instruction set), and the
// attribute file's lines.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "boundary2000/attribute_index.h"
#include "dem_fixture.h"
#include "placelist_tests.h"

using fixtures::inserted;
using fixtures::replaced;
using fixtures::with;
using namespace placelist;
using namespace placelist_tests;

TEST(CoordinateWords, BlockSearchFindsTheSameEndWordsAsWordReading) {
    // The seed is fixed, so a failing text comes up again on the next run.
    std::mt19937 random(2024);
    // Pieces are joined with nothing between them, so "E", "N" and "D" in a row make an END word,
    // while "END" after a run of letters is only the tail of a longer word. The long runs carry
    // words across the edges of 64-byte blocks.
    const std::vector<std::string> pieces = {" ", "\n", "\t", "  ", "END", "ENDING", "End", "xEND", "E", "N", "D",
                                             "-0.745467382636436E+02", "12", std::string(79, 'x'),
                                             std::string(80, 'y'), std::string(81, 'z'), std::string(159, 'w') + "END"};
    for (int round = 0; round < 2000; ++round) {
        // The bound is drawn anew before each piece, so lengths vary from text to text, and a
        // first draw of 0 leaves the text empty.
        std::string text;
        while (text.size() < static_cast<std::size_t>(random() % 2000)) text += pieces[random() % pieces.size()];
        // Each entry is the offset at which the reader stands after an END word. Comparing the
        // lists therefore checks how many words are found and also where the stream is left, which
        // is where the next read would go on.
        std::vector<std::size_t> slow;
        common::ByteStream input;
        open_stream(input, bytes(text), text.size());
        while (skip_to_end_word_by_words(input)) slow.push_back(static_cast<std::size_t>(input.next - bytes(text)));
        for (Instructions instructions : ALL_INSTRUCTIONS) {
            // A set this machine lacks is passed over, since its code could not run here.
            if (!instructions_available(instructions)) continue;
            std::vector<std::size_t> fast;
            // The search before this one has used up the stream, so it is opened again at the
            // start of the text.
            open_stream(input, bytes(text), text.size());
            while (words_detail::skip_to_end_word_with(input, instructions))
                fast.push_back(static_cast<std::size_t>(input.next - bytes(text)));
            ASSERT_EQ(fast, slow) << static_cast<int>(instructions) << ": " << text;
        }
    }
}

// IDs as "%ld" reads them, and label numbers as decimal words: each must
// end its word.
TEST(CoordinateNumbers, IntegerAndDecimalWords) {
    std::string text = " -99999\t+12 0.402178917417469E+02 -0.7E+02x .5 7. 1e5 1E 99999999999999999999 12abc 3";
    // One stream serves the whole test, and each call goes on where the last one stopped. The
    // order of the calls therefore has to follow the words of the text.
    common::ByteStream input;
    open_stream(input, bytes(text), text.size());
    long long id = 0;
    double real = 0;
    ASSERT_EQ(scan_integer(input, id), ScanResult::number);
    EXPECT_EQ(id, -99999);
    ASSERT_EQ(scan_integer(input, id), ScanResult::number);
    EXPECT_EQ(id, 12);
    ASSERT_EQ(scan_real(input, real), ScanResult::number);
    EXPECT_DOUBLE_EQ(real, 40.2178917417469);
    const unsigned char* before = input.next;
    EXPECT_EQ(scan_real(input, real), ScanResult::no_number);  // -0.7E+02x is no number, and stays
    EXPECT_EQ(input.next, before + 1);                          // the blank before it is passed
    // Passes the nine bytes of -0.7E+02x, which the failed read left in place.
    input.next += 9;
    for (double expected : {0.5, 7.0, 1e5}) {
        ASSERT_EQ(scan_real(input, real), ScanResult::number);
        EXPECT_DOUBLE_EQ(real, expected);
    }
    EXPECT_EQ(scan_real(input, real), ScanResult::no_number);  // 1E
    EXPECT_EQ(scan_integer(input, id), ScanResult::no_number);  // 1E: its digit is taken, the word is no ID
    // The failed ID read took the 1 of 1E, so one step over the E reaches the next blank.
    ++input.next;
    std::string id_text;
    // The value is held at the largest 64-bit number, while the text keeps the digits as written,
    // so a message can still show the real ID.
    ASSERT_EQ(scan_integer(input, id, &id_text), ScanResult::out_of_range);  // beyond 64 bits
    EXPECT_EQ(id, 9223372036854775807LL);
    EXPECT_EQ(id_text, "99999999999999999999");
    EXPECT_EQ(scan_integer(input, id), ScanResult::no_number);  // 12abc
    // The digits of 12abc are taken already; three more bytes pass abc.
    input.next += 3;
    // A decimal word needs a byte after it to show that it is complete. The failed read leaves the
    // 3 in place, so the ID read below can still take it.
    EXPECT_EQ(scan_real(input, real), ScanResult::no_number);   // 3, running into the end: cut short
    ASSERT_EQ(scan_integer(input, id), ScanResult::number);     // an ID may end the input
    EXPECT_EQ(id, 3);
    EXPECT_EQ(scan_integer(input, id), ScanResult::end_of_input);
}

// Each instruction set's classification is the plain one.
TEST(CoordinateWords, BlockClassificationIsThePlainOneWithEveryInstructionSet) {
    std::mt19937 random(99);
    // The length is given because the text holds a NUL. The ! keeps the E of END from being read
    // as one more hex digit of the escape before it.
    const std::string alphabet = std::string(" \t\n\v\f\r\x08\x0e\x1f\x10\x19\x20\x29\x2d!END\x80\x89\xa0\xff\0x0", 25);
    for (Instructions instructions : ALL_INSTRUCTIONS) {
        if (!instructions_available(instructions)) continue;
        for (int round = 0; round < 20000; ++round) {
            // An END that starts at the last of the 64 bytes has its N and D in the two bytes
            // after the block, so those are filled too.
            unsigned char block[64 + 2];
            for (unsigned char& c : block) c = static_cast<unsigned char>(alphabet[random() % alphabet.size()]);
            // The first 256 rounds plant each byte value once, at a place that moves through the
            // block: round 200 puts byte 200 at index 8.
            if (round < 256) block[round % 64] = static_cast<unsigned char>(round);  // every byte
            const words_detail::BlockClasses plain = words_detail::classify_block_plain(block);
            const words_detail::BlockClasses fast = words_detail::classify_block(block, instructions);
            ASSERT_EQ(fast.spaces, plain.spaces) << static_cast<int>(instructions);
            ASSERT_EQ(fast.end_words, plain.end_words) << static_cast<int>(instructions);
        }
    }
}

TEST(AttributeLines, IdLinesAndQuotedNames) {
    struct Case {
        std::string text;
        bool id_line, in_range;
        long long id;
        bool quoted;
        std::string name;
    };
    // The name's opening quote must be the line's second byte, whatever the first one is, and the
    // next quote closes it. An ID too large for 64 bits is still an ID line, with id left at 0 and
    // id_in_range false.
    const Case cases[] = {
        {" 12\n", true, true, 12, false, ""},
        {"        12\r\n", true, true, 12, false, ""},
        {"\t-99999 \t", true, true, -99999, false, ""},
        {"+7", true, true, 7, false, ""},
        {"-9223372036854775808", true, true, INT64_MIN, false, ""},
        {"9223372036854775808", true, false, 0, false, ""},
        {" " + std::string(100000, '9') + "\n", true, false, 0, false, ""},
        {" 12 13\n", false, false, 0, false, ""},
        {" 12x\n", false, false, 0, false, ""},
        {" -\n", false, false, 0, false, ""},
        {"\n", false, false, 0, false, ""},
        {" \"Trenton\"\n", false, false, 0, true, "Trenton"},
        {" \"Trenton\"\r\n", false, false, 0, true, "Trenton"},
        {"x\"Trenton\" city\"\n", false, false, 0, true, "Trenton"},
        {" \"\"", false, false, 0, true, ""},
        {" \"Trenton\n\"", false, false, 0, false, "Trenton"},
        {"\"Trenton\"\n", false, false, 0, false, ""},
        {" \"", false, false, 0, false, ""},
        {" \"" + std::string(200000, 'n') + "\"", false, false, 0, true, std::string(200000, 'n')},
        {std::string(" \"Tren\0ton\"", 11), false, false, 0, true, std::string("Tren\0ton", 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        // From memory, and from a file that gives its bytes through the buffer.
        for (int from_file = 0; from_file < 2; ++from_file) {
            common::ByteStream input;
            std::FILE* file = nullptr;
            if (from_file != 0) {
                // The stream reads straight from the case's text, which must outlive it; mode "r"
                // means the text is not written to, in spite of the cast.
                file = fmemopen(const_cast<char*>(c.text.data()), c.text.size(), "r");
                open_stream(input, file, common::LimitRule::read_no_further);
            } else {
                open_stream(input, bytes(c.text), c.text.size());
            }
            AttributeLine line;
            // The text already there shows that the reader appends to the name and does not
            // replace it.
            std::string name = "kept:";
            // The limit of 1048576 bytes is above the longest name here, 200000 bytes, so no name
            // is cut.
            ASSERT_TRUE(read_attribute_line(input, line, &name, 1 << 20));
            EXPECT_EQ(line.id_line, c.id_line);
            EXPECT_EQ(line.id_in_range, c.in_range);
            EXPECT_EQ(line.id, c.id);
            EXPECT_EQ(line.quoted_name, c.quoted);
            if (c.quoted) {
                EXPECT_EQ(name, "kept:" + c.name);
                EXPECT_EQ(line.name_size, c.name.size());
            }
            if (file != nullptr) std::fclose(file);
        }
    }
    // A name longer than the limit: its size told, the limit kept.
    const std::string long_name = " \"" + std::string(5000, 'n') + "\"\n \"next\"";
    common::ByteStream input;
    open_stream(input, bytes(long_name), long_name.size());
    AttributeLine line;
    std::string name;
    ASSERT_TRUE(read_attribute_line(input, line, &name, 100));
    EXPECT_EQ(name, std::string(100, 'n'));
    EXPECT_EQ(line.name_size, 5000u);
    EXPECT_TRUE(line.feed);
    // Had the 4900 bytes beyond the limit been left unread, this call would return them, with a
    // line feed. Instead it gets the last line, which has none.
    ASSERT_TRUE(read_attribute_line(input, line));
    EXPECT_FALSE(line.feed);
    EXPECT_FALSE(read_attribute_line(input, line));
}

namespace {

// The plain statements of an attribute line's rules, on the whole line
// (without its line feed).
bool plain_quoted_field(const std::string& line) {
    // A carriage return is allowed after the closing quote but not before the opening one. The
    // first quote after the opening one closes the field, so "a"b is refused for its b.
    const std::size_t open = line.find_first_not_of(" \t");
    if (open == std::string::npos || line[open] != '"') return false;
    const std::size_t close = line.find('"', open + 1);
    return close != std::string::npos && line.find_first_not_of(" \t\r", close + 1) == std::string::npos;
}

bool plain_id_line(const std::string& line) {
    std::size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos) return false;
    if (line[at] == '+' || line[at] == '-') ++at;
    // A sign alone stops here. Without this check the search for digits would start at the end of
    // the line and give npos, which the last line takes as digits up to the end.
    if (at == line.size()) return false;
    const std::size_t digits_end = line.find_first_not_of("0123456789", at);
    if (digits_end == at) return false;
    return digits_end == std::string::npos || line.find_first_not_of(" \t\r", digits_end) == std::string::npos;
}

// Whether the line is a quoted name, and its name's bytes.
bool plain_quoted_name(const std::string& line, std::string& name) {
    name.clear();
    if (line.size() < 2 || line[1] != '"') return false;
    const std::size_t close = line.find('"', 2);
    // With no closing quote the name gets the rest of the line, but the result is false, so
    // callers must look at the result before they use the name.
    name = line.substr(2, close == std::string::npos ? std::string::npos : close - 2);
    return close != std::string::npos;
}

}  // namespace

// The line reader decides a line's rules a byte at a time at its start and
// by searches after it, across the ends of its buffer: it finds what the
// plain statements find, for lines of blanks, tabs, quotes, digits and
// letters, at every offset around the end of the buffer.
TEST(AttributeLines, QuotedFieldsAsThePlainRuleHasThem) {
    std::mt19937 random(17);
    // Quotes and blanks are listed more than once so that they are drawn more often, which makes
    // quoted fields likely in lines of at most 8 bytes. A line feed is left out because it would
    // split a line in two.
    const char alphabet[] = {' ', ' ', '\t', '"', '"', '"', '\r', 'a', '1', '2', '-'};
    std::vector<std::string> lines;
    for (int i = 0; i < 3000; ++i) {
        std::string line;
        const std::size_t length = random() % 9;
        for (std::size_t k = 0; k < length; ++k) line += alphabet[random() % sizeof alphabet];
        lines.push_back(line);
    }
    for (const char* fixed : {" \"34\"", "\"34\"", "\t\t\"34\" \r", "\"\"", " \"\"", "\"a\"b", "\"a", " 12", "-7\r", "x\"a\""})
        lines.push_back(fixed);
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    // The pad is made of empty lines, so the first test line starts 12 to 0 bytes before the
    // buffer size. Over the 13 rounds that edge falls at each place within the first bytes of the
    // text.
    for (std::size_t pad = common::STREAM_BUFFER_SIZE - 12; pad <= common::STREAM_BUFFER_SIZE; ++pad) {
        const std::string padded = std::string(pad, '\n') + text;
        std::FILE* file = fmemopen(const_cast<char*>(padded.data()), padded.size(), "r");
        common::ByteStream input;
        open_stream(input, file, common::LimitRule::read_no_further);
        AttributeLine line;
        // Each line feed of the pad is read as a line of its own, which brings the stream to the
        // first test line.
        for (std::size_t i = 0; i < pad; ++i) ASSERT_TRUE(read_attribute_line(input, line));
        for (const std::string& expected : lines) {
            SCOPED_TRACE(expected);
            std::string name, plain_name;
            ASSERT_TRUE(read_attribute_line(input, line, &name, 1 << 10));
            EXPECT_EQ(line.quoted_field, plain_quoted_field(expected));
            EXPECT_EQ(line.id_line, plain_id_line(expected));
            EXPECT_EQ(line.quoted_name, plain_quoted_name(expected, plain_name));
            if (line.quoted_name) {
                EXPECT_EQ(name, plain_name);
            }
        }
        // The line feed that ends the last line does not start another, empty one.
        EXPECT_FALSE(read_attribute_line(input, line));
        std::fclose(file);
    }
}
