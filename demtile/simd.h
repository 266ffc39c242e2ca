// The processor's vector instructions, where the build is for x86-64.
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
#define DEMTILE_X86_BUILD 1
#else
#define DEMTILE_X86_BUILD 0
#endif
