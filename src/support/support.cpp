#include "support/support.hpp"

#include <cstdarg>
#include <cstdio>
#include <new>
#include <stdexcept>

#include "support/platform.hpp"

namespace vesk {

namespace {

std::string format_list(const char* format, std::va_list arguments) {
    std::va_list measure;
    va_copy(measure, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length <= 0) return {};
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, arguments);
    text.pop_back();
    return text;
}

// An open C stream that is closed when it goes out of scope, unless `close` already did so
// and reported the result.
class OpenFile {
public:
    explicit OpenFile(std::FILE* file) : file_(file) {}
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile() {
        if (file_ != nullptr) std::fclose(file_);
    }
    std::FILE* get() const { return file_; }
    bool close() {
        std::FILE* file = file_;
        file_ = nullptr;
        return std::fclose(file) == 0;
    }

private:
    std::FILE* file_;
};

// Opens an existing regular file for reading. A directory, a FIFO or a device is refused, and
// opening one never blocks.
std::FILE* open_for_reading(const std::string& path) {
    std::FILE* file = platform::open_regular_file(path);
    if (file == nullptr) fail("File open error\n");
    return file;
}

std::uint64_t length_of(OpenFile& file) {
    const auto length = platform::open_file_length(file.get());
    if (!length) fail("File open error\n");
    return *length;
}

Bytes read_from(OpenFile& file, std::uint64_t offset, std::size_t length) {
    if (!platform::seek_to(file.get(), offset)) fail("File seek error\n");
    Bytes block = alloc_zeroed(length);
    if (length > 0 && std::fread(block.data(), 1, length, file.get()) != length) {
        fail("File read error\n");
    }
    if (!file.close()) fail("File close error\n");
    return block;
}

// Blocks this large get their memory in one call before they are filled (see
// platform::prepare_for_writing): page faults cost more than the call from a few pages on.
constexpr std::size_t prepared_block_size = 0x4000;

// A block of `count` bytes: zeros for Bytes, unset for RawBytes.
template <typename Block>
Block make_block(std::size_t count) {
    try {
        Block block;
        block.reserve(count);
        if (count >= prepared_block_size) platform::prepare_for_writing(block.data(), count);
        block.resize(count);
        return block;
    } catch (const std::bad_alloc&) {
        fail("Allocate memory error\n");
    } catch (const std::length_error&) {
        fail("Allocate memory error\n");
    }
}

// Removes a temporary file when it goes out of scope, unless it was renamed into place.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (!path_.empty()) platform::remove_file(path_);
    }
    const std::string& path() const { return path_; }
    void keep() { path_.clear(); }

private:
    std::string path_;
};

// Creates a fresh file in the directory `directory_prefix` (empty, or ending in "/") whose name
// no other file there has. The name is short, so it fits wherever the target's name fits.
std::FILE* create_temporary(const std::string& directory_prefix, std::string& temporary_path) {
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        temporary_path = directory_prefix +
                         format_text(".vesk-%lu-%u.tmp", platform::process_id(), attempt);
        if (std::FILE* file = platform::create_new_file(temporary_path)) return file;
        // Anything but a name that is already taken will fail again: stop at once.
        if (!platform::is_regular_file(temporary_path)) break;
    }
    fail("File create error\n");
}

}  // namespace

std::string format_text(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::string text = format_list(format, arguments);
    va_end(arguments);
    return text;
}

void fail(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::string text = format_list(format, arguments);
    va_end(arguments);
    throw Failure(std::move(text));
}

Bytes alloc_zeroed(std::size_t count) { return make_block<Bytes>(count); }

RawBytes alloc_raw(std::size_t count) { return make_block<RawBytes>(count); }

void resize_block(RawBytes& block, std::size_t count) {
    try {
        block.resize(count);
    } catch (const std::bad_alloc&) {
        fail("Reallocate memory error\n");
    } catch (const std::length_error&) {
        fail("Reallocate memory error\n");
    }
}

void reserve_block(Bytes& block, std::size_t count) {
    try {
        block.reserve(count);
    } catch (const std::bad_alloc&) {
        fail("Reallocate memory error\n");
    } catch (const std::length_error&) {
        fail("Reallocate memory error\n");
    }
}

void reserve_block_to_fill(Bytes& block, std::size_t count) {
    reserve_block(block, count);
    const std::size_t room = block.capacity() - block.size();
    if (room >= prepared_block_size) {
        platform::prepare_for_writing(block.data() + block.size(), room);
    }
}

Bytes read_whole_file(const std::string& path, std::uint64_t most_bytes, const char* too_big) {
    OpenFile file(open_for_reading(path));
    const std::uint64_t length = length_of(file);
    if (length > most_bytes) fail("%s", too_big);
    if (length > SIZE_MAX) fail("Allocate memory error\n");
    return read_from(file, 0, static_cast<std::size_t>(length));
}

void make_path_dirs(std::string& path) {
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '/' && path[i] != '\\') continue;
        path[i] = '/';
        if (i > 0) platform::make_directory(path.substr(0, i));
    }
}

void create_and_write(std::string& path, const std::uint8_t* data, std::size_t length) {
    make_path_dirs(path);
    // What is already at the path is replaced only when it is a file its user may write to:
    // a folder, a FIFO, a device or a write-protected file is left alone. A symbolic link
    // stays a link, and the file it names is the one replaced.
    std::string target = path;
    if (platform::exists(path)) {
        if (!platform::is_regular_file(path) || !platform::is_writable(path)) {
            fail("File create error\n");
        }
        const auto resolved = platform::resolved_path(path);
        if (!resolved) fail("File create error\n");
        target = *resolved;
    }
    const std::size_t name_start = target.rfind('/') + 1;  // 0 when there is no separator
    if (name_start == target.size()) fail("File create error\n");

    std::string temporary_path;
    std::FILE* created = create_temporary(target.substr(0, name_start), temporary_path);
    TemporaryFile temporary(temporary_path);  // declared first: removed after it is closed
    OpenFile file(created);
    if (length > 0 && std::fwrite(data, 1, length, file.get()) != length) {
        fail("File write error\n");
    }
    if (std::fflush(file.get()) != 0) fail("File write error\n");
    if (!file.close()) fail("File close error\n");
    if (!platform::rename_replacing(temporary.path(), target)) fail("File create error\n");
    temporary.keep();
}

}  // namespace vesk
