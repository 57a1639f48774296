// Services every stage relies on: the one failure path, zero-filled blocks, and whole-file
// input and output. None of them returns an error: each succeeds or throws `Failure`.
#pragma once

#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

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

// Bytes whose new elements are left unset: for a large buffer each byte of which is written
// before it is read, so that making or growing it costs no pass that clears it.
using RawBytes = std::vector<std::uint8_t, DefaultInitAllocator<std::uint8_t>>;

// The one exception of the tool. `what()` is the exact diagnostic, final line feed included;
// the program's entry point prints it on standard output and exits with status 1.
class Failure : public std::exception {
public:
    explicit Failure(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const noexcept { return message_; }

private:
    std::string message_;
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

// Writes to an open C stream, standard output for the tools.
class FileOutput final : public Output {
public:
    explicit FileOutput(std::FILE* file) : file_(file) {}
    void write(std::string_view text) override { std::fwrite(text.data(), 1, text.size(), file_); }
    void flush() override { std::fflush(file_); }

private:
    std::FILE* file_;
};

#if defined(__GNUC__) || defined(__clang__)
#define VESK_PRINTF_LIKE(f, a) __attribute__((format(printf, f, a)))
#else
#define VESK_PRINTF_LIKE(f, a)
#endif

// printf-style formatting into a string.
std::string format_text(const char* format, ...) VESK_PRINTF_LIKE(1, 2);

// Throws `Failure` with the formatted diagnostic. Never returns.
[[noreturn]] void fail(const char* format, ...) VESK_PRINTF_LIKE(1, 2);

// A zero-filled block of `count` bytes; "Allocate memory error\n" when refused.
Bytes alloc_zeroed(std::size_t count);

// A block of `count` unset bytes; "Allocate memory error\n" when refused.
RawBytes alloc_raw(std::size_t count);
// Resizes `block` to `count` bytes, keeping its contents and leaving new ones unset;
// "Reallocate memory error\n" when refused.
void resize_block(RawBytes& block, std::size_t count);

// Makes room for `count` bytes in `block` without changing its contents; "Reallocate memory
// error\n" when refused.
void reserve_block(Bytes& block, std::size_t count);
// The same for room that is about to be filled, most of it: a large room gets its memory at
// once rather than a page fault at a time.
void reserve_block_to_fill(Bytes& block, std::size_t count);

// --- Whole-file access. Each helper opens, works and closes within the one call. ---

// The whole of an existing regular file, opened once: "File open error\n" when it cannot be
// opened for reading or is not a regular file (a directory, a FIFO, a device); `too_big`
// when it is longer than `most_bytes`, before anything is read; "File read error\n" when it
// has fewer bytes than it had when it was opened.
Bytes read_whole_file(const std::string& path, std::uint64_t most_bytes, const char* too_big);

// Creates every directory named by a prefix of `path` that ends at a "/" or "\", ignoring
// failures, and rewrites every "\" of `path` to "/" in place.
void make_path_dirs(std::string& path);

// Replaces the file at `path` by `data`, creating the directories of the path first (see
// `make_path_dirs`, which rewrites `path`). The bytes go to a fresh temporary file beside the
// target, which is renamed over the target only once it is completely written and closed: on
// any failure the temporary file is removed and a file already at `path` is left untouched.
// Only a regular file the user may write to is replaced ("File create error\n" for a folder,
// a FIFO, a device or a write-protected file); through a symbolic link, the file it names is.
// Diagnostics: "File create error\n", "File write error\n", "File close error\n".
void create_and_write(std::string& path, const std::uint8_t* data, std::size_t length);

}  // namespace vesk
