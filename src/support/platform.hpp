// The few operating-system services the tool needs beyond the C++ standard library, with one
// implementation for POSIX systems and one for Windows. Paths are byte strings. POSIX systems
// are given them as they are. On Windows they are UTF-8, turned into the wide strings of the
// system's wide API; a path that is not valid UTF-8 is read in the ANSI code page instead, as
// the include lines of a script saved by an older editor are. A path that would be longer than
// MAX_PATH once made absolute goes to the system as an absolute path marked \\?\, which
// lifts that limit.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#endif

#include "support/diagnostic.hpp"

namespace vesk::platform {

// Whether `path` names a regular file (following symbolic links).
bool is_regular_file(const std::string& path);

// Whether the calling user may write to the existing file `path`.
bool is_writable(const std::string& path);

// Which file a file is: the device and the file's number on it (on Windows, the volume serial
// number and the file index). Every name of one file has the same identity, whether it is
// reached through a symbolic link, "./", "a/../" or another hard link.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of an open file, from its descriptor; empty when the system cannot tell.
std::optional<FileIdentity> open_file_identity(std::FILE* file);

// The identity of the file or folder at `path`, following symbolic links; empty when there is
// nothing there or it cannot be reached.
std::optional<FileIdentity> path_identity(const std::string& path);

// What is at a path, following symbolic links.
enum class PathKind {
    missing,       // nothing: the path, or a folder on it, does not exist
    regular_file,  // a regular file
    other,         // a folder, a FIFO, a device, a socket
    unreachable,   // it cannot be told: a loop of links, a name too long, a file used as a
                   // folder, a folder that may not be searched
};
PathKind path_kind(const std::string& path);

// The path that a file written at `path` ends up at: while the last name of the path is a
// symbolic link, the path it holds (taken from the link's own folder when it is relative).
// Empty for a loop (more than 40 links in a row) or a link that cannot be read. Links among
// the folders of the path are left to the system. On Windows `path` itself: a link there is
// replaced like a file.
std::optional<std::string> follow_links(const std::string& path);

// Whether names that differ only in the case of ASCII letters name one file (Windows).
#ifdef _WIN32
inline constexpr bool names_ignore_case = true;
#else
inline constexpr bool names_ignore_case = false;
#endif

// Opens an existing regular file for reading in binary mode; null when it cannot be opened or
// is not a regular file, with `why` set to the reason where the system tells it. The test is
// made on the file opened, and opening never waits for the writer of a FIFO.
std::FILE* open_regular_file(const std::string& path, OpenFailure& why);

// Length of an open file, taken from its descriptor; empty when the system cannot tell.
std::optional<std::uint64_t> open_file_length(std::FILE* file);

// Creates one directory; false when it was not created (it may have been there already).
bool make_directory(const std::string& path);

// Creates `path` for writing in binary mode, failing if anything already exists there. A file
// made `owner_only` can be opened by its owner alone (on POSIX systems) until its permissions
// are changed; otherwise the usual permissions of a new file apply.
std::FILE* create_new_file(const std::string& path, bool owner_only);

// Gives the open file `to` the permission bits of the file at `from`, and its owner and group
// as far as the system lets the calling user give them away. Whatever the system refuses is
// left as `to` has it. Does nothing on Windows.
void copy_permissions(const std::string& from, std::FILE* to);

// Makes the system write the bytes of the open file `file`, which has been flushed, to the
// disk before it returns (fdatasync; FlushFileBuffers on Windows). False when it fails.
bool sync_file(std::FILE* file);

// What rename_to or exchange_files did.
enum class Renamed {
    done,
    target_exists,  // without `replace`: something is at the target, which is left as it was
    unsupported,    // exchange_files only: the file system has no such step; nothing changed
    failed,
};

// Renames the file `from` to `to`. With `replace`, a file at `to` is replaced. Without it,
// nothing at `to` is: the system refuses in the same step where it can (renameat2 with
// RENAME_NOREPLACE, or else a hard link to `to` and the removal of `from`, on Linux;
// MoveFileEx without MOVEFILE_REPLACE_EXISTING on Windows). On a file system that has
// neither (FAT and exFAT under an older Linux), `to` is looked at just before a plain rename,
// and a file made there in that instant by another program would be replaced.
Renamed rename_to(const std::string& from, const std::string& to, bool replace);

// Swaps the files at `first` and `second`, both of which exist, in one step: renameat2 with
// RENAME_EXCHANGE on Linux, where file systems such as ext4, XFS, Btrfs and tmpfs have it.
// Replacing a file so keeps the old one under the other name, for as long as it is needed.
// `unsupported` on other systems (exchanges_files is false there) and file systems.
Renamed exchange_files(const std::string& first, const std::string& second);
#ifdef __linux__
inline constexpr bool exchanges_files = true;
#else
inline constexpr bool exchanges_files = false;
#endif

// Gives the existing file `path` the second name `link` (a hard link); false when the system
// does not, for one because the file system has no hard links (FAT, exFAT).
bool add_hard_link(const std::string& path, const std::string& link);

// Removes the file `path`; false when it could not.
bool remove_file(const std::string& path);

// The names of the entries of the folder `folder` (empty for the current folder, or ending in
// "/"), "." and ".." left out; none when it cannot be read.
std::vector<std::string> folder_names(const std::string& folder);

// Whether a process whose number (process_id) is `id` is running on this machine now; true
// when the system does not say that there is none.
bool process_is_running(unsigned long id);

// Stops the C runtime from translating line ends on `file` (a no-op outside Windows).
void set_binary_mode(std::FILE* file);

// Lets a write beyond the file-size limit (ulimit -f) fail like a write to a full disk rather
// than end the process with SIGXFSZ, so that the tool reports it and cleans up. For the start
// of `main`; a no-op on Windows.
void ignore_file_size_signal();

// A number that differs between processes running at the same time: the process's own.
unsigned long process_id();

// The characters of the command line that `main` is given: wide ones on Windows (the tools'
// entry point there is `wmain`), so that every name can be typed.
#ifdef _WIN32
using CommandLineChar = wchar_t;
#else
using CommandLineChar = char;
#endif

// The arguments after the program's name, as byte strings: UTF-8 on Windows.
std::vector<std::string> program_arguments(int argc, CommandLineChar** argv);

// Whether the open C stream `file` writes to a console window (Windows; never elsewhere).
bool is_console(std::FILE* file);

// Writes `text` to the console window of `file` (is_console), as UTF-8, or in the ANSI code
// page when it is not valid UTF-8, like a path.
void write_to_console(std::FILE* file, std::string_view text);

// Asks the system to give the whole pages within `length` bytes from `start` their memory now,
// in one call, rather than one page fault at a time as they are first written: the tool is
// about to fill them. Only a hint; it may do nothing (it does nothing outside Linux).
void prepare_for_writing(void* start, std::size_t length);

// Whether the processor runs AVX2 instructions and the system keeps their registers, as the C
// library or the system found at startup (no instruction of the processor is asked again).
bool processor_runs_avx2();

// --- What an interrupted run must remove ---

// The room for a path in the record below, its final zero included: the longest path the
// system accepts (PATH_MAX on Linux; far beyond MAX_PATH on Windows).
inline constexpr std::size_t leftover_path_room = 4096;

// One output being written: its temporary file, when `has_temporary`; the second name of the
// file it replaces, kept aside until every output is in place, when `has_aside`; and the
// folders made for it, the first `folders_made` prefixes of `folders` that end at
// `folder_ends`, in the order they were made. The paths are kept in fixed buffers, as a
// signal handler can neither allocate nor read a std::string; a flag or count covers only
// what is written in full.
struct LeftoverOutput {
    char temporary[leftover_path_room];
    volatile std::sig_atomic_t has_temporary;
    char aside[leftover_path_room];
    volatile std::sig_atomic_t has_aside;
    char folders[leftover_path_room];
    std::uint16_t folder_ends[leftover_path_room / 2];
    volatile std::sig_atomic_t folders_made;
};

// Everything a run has made on disk that is not in place yet, one record for each output it
// may write. Changed only inside an InterruptsHeld, so that an interrupt never sees it half
// changed.
struct Leftovers {
    explicit Leftovers(std::size_t outputs)
        : records(std::make_unique<LeftoverOutput[]>(outputs)), count(outputs) {}
    std::unique_ptr<LeftoverOutput[]> records;
    std::size_t count;
};

// Removes every temporary file and every second name kept aside of `leftovers`, then every
// folder it lists that is empty, the last made first, and marks them gone. Async-signal-safe:
// the interrupt handler calls it.
void remove_leftovers(Leftovers& leftovers);

// While it lives, SIGINT, SIGTERM and SIGHUP (on Windows Ctrl+C, Ctrl+Break and the closing
// of the console) remove the leftovers of the run (remove_leftovers) and then end the process
// as the signal would have without a handler: killed by the same signal, or on Windows with
// the exit status of Ctrl+C. A signal that was ignored when it was made stays ignored. One at
// a time; only SIGKILL (or a power cut) can still end a run without the cleanup.
class InterruptCleanup {
public:
    explicit InterruptCleanup(Leftovers& leftovers);
    ~InterruptCleanup();
    InterruptCleanup(const InterruptCleanup&) = delete;
    InterruptCleanup& operator=(const InterruptCleanup&) = delete;

private:
#ifndef _WIN32
    struct sigaction previous_[3];
#endif
};

// Holds interrupts back while it lives: one that comes meanwhile takes effect at its end. A
// change on disk and the matching change of the Leftovers are made inside one, so that they
// happen as one. Not nested on Windows; on POSIX systems one inside another holds nothing
// more, and the interrupts wait for the outer one.
class InterruptsHeld {
public:
    InterruptsHeld();
    ~InterruptsHeld();
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;

private:
#ifndef _WIN32
    sigset_t previous_;
#endif
};

}  // namespace vesk::platform
