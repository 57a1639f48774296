// Invariants the code relies on, checked where they are used.
//
//   VESK_ASSERT(condition, "why it holds");
//   VESK_UNREACHABLE("why this branch cannot run");
//
// Both are checked in Debug builds and in builds with VESK_CHECKED defined (the fuzzers', and
// the checked stage of CI); a failure prints the condition, the reason and the place on the
// standard error stream and aborts. In other builds they cost nothing: the condition is not
// evaluated, and an unreachable branch is left to the compiler.
#pragma once

#include <cstdio>
#include <cstdlib>

#if !defined(NDEBUG) || defined(VESK_CHECKED)
#define VESK_ASSERTS_ON 1
#else
#define VESK_ASSERTS_ON 0
#endif

namespace vesk {

// Whether VESK_ASSERT is checked in this build, for a check that needs a loop of its own.
inline constexpr bool asserts_on = VESK_ASSERTS_ON != 0;

[[noreturn]] inline void assertion_failed(const char* condition, const char* why,
                                          const char* file, int line) {
    std::fprintf(stderr, "%s:%d: assertion failed: %s (%s)\n", file, line, condition, why);
    std::fflush(stderr);
    std::abort();
}

}  // namespace vesk

#if VESK_ASSERTS_ON
#define VESK_ASSERT(condition, why) \
    ((condition) ? static_cast<void>(0) : ::vesk::assertion_failed(#condition, why, __FILE__, __LINE__))
#define VESK_UNREACHABLE(why) ::vesk::assertion_failed("unreachable", why, __FILE__, __LINE__)
#else
// sizeof keeps the names in the condition used, so that a build without checks warns of nothing.
#define VESK_ASSERT(condition, why) static_cast<void>(sizeof((condition) ? 1 : 0))
#if defined(__GNUC__) || defined(__clang__)
#define VESK_UNREACHABLE(why) __builtin_unreachable()
#else
#define VESK_UNREACHABLE(why) std::abort()
#endif
#endif
