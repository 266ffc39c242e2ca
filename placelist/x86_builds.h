// What placelist's fast paths are built on: x86-64's vector intrinsics,
// and the targets of its wider builds. PLACELIST_X86_BUILD says whether
// the build has them at all.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
// g++ 12 warns of the deliberately undefined vectors that its AVX-512
// functions start from.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#define PLACELIST_X86_BUILD 1
// The wider builds of the block scans: AVX2 with BMI1, BMI2 and LZCNT
// (x86-64-v3), and AVX-512 F and BW on top.
#define PLACELIST_AVX2 "avx2,bmi,bmi2,lzcnt,popcnt"
#define PLACELIST_AVX512 PLACELIST_AVX2 ",avx512f,avx512bw"
#else
#define PLACELIST_X86_BUILD 0
#endif
