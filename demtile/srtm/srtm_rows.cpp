#include "srtm/srtm_rows.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace demtile {

namespace {

void plain_points(const unsigned char* row, int step, int from, int count, std::int16_t* values) {
    for (int i = from; i < count; ++i) values[i] = srtm_point(row + 2 * step * i);
}

// With SSE2, eight points a step where they lie side by side (SRTM-3).
// SRTM-1's every third point goes by the rule.
void points_baseline(const unsigned char* row, int step, int count, std::int16_t* values) {
    int i = 0;
#if defined(__SSE2__)
    if (step == 1) {
        for (; i + 8 <= count; i += 8) {
            const __m128i big = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 2 * i));
            // Swap each point's two bytes, and raise the void to -32767.
            const __m128i point = _mm_max_epi16(_mm_or_si128(_mm_slli_epi16(big, 8), _mm_srli_epi16(big, 8)),
                                                _mm_set1_epi16(TILE_VOID));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(values + i), point);
        }
    }
#endif
    plain_points(row, step, i, count, values);
}

#if X86_INTRINSICS
// With AVX2, sixteen points a step where they lie side by side. For every
// third point, eight a step, gathered from three loads.
[[gnu::target(COMMON_AVX2)]] void points_avx2(const unsigned char* row, int step, int count, std::int16_t* values) {
    int i = 0;
    if (step == 1) {
        const __m256i turn = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14,
                                              1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
        for (; i + 16 <= count; i += 16) {
            const __m256i big = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 2 * i));
            const __m256i point = _mm256_max_epi16(_mm256_shuffle_epi8(big, turn), _mm256_set1_epi16(TILE_VOID));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(values + i), point);
        }
    } else if (step == 3) {
        // Of each eight points, 0, 1, 2 come from the first load, 3, 4, 5
        // from the second, 6 and 7 from the third. Each has its bytes
        // swapped as it is put in place.
        const __m128i first = _mm_setr_epi8(1, 0, 7, 6, 13, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
        const __m128i second = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 1, 0, 7, 6, 13, 12, -1, -1, -1, -1);
        const __m128i third = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 0, 7, 6);
        // The third load reaches 36 + 16 bytes past the group's first
        // point, so it must stay within the row.
        for (; i + 8 <= count && 6 * i + 52 <= 6 * (count - 1) + 2; i += 8) {
            const unsigned char* at = row + 6 * i;
            const __m128i picked = _mm_or_si128(
                _mm_or_si128(_mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), first),
                             _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 18)), second)),
                _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 36)), third));
            const __m128i point = _mm_max_epi16(picked, _mm_set1_epi16(TILE_VOID));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(values + i), point);
        }
    }
    plain_points(row, step, i, count, values);
}

// With AVX-512, thirty-two points a step where they lie side by side. For
// every third point, sixteen a step, picked from two loads.
[[gnu::target(COMMON_AVX512)]] void points_avx512(const unsigned char* row, int step, int count,
                                                   std::int16_t* values) {
    int i = 0;
    const __m512i turn = _mm512_set4_epi32(0x0E0F0C0D, 0x0A0B0809, 0x06070405, 0x02030001);
    if (step == 1) {
        for (; i + 32 <= count; i += 32) {
            const __m512i big = _mm512_loadu_si512(row + 2 * i);
            const __m512i point = _mm512_max_epi16(_mm512_shuffle_epi8(big, turn), _mm512_set1_epi16(TILE_VOID));
            _mm512_storeu_si512(values + i, point);
        }
    } else if (step == 3) {
        const __m512i every_third = _mm512_setr_epi32(0x00030000, 0x00090006, 0x000F000C, 0x00150012, 0x001B0018,
                                                      0x0021001E, 0x00270024, 0x002D002A, 0, 0, 0, 0, 0, 0, 0, 0);
        // The second load reaches 128 bytes past the group's first point,
        // so it must stay within the row.
        for (; i + 16 <= count && 6 * i + 128 <= 6 * (count - 1) + 2; i += 16) {
            const unsigned char* at = row + 6 * i;
            const __m512i picked = _mm512_permutex2var_epi16(_mm512_loadu_si512(at), every_third,
                                                             _mm512_loadu_si512(at + 64));
            const __m256i point = _mm256_max_epi16(_mm256_shuffle_epi8(_mm512_castsi512_si256(picked),
                                                                       _mm512_castsi512_si256(turn)),
                                                   _mm256_set1_epi16(TILE_VOID));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(values + i), point);
        }
    }
    plain_points(row, step, i, count, values);
}
#endif

}  // namespace

void srtm_row_points(const unsigned char* row, int step, int count, std::int16_t* values, Instructions instructions) {
#if X86_INTRINSICS
    switch (instructions) {
    case Instructions::avx512: return points_avx512(row, step, count, values);
    case Instructions::avx2: return points_avx2(row, step, count, values);
    case Instructions::baseline: break;
    }
#else
    (void)instructions;
#endif
    points_baseline(row, step, count, values);
}

}  // namespace demtile
