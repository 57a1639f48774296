#include "support/support.hpp"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <new>
#include <stdexcept>


namespace vesk {

namespace {

std::string format_list(const char* format, std::va_list arguments) {
    // Most texts are short: written once into a buffer on the stack, and only a longer one
    // measured first.
    char buffer[256];
    std::va_list again;
    va_copy(again, arguments);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    if (length <= 0) {
        va_end(again);
        return {};
    }
    if (static_cast<std::size_t>(length) < sizeof buffer) {
        va_end(again);
        return std::string(buffer, static_cast<std::size_t>(length));
    }
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, again);
    va_end(again);
    text.pop_back();
    return text;
}

// Blocks this large get their memory in one call before they are filled (see FillHint): page
// faults cost more than the call from a few pages on.
constexpr std::size_t prepared_block_size = 0x4000;

// Set once by a tool's entry point, before anything else runs; read by every allocation of a
// large block. With the flag below, the core's process-wide state, as both are properties of
// the system the core runs on, which only the edge knows.
std::atomic<FillHint> fill_hint{nullptr};
// Set once the same way; read at each run of escapes.
std::atomic<bool> avx2{false};

void hint_fill(void* start, std::size_t length) {
    if (const FillHint hint = fill_hint.load(std::memory_order_relaxed)) hint(start, length);
}

// A block of `count` bytes: zeros for Bytes, unset for RawBytes.
template <typename Block>
Block make_block(std::size_t count) {
    try {
        Block block;
        block.reserve(count);
        if (count >= prepared_block_size) hint_fill(block.data(), count);
        block.resize(count);
        return block;
    } catch (const std::bad_alloc&) {
        fail(Code::allocate_memory_error);
    } catch (const std::length_error&) {
        fail(Code::allocate_memory_error);
    }
}

}  // namespace

std::string format_text(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::string text = format_list(format, arguments);
    va_end(arguments);
    return text;
}

const std::string& Failure::message() const {
    if (message_.empty()) message_ = diagnostic_text(diagnostic_);
    return message_;
}

const char* Failure::what() const noexcept {
    try {
        return message().c_str();
    } catch (...) {
        return "Allocate memory error\n";  // no memory left to render the words in
    }
}

void fail(Diagnostic diagnostic) { throw Failure(std::move(diagnostic)); }

void fail(Code code) { throw Failure(Diagnostic{code}); }

void set_fill_hint(FillHint hint) { fill_hint.store(hint, std::memory_order_relaxed); }

void set_avx2_available(bool available) { avx2.store(available, std::memory_order_relaxed); }

bool avx2_available() { return avx2.load(std::memory_order_relaxed); }

Bytes alloc_zeroed(std::size_t count) { return make_block<Bytes>(count); }

RawBytes alloc_raw(std::size_t count) { return make_block<RawBytes>(count); }

void resize_block(RawBytes& block, std::size_t count) {
    try {
        block.resize(count);
    } catch (const std::bad_alloc&) {
        fail(Code::reallocate_memory_error);
    } catch (const std::length_error&) {
        fail(Code::reallocate_memory_error);
    }
}

void reserve_block(Bytes& block, std::size_t count) {
    try {
        block.reserve(count);
    } catch (const std::bad_alloc&) {
        fail(Code::reallocate_memory_error);
    } catch (const std::length_error&) {
        fail(Code::reallocate_memory_error);
    }
}

void reserve_block_to_fill(Bytes& block, std::size_t room, std::size_t fill) {
    if (block.capacity() - block.size() < room) reserve_block(block, block.size() + room);
    fill = std::min(fill, block.capacity() - block.size());
    if (fill >= prepared_block_size) {
        hint_fill(block.data() + block.size(), fill);
    }
}

}  // namespace vesk
