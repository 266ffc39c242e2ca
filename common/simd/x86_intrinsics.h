// x86-64 vector intrinsics for both programs' fast paths, and the target
// attributes of their wider builds. X86_INTRINSICS says whether this build
// has them at all.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__)
// g++ 12 warns about the undefined vectors that its AVX-512 functions
// start from on purpose.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#define X86_INTRINSICS 1
#else
#define X86_INTRINSICS 0
#endif

// The target attributes of the wider builds. AVX2 means AVX2 with BMI1,
// BMI2, LZCNT, POPCNT and FMA (x86-64-v3). AVX-512 adds F, BW, CD, DQ and
// VL (x86-64-v4). instruction_choice.h checks the processor for each.
#define COMMON_AVX2 "avx2,bmi,bmi2,lzcnt,popcnt,fma"
#define COMMON_AVX512 COMMON_AVX2 ",avx512f,avx512bw,avx512cd,avx512dq,avx512vl"
