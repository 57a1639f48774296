// Services every stage relies on: the one failure path, the sink that progress lines and
// diagnostics go to, and blocks of memory. None of them touches a file; reading and writing
// files is in files.hpp, for the front ends. None returns an error: each succeeds or throws
// `Failure`.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/diagnostic.hpp"

namespace vesk {

using Bytes = std::vector<std::uint8_t>;

// An allocator whose containers leave new elements unset (default-initialised) unless they are
// given a value.
template <typename T>
class DefaultInitAllocator : public std::allocator<T> {
public:
    DefaultInitAllocator() noexcept = default;
    template <typename U>
    DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}

    template <typename U>
    void construct(U* at) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(at)) U;
    }
    template <typename U, typename... Arguments>
    void construct(U* at, Arguments&&... arguments) {
        ::new (static_cast<void*>(at)) U(std::forward<Arguments>(arguments)...);
    }
};

// A new `T` whose members are left unset (default-initialised), for a large record each part of
// which is written before it is read: std::make_unique_for_overwrite, where the standard
// library has it. The libc++ of some WebAssembly toolchains does not, and gets a `T` filled
// with zeros, which costs a pass over it and nothing else.
template <typename T>
std::unique_ptr<T> make_unset() {
#if defined(__cpp_lib_smart_ptr_for_overwrite)
    return std::make_unique_for_overwrite<T>();
#else
    return std::make_unique<T>();
#endif
}

// Bytes whose new elements are left unset: for a large buffer each byte of which is written
// before it is read, so that making or growing it costs no pass that clears it.
using RawBytes = std::vector<std::uint8_t, DefaultInitAllocator<std::uint8_t>>;

// The one exception of the tools: a refusal, as data. `message()` is its traditional text
// (diagnostic_text), final line feed included, which the coder and the decoder print on
// standard output before they exit with status 1. It is rendered when it is first asked for:
// a caller that takes the refusal as data (vesk-check goes on past each parse error) never
// pays for its words.
class Failure : public std::exception {
public:
    explicit Failure(Diagnostic diagnostic) : diagnostic_(std::move(diagnostic)) {}
    const char* what() const noexcept override;
    const std::string& message() const;
    const Diagnostic& diagnostic() const noexcept { return diagnostic_; }

private:
    Diagnostic diagnostic_;
    mutable std::string message_;  // empty until asked for
};

// Where a run prints its banner, progress lines, diagnostics and completion message, in that
// order. Plain text only: the tools print on standard output, and tests and other front ends
// collect the text. (Not an iostream: the standard streams' locale alone would cost a tool
// more time to start than it spends coding a script.)
class Output {
public:
    virtual void write(std::string_view text) = 0;
    virtual void flush() {}

protected:
    ~Output() = default;
};

inline Output& operator<<(Output& out, std::string_view text) {
    out.write(text);
    return out;
}

// Everything written, kept as one string.
class StringOutput final : public Output {
public:
    void write(std::string_view text) override { text_.append(text); }
    const std::string& str() const { return text_; }

private:
    std::string text_;
};

#if defined(__GNUC__) || defined(__clang__)
#define VESK_PRINTF_LIKE(f, a) __attribute__((format(printf, f, a)))
#else
#define VESK_PRINTF_LIKE(f, a)
#endif

// printf-style formatting into a string.
std::string format_text(const char* format, ...) VESK_PRINTF_LIKE(1, 2);

// Throws `Failure` with `diagnostic`. Never returns.
[[noreturn]] void fail(Diagnostic diagnostic);
// The same, for a diagnostic that is its code alone.
[[noreturn]] void fail(Code code);

// How the system is asked to give a large block its memory at once, before the block is filled
// (on Linux, platform::prepare_for_writing), rather than a page fault at a time. Only a hint,
// which a tool's entry point gives before anything else runs; without one, nothing is asked.
using FillHint = void (*)(void* start, std::size_t length);
void set_fill_hint(FillHint hint);

// Whether the processor runs AVX2 code, which the core then takes where it pays (runs of
// escapes): like the fill hint, a property of the system that the edge tells (from
// platform::processor_runs_avx2) before anything else runs; without it, the core keeps to what
// every processor of its target runs.
void set_avx2_available(bool available);
bool avx2_available();

// A zero-filled block of `count` bytes; allocate_memory_error when refused.
Bytes alloc_zeroed(std::size_t count);

// A block of `count` unset bytes; "Allocate memory error\n" when refused.
RawBytes alloc_raw(std::size_t count);
// Resizes `block` to `count` bytes, keeping its contents and leaving new ones unset;
// "Reallocate memory error\n" when refused.
void resize_block(RawBytes& block, std::size_t count);

// Makes room for `count` bytes in `block` without changing its contents; "Reallocate memory
// error\n" when refused.
void reserve_block(Bytes& block, std::size_t count);
// Makes room for `room` more bytes after the contents of `block`, of which the first `fill`
// are about to be written: a large stretch to fill gets its memory at once rather than a page
// fault at a time, and the rest costs nothing until it is written.
void reserve_block_to_fill(Bytes& block, std::size_t room, std::size_t fill);

}  // namespace vesk
