// What placelist's fast paths are built on: x86-64's vector intrinsics,
// and the targets of its wider builds. PLACELIST_X86_BUILD says whether
// the build has them at all.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include "x86_intrinsics.h"

#if X86_INTRINSICS
#define PLACELIST_X86_BUILD 1
// The wider builds of the block scans: AVX2 with BMI1, BMI2 and LZCNT
// (x86-64-v3), and AVX-512 F and BW on top.
#define PLACELIST_AVX2 "avx2,bmi,bmi2,lzcnt,popcnt"
#define PLACELIST_AVX512 PLACELIST_AVX2 ",avx512f,avx512bw"
#else
#define PLACELIST_X86_BUILD 0
#endif
