// The few operating-system services the tool needs beyond the C++ standard library, with one
// implementation for POSIX systems and one for Windows. Paths are byte strings, passed to the
// system as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace vesk::platform {

// Whether `path` names a regular file (following symbolic links).
bool is_regular_file(const std::string& path);

// Whether anything exists at `path` (following symbolic links).
bool exists(const std::string& path);

// Whether the calling user may write to the existing file `path`.
bool is_writable(const std::string& path);

// The path of the file that `path` names once every symbolic link in it is followed; empty
// when it cannot be resolved. Only meaningful for a path that exists.
std::optional<std::string> resolved_path(const std::string& path);

// Opens an existing regular file for reading in binary mode; null when it cannot be opened or
// is not a regular file. The test is made on the file opened, and opening never waits for the
// writer of a FIFO.
std::FILE* open_regular_file(const std::string& path);

// Length of an open file, taken from its descriptor; empty when the system cannot tell.
std::optional<std::uint64_t> open_file_length(std::FILE* file);

// Seeks an open file to `offset` from its start; false on failure.
bool seek_to(std::FILE* file, std::uint64_t offset);

// Creates one directory; the result is reported but callers are free to ignore it.
bool make_directory(const std::string& path);

// Creates `path` for writing in binary mode, failing if anything already exists there.
std::FILE* create_new_file(const std::string& path);

// Renames `from` to `to`, replacing a file already at `to`.
bool rename_replacing(const std::string& from, const std::string& to);

// Removes a file, ignoring failure.
void remove_file(const std::string& path);

// Stops the C runtime from translating line ends on `file` (a no-op outside Windows).
void set_binary_mode(std::FILE* file);

// A number that differs between processes running at the same time.
unsigned long process_id();

// Asks the system to give the whole pages within `length` bytes from `start` their memory now,
// in one call, rather than one page fault at a time as they are first written: the tool is
// about to fill them. Only a hint; it may do nothing (it does nothing outside Linux).
void prepare_for_writing(void* start, std::size_t length);

}  // namespace vesk::platform
