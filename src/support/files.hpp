// Whole-file input and output and the console, for the front ends: the library's core works on
// bytes in memory and never touches a file. Each helper opens, works and closes within the one
// call, and fails through `fail` with the tool's diagnostics.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "support/support.hpp"

namespace vesk {

// The whole of an existing regular file, opened once: "File open error\n" when it cannot be
// opened for reading or is not a regular file (a directory, a FIFO, a device); `too_big`
// when it is longer than `most_bytes`, before anything is read; "File read error\n" when it
// has fewer bytes than it had when it was opened.
Bytes read_whole_file(const std::string& path, std::uint64_t most_bytes, const char* too_big);

// An output path as the system is given it: every "\" of `typed` becomes "/".
std::string output_path(std::string_view typed);

// Creates every directory named by a prefix of `path` that ends at a "/", ignoring failures.
void make_path_dirs(const std::string& path);

// Replaces the file at the output path `typed` (see output_path) by `data`, creating the
// directories of the path first. The bytes go to a fresh temporary file beside the target,
// which is renamed over the target only once it is completely written and closed: on any
// failure the temporary file is removed and a file already at the path is left untouched.
// Only a regular file the user may write to is replaced ("File create error\n" for a folder,
// a FIFO, a device or a write-protected file); through a symbolic link, the file it names is.
// Diagnostics: "File create error\n", "File write error\n", "File close error\n".
void create_and_write(std::string_view typed, std::span<const std::uint8_t> data);

// Writes to an open C stream, standard output for the tools.
class FileOutput final : public Output {
public:
    explicit FileOutput(std::FILE* file) : file_(file) {}
    void write(std::string_view text) override { std::fwrite(text.data(), 1, text.size(), file_); }
    void flush() override { std::fflush(file_); }

private:
    std::FILE* file_;
};

}  // namespace vesk
