// SSE2, where the target has it (every x86-64): VESK_SSE2 is defined, and its intrinsics are
// declared. Code that uses them keeps a plain loop for the targets without.
#pragma once

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define VESK_SSE2 1
#endif
