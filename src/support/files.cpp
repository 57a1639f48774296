#include "support/files.hpp"

#include "support/platform.hpp"

namespace vesk {

namespace {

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

Bytes read_whole_file(const std::string& path, std::uint64_t most_bytes, const char* too_big) {
    // A directory, a FIFO or a device is refused, and opening one never blocks.
    std::FILE* opened = platform::open_regular_file(path);
    if (opened == nullptr) fail("File open error\n");
    OpenFile file(opened);
    const auto length = platform::open_file_length(file.get());
    if (!length) fail("File open error\n");
    if (*length > most_bytes) fail("%s", too_big);
    if (*length > SIZE_MAX) fail("Allocate memory error\n");
    Bytes block = alloc_zeroed(static_cast<std::size_t>(*length));
    if (!block.empty() && std::fread(block.data(), 1, block.size(), file.get()) != block.size()) {
        fail("File read error\n");
    }
    if (!file.close()) fail("File close error\n");
    return block;
}

std::string output_path(std::string_view typed) {
    std::string path(typed);
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    return path;
}

void make_path_dirs(const std::string& path) {
    for (std::size_t i = 1; i < path.size(); ++i) {
        if (path[i] == '/') platform::make_directory(path.substr(0, i));
    }
}

void create_and_write(std::string_view typed, std::span<const std::uint8_t> data) {
    const std::string path = output_path(typed);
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
    if (!data.empty() && std::fwrite(data.data(), 1, data.size(), file.get()) != data.size()) {
        fail("File write error\n");
    }
    if (std::fflush(file.get()) != 0) fail("File write error\n");
    if (!file.close()) fail("File close error\n");
    if (!platform::rename_replacing(temporary.path(), target)) fail("File create error\n");
    temporary.keep();
}

}  // namespace vesk
