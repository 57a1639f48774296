// The random numbers of the tests: std::mt19937_64, whose output the standard fixes, so that a
// seed tries the same cases on every platform, and draws taken from it by a plain modulo, as
// the distributions of <random> differ from one library to the next.
#pragma once

#include <random>

namespace vesk::reference {

using Random = std::mt19937_64;

// 0 to `count` - 1; the bias of the modulo is below 2^-50 for the counts the tests use.
inline unsigned below(Random& random, unsigned count) {
    return static_cast<unsigned>(random() % count);
}

inline bool chance(Random& random, unsigned percent) { return below(random, 100) < percent; }

}  // namespace vesk::reference
