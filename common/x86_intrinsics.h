// x86-64's vector intrinsics, for the fast paths of both programs.
// X86_INTRINSICS says whether the build has them at all; each program
// names the targets of its own wider builds.
#pragma once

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
#define X86_INTRINSICS 1
#else
#define X86_INTRINSICS 0
#endif
