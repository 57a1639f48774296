// The version of the tools, set once, as the project's version in CMakeLists.txt.
#pragma once

#ifndef VESK_VERSION
#error "VESK_VERSION is defined by the build, from the project's version in CMakeLists.txt"
#endif

namespace vesk {

inline constexpr char version[] = VESK_VERSION;

}  // namespace vesk
