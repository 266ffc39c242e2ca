// The byte stream: the two limit rules over a source, the same showing of
// bytes in memory under either, and the failure's errno and text.
#include "byte_stream.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>

namespace {

// A source that hands out `text` in pieces of at most `piece` bytes and
// remembers the furthest offset it was asked to read up to.
struct Pieces {
    std::string text;
    std::size_t at = 0;
    std::size_t piece = 0;
    std::uint64_t furthest = 0;
    int fail_with = 0;  // an errno to fail with once the text is given out
};

std::size_t read_pieces(void* state, unsigned char* into, std::size_t room, common::ReadFailure& failure) {
    auto& pieces = *static_cast<Pieces*>(state);
    const std::size_t count = std::min({room, pieces.piece, pieces.text.size() - pieces.at});
    if (count == 0 && pieces.fail_with != 0) {
        failure.error = pieces.fail_with;
        failure.text = "failed";
        return 0;
    }
    for (std::size_t i = 0; i < count; ++i) into[i] = static_cast<unsigned char>(pieces.text[pieces.at + i]);
    pieces.at += count;
    pieces.furthest = std::max<std::uint64_t>(pieces.furthest, pieces.at);
    return count;
}

std::string shown(common::ByteStream& input) {
    std::string text;
    for (int c = common::get_char(input); c != common::END_OF_INPUT; c = common::get_char(input))
        text += static_cast<char>(c);
    return text;
}

std::string digits(std::size_t size) {
    std::string text;
    for (std::size_t i = 0; i < size; ++i) text += static_cast<char>('0' + i % 10);
    return text;
}

TEST(ByteStream, EachLimitRuleOverASource) {
    const struct {
        common::LimitRule rule;
        std::uint64_t source_read_to;  // how far the source was read once the stream ended
    } cases[] = {
        {common::LimitRule::hide_past, 10000},
        {common::LimitRule::read_no_further, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.rule));
        Pieces pieces{digits(10000), 0, 1 << 20};
        common::ByteStream input;
        common::open_stream(input, common::StreamSource{read_pieces, &pieces}, c.rule);
        common::set_stream_limit(input, 100);
        EXPECT_EQ(common::fill_stream(input, 1000), 100u);
        EXPECT_EQ(shown(input), digits(100));
        EXPECT_TRUE(common::stopped_at_limit(input));
        EXPECT_TRUE(common::at_stream_limit(input));
        EXPECT_EQ(common::stream_offset(input), 100u);
        EXPECT_EQ(pieces.furthest, c.source_read_to);
        common::set_stream_limit(input, common::NO_STREAM_LIMIT);
        // What was hidden is shown, or the source is read on from the limit.
        EXPECT_EQ(shown(input), digits(10000).substr(100));
        EXPECT_FALSE(common::stopped_at_limit(input));
    }
}

TEST(ByteStream, ReadNoFurtherHoldsAtMostTheBuffer) {
    Pieces pieces{digits(3 * common::STREAM_BUFFER_SIZE), 0, 1 << 20};
    common::ByteStream input;
    common::open_stream(input, common::StreamSource{read_pieces, &pieces}, common::LimitRule::read_no_further);
    EXPECT_EQ(common::fill_stream(input, 2 * common::STREAM_BUFFER_SIZE), common::STREAM_BUFFER_SIZE);
    input.next += 100;
    EXPECT_EQ(common::fill_stream(input, 2 * common::STREAM_BUFFER_SIZE), common::STREAM_BUFFER_SIZE);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(input.next), 10), digits(110).substr(100));
}

TEST(ByteStream, BytesInMemoryShownToTheLimit) {
    const std::string text = digits(500);
    common::ByteStream input;
    common::open_stream(input, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    common::set_stream_limit(input, 200);
    EXPECT_EQ(common::fill_stream(input, 1000), 200u);
    common::skip_chars(input, 150);
    EXPECT_EQ(common::peek_char(input), '0');
    common::set_stream_limit(input, 100);  // below the read point: nothing more is shown
    EXPECT_EQ(common::bytes_held(input), 0u);
    EXPECT_TRUE(common::stopped_at_limit(input));
    common::set_stream_limit(input, common::NO_STREAM_LIMIT);
    EXPECT_EQ(shown(input), text.substr(150));
}

TEST(ByteStream, AFailedReadEndsTheStreamWithItsReason) {
    Pieces pieces{digits(50), 0, 7, 0, EIO};
    common::ByteStream input;
    common::open_stream(input, common::StreamSource{read_pieces, &pieces}, common::LimitRule::hide_past);
    EXPECT_EQ(shown(input), digits(50));
    EXPECT_EQ(input.failure.error, EIO);
    EXPECT_EQ(input.failure.text, "failed");
    EXPECT_EQ(common::fill_stream(input, 1), 0u);
}

}  // namespace
