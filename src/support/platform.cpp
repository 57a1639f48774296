#include "support/platform.hpp"

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "support/assert.hpp"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <limits>
// What the C library found of the processor at startup (glibc 2.33 and later, on x86).
#if defined(__GLIBC__) && (defined(__x86_64__) || defined(__i386__)) && \
    __has_include(<sys/platform/x86.h>)
// The header is C, and names its results _Bool, which g++ takes in C++ and clang does not.
#if defined(__clang__) && !defined(_Bool)
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
#else
#include <sys/platform/x86.h>
#endif
#define VESK_GLIBC_X86_FEATURES 1
#else
#define VESK_GLIBC_X86_FEATURES 0
#endif
#endif

namespace vesk::platform {

namespace {

// The record of what to remove when the run is interrupted. The one piece of global state of
// the tool, as signal handling requires it: a signal handler (or Windows' console control
// handler) is given nothing but the signal, so the record must be where it can find it. Set
// while an InterruptCleanup lives.
std::atomic<Leftovers*> interrupted_run_leftovers{nullptr};
static_assert(std::atomic<Leftovers*>::is_always_lock_free, "read in a signal handler");

}  // namespace

#ifdef _WIN32

namespace {

// `text` in the wide characters of the system: read as UTF-8 when it is valid UTF-8, and
// otherwise in the ANSI code page, which is how older programs on Windows wrote names.
std::wstring wide_text(std::string_view text) {
    if (text.empty()) return {};
    const auto size = static_cast<int>(text.size());  // a path or a line of progress
    UINT page = CP_UTF8;
    DWORD flags = MB_ERR_INVALID_CHARS;
    int length = MultiByteToWideChar(page, flags, text.data(), size, nullptr, 0);
    if (length == 0) {
        page = CP_ACP;
        flags = 0;
        length = MultiByteToWideChar(page, flags, text.data(), size, nullptr, 0);
    }
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(page, flags, text.data(), size, wide.data(), length);
    return wide;
}

std::string utf8_text(std::wstring_view wide) {
    if (wide.empty()) return {};
    const auto size = static_cast<int>(wide.size());
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), length, nullptr, nullptr);
    return text;
}

// The longest absolute path the system takes as it is: MAX_PATH less the 12 characters that
// CreateDirectory keeps for the name of a file in the folder.
constexpr std::size_t longest_plain_path = MAX_PATH - 12;

// `path` for the wide API. Given as it is while it is short enough once made absolute, so
// that the system reads it as it always has; past that, absolute and marked \\?\, which takes
// paths of up to 32,767 characters (made absolute first, as the mark turns off the reading of
// "/", "." and "..").
std::wstring wide_path(const std::string& path) {
    std::wstring wide = wide_text(path);
    if (wide.rfind(L"\\\\?\\", 0) == 0) return wide;
    const DWORD room = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (room == 0 || room - 1 <= longest_plain_path) return wide;
    std::wstring full(room, L'\0');
    const DWORD length = GetFullPathNameW(wide.c_str(), room, full.data(), nullptr);
    if (length == 0 || length >= room) return wide;
    full.resize(length);
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);  // \\server\share
    return L"\\\\?\\" + full;
}

std::optional<FileIdentity> handle_identity(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info;
    if (handle == INVALID_HANDLE_VALUE || GetFileInformationByHandle(handle, &info) == 0) {
        return std::nullopt;
    }
    return FileIdentity{info.dwVolumeSerialNumber,
                        static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
}

// Opens the file or folder at `path` to ask about it: no access is asked for, so that no
// other program's use of the file stands in the way, and FILE_FLAG_BACKUP_SEMANTICS lets a
// folder be opened too.
HANDLE open_to_ask(const std::string& path) {
    return CreateFileW(wide_path(path).c_str(), 0,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Whether an open handle is a file on a disk: not a folder, a console, a pipe or a device.
bool is_disk_file(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info;
    return GetFileType(handle) == FILE_TYPE_DISK &&
           GetFileInformationByHandle(handle, &info) != 0 &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// A C stream on the open handle, which it then owns; null, with the handle closed, when the C
// runtime refuses it.
std::FILE* stream_on(HANDLE handle, int flags, const char* mode) {
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, mode);
    if (file == nullptr) _close(fd);
    return file;
}

HANDLE handle_of(std::FILE* file) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
}

void remove_file_now(const char* path) { DeleteFileW(wide_path(path).c_str()); }
void remove_folder_now(const char* path) { RemoveDirectoryW(wide_path(path).c_str()); }

// Taken by InterruptsHeld, and by the console control handler, which runs on a thread of its
// own, for good: the process ends while the handler holds it. Global for the same reason as
// the record it guards.
SRWLOCK interrupts_lock = SRWLOCK_INIT;

BOOL WINAPI on_console_event(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
        return FALSE;
    }
    AcquireSRWLockExclusive(&interrupts_lock);
    // On a thread of its own, the handler may allocate (for the wide paths): the main thread
    // goes on meanwhile, and never waits for the lock while it holds the heap's.
    if (Leftovers* leftovers = interrupted_run_leftovers.load()) remove_leftovers(*leftovers);
    // Not ExitProcess: the C runtime's exit would take locks that the main thread may hold.
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}

}  // namespace

bool is_regular_file(const std::string& path) {
    return path_kind(path) == PathKind::regular_file;
}

bool is_writable(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(wide_path(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) == 0;
}

std::optional<FileIdentity> open_file_identity(std::FILE* file) {
    return handle_identity(handle_of(file));
}

std::optional<FileIdentity> path_identity(const std::string& path) {
    const HANDLE handle = open_to_ask(path);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    const auto identity = handle_identity(handle);
    CloseHandle(handle);
    return identity;
}

PathKind path_kind(const std::string& path) {
    const HANDLE handle = open_to_ask(path);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                   ? PathKind::missing
                   : PathKind::unreachable;
    }
    const PathKind kind = is_disk_file(handle) ? PathKind::regular_file : PathKind::other;
    CloseHandle(handle);
    return kind;
}

std::optional<std::string> follow_links(const std::string& path) { return path; }

std::FILE* open_regular_file(const std::string& path, OpenFailure& why) {
    // Shared for reading and writing, as the C runtime's fopen shares a file.
    const HANDLE handle = CreateFileW(wide_path(path).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // A folder cannot be opened as a file: the system says that access is denied.
        const DWORD attributes = GetFileAttributesW(wide_path(path).c_str());
        why = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                  ? OpenFailure::no_such_file
              : attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)
                  ? OpenFailure::is_folder
              : error == ERROR_ACCESS_DENIED ? OpenFailure::permission_denied
                                             : OpenFailure::unknown;
        return nullptr;
    }
    if (!is_disk_file(handle)) {
        CloseHandle(handle);
        why = OpenFailure::not_regular_file;
        return nullptr;
    }
    return stream_on(handle, _O_RDONLY | _O_BINARY, "rb");
}

std::optional<std::uint64_t> open_file_length(std::FILE* file) {
    const __int64 length = _filelengthi64(_fileno(file));
    if (length < 0) return std::nullopt;
    return static_cast<std::uint64_t>(length);
}

bool make_directory(const std::string& path) {
    return CreateDirectoryW(wide_path(path).c_str(), nullptr) != 0;
}

std::FILE* create_new_file(const std::string& path, bool) {
    // Shared for deletion, so that the console control handler can remove the file while the
    // main thread still has it open.
    const HANDLE handle = CreateFileW(wide_path(path).c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    return stream_on(handle, _O_BINARY, "wb");
}

void copy_permissions(const std::string&, std::FILE*) {}

bool sync_file(std::FILE* file) {
    return std::fflush(file) == 0 && FlushFileBuffers(handle_of(file)) != 0;
}

Renamed rename_to(const std::string& from, const std::string& to, bool replace) {
    if (MoveFileExW(wide_path(from).c_str(), wide_path(to).c_str(),
                    replace ? MOVEFILE_REPLACE_EXISTING : 0) != 0) {
        return Renamed::done;
    }
    const DWORD error = GetLastError();
    return !replace && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
               ? Renamed::target_exists
               : Renamed::failed;
}

Renamed exchange_files(const std::string&, const std::string&) { return Renamed::unsupported; }

bool add_hard_link(const std::string& path, const std::string& link) {
    return CreateHardLinkW(wide_path(link).c_str(), wide_path(path).c_str(), nullptr) != 0;
}

bool remove_file(const std::string& path) { return DeleteFileW(wide_path(path).c_str()) != 0; }

std::vector<std::string> folder_names(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileExW(wide_path(folder + "*").c_str(), FindExInfoBasic,
                                           &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring_view name(found.cFileName);
        if (name != L"." && name != L"..") names.push_back(utf8_text(name));
    } while (FindNextFileW(search, &found) != 0);
    FindClose(search);
    return names;
}

bool process_is_running(unsigned long id) {
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);  // unsigned long is a DWORD
    // Refused as a number no process has, or for want of access to one that runs.
    if (process == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

void set_binary_mode(std::FILE* file) { _setmode(_fileno(file), _O_BINARY); }

void ignore_file_size_signal() {}

unsigned long process_id() { return static_cast<unsigned long>(GetCurrentProcessId()); }

std::vector<std::string> program_arguments(int argc, CommandLineChar** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.push_back(utf8_text(argv[i]));
    return arguments;
}

bool is_console(std::FILE* file) {
    DWORD mode = 0;
    return GetConsoleMode(handle_of(file), &mode) != 0;
}

void write_to_console(std::FILE* file, std::string_view text) {
    const std::wstring wide = wide_text(text);
    DWORD written = 0;
    WriteConsoleW(handle_of(file), wide.data(), static_cast<DWORD>(wide.size()), &written,
                  nullptr);
}

void prepare_for_writing(void*, std::size_t) {}

bool processor_runs_avx2() {
#if defined(__x86_64__) || defined(_M_X64)
    return IsProcessorFeaturePresent(PF_AVX2_INSTRUCTIONS_AVAILABLE) != 0;
#else
    return false;
#endif
}

InterruptCleanup::InterruptCleanup(Leftovers& leftovers) {
    {
        InterruptsHeld held;
        VESK_ASSERT(interrupted_run_leftovers.load() == nullptr, "one cleanup at a time");
        interrupted_run_leftovers.store(&leftovers);
    }
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

InterruptCleanup::~InterruptCleanup() {
    SetConsoleCtrlHandler(on_console_event, FALSE);
    InterruptsHeld held;
    interrupted_run_leftovers.store(nullptr);
}

InterruptsHeld::InterruptsHeld() { AcquireSRWLockExclusive(&interrupts_lock); }

InterruptsHeld::~InterruptsHeld() { ReleaseSRWLockExclusive(&interrupts_lock); }

#else

namespace {

// Why a file could not be opened, from the system's error number.
OpenFailure open_failure_of(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR: return OpenFailure::no_such_file;
    case EACCES:
    case EPERM: return OpenFailure::permission_denied;
    case EISDIR: return OpenFailure::is_folder;
    default: return OpenFailure::unknown;
    }
}

constexpr int interrupt_signals[] = {SIGINT, SIGTERM, SIGHUP};

void remove_file_now(const char* path) { ::unlink(path); }
void remove_folder_now(const char* path) { ::rmdir(path); }

sigset_t interrupt_set() {
    sigset_t set;
    ::sigemptyset(&set);
    for (const int number : interrupt_signals) ::sigaddset(&set, number);
    return set;
}

// Only async-signal-safe calls from here on.
void on_interrupt(int number) {
    if (Leftovers* leftovers = interrupted_run_leftovers.load()) remove_leftovers(*leftovers);
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigemptyset(&fallback.sa_mask);
    ::sigaction(number, &fallback, nullptr);
    // The signal stays blocked until the handler returns; then it ends the process.
    ::raise(number);
}

}  // namespace

bool is_regular_file(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool is_writable(const std::string& path) { return ::access(path.c_str(), W_OK) == 0; }

std::optional<FileIdentity> open_file_identity(std::FILE* file) {
    struct stat info;
    if (::fstat(::fileno(file), &info) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino)};
}

std::optional<FileIdentity> path_identity(const std::string& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino)};
}

PathKind path_kind(const std::string& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) == 0) {
        return S_ISREG(info.st_mode) ? PathKind::regular_file : PathKind::other;
    }
    return errno == ENOENT ? PathKind::missing : PathKind::unreachable;
}

std::optional<std::string> follow_links(const std::string& path) {
    constexpr int most_links = 40;  // as Linux allows in one path
    std::string at = path;
    for (int hop = 0; hop <= most_links; ++hop) {
        struct stat info;
        if (::lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return at;
        // Some file systems give a link no length; a longer text could not be a usable path.
        std::string link(info.st_size > 0 ? static_cast<std::size_t>(info.st_size) + 1
                                           : leftover_path_room,
                         '\0');
        const ssize_t length = ::readlink(at.c_str(), link.data(), link.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= link.size()) return std::nullopt;
        link.resize(static_cast<std::size_t>(length));
        at = link[0] == '/' ? link : at.substr(0, at.rfind('/') + 1) + link;
    }
    return std::nullopt;
}

std::FILE* open_regular_file(const std::string& path, OpenFailure& why) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = open_failure_of(errno);
        return nullptr;
    }
    struct stat info;
    std::FILE* file = nullptr;
    if (::fstat(fd, &info) != 0) {
        why = OpenFailure::unknown;
    } else if (!S_ISREG(info.st_mode)) {
        why = S_ISDIR(info.st_mode) ? OpenFailure::is_folder : OpenFailure::not_regular_file;
    } else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0) {
        file = ::fdopen(fd, "rb");
    }
    if (file == nullptr) ::close(fd);
    return file;
}

std::optional<std::uint64_t> open_file_length(std::FILE* file) {
    struct stat info;
    if (::fstat(::fileno(file), &info) != 0 || info.st_size < 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

bool make_directory(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0; }

std::FILE* create_new_file(const std::string& path, bool owner_only) {
    const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC,
                          owner_only ? 0600 : 0666);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) ::close(fd);
    return file;
}

void copy_permissions(const std::string& from, std::FILE* to) {
    struct stat info;
    if (::stat(from.c_str(), &info) != 0) return;
    const int fd = ::fileno(to);
    // Only root may give a file away; a member of a group may still give it that group.
    if (::fchown(fd, info.st_uid, info.st_gid) != 0 &&
        ::fchown(fd, static_cast<uid_t>(-1), info.st_gid) != 0) {
        // The file keeps the calling user's owner and group.
    }
    // Refused only where the file system has no permissions to keep (FAT, for one).
    if (::fchmod(fd, info.st_mode & 07777) != 0) {
        // The file keeps the permissions it was made with.
    }
}

bool sync_file(std::FILE* file) {
    // A file system that cannot sync a file (EINVAL) has nothing to wait for.
    return std::fflush(file) == 0 && (::fsync(::fileno(file)) == 0 || errno == EINVAL);
}

Renamed rename_to(const std::string& from, const std::string& to, bool replace) {
    if (replace) return ::rename(from.c_str(), to.c_str()) == 0 ? Renamed::done : Renamed::failed;
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return Renamed::done;
    }
    if (errno == EEXIST) return Renamed::target_exists;
    // Anything but a file system that does not know the flag (or a kernel without the call)
    // would refuse the other ways too.
    if (errno != EINVAL && errno != ENOSYS) return Renamed::failed;
#endif
    // A hard link is refused where a file is, as the rename should be.
    if (::link(from.c_str(), to.c_str()) == 0) {
        // Should this fail, the temporary name stays as a second name of the new file, which
        // the next decoder in the folder reports and removes.
        ::unlink(from.c_str());
        return Renamed::done;
    }
    if (errno == EEXIST) return Renamed::target_exists;
    // EPERM: a file system without hard links (FAT, exFAT).
    if (errno != EPERM && errno != EOPNOTSUPP) return Renamed::failed;
    struct stat info;
    if (::lstat(to.c_str(), &info) == 0) return Renamed::target_exists;
    return ::rename(from.c_str(), to.c_str()) == 0 ? Renamed::done : Renamed::failed;
}

Renamed exchange_files(const std::string& first, const std::string& second) {
#ifdef RENAME_EXCHANGE
    if (::renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE) == 0) {
        return Renamed::done;
    }
    return errno == EINVAL || errno == ENOSYS ? Renamed::unsupported : Renamed::failed;
#else
    static_cast<void>(first);
    static_cast<void>(second);
    return Renamed::unsupported;
#endif
}

bool add_hard_link(const std::string& path, const std::string& link) {
    return ::link(path.c_str(), link.c_str()) == 0;
}

bool remove_file(const std::string& path) { return ::unlink(path.c_str()) == 0; }

std::vector<std::string> folder_names(const std::string& folder) {
    std::vector<std::string> names;
    DIR* const entries = ::opendir(folder.empty() ? "." : folder.c_str());
    if (entries == nullptr) return names;
    while (const dirent* entry = ::readdir(entries)) {
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(entries);
    return names;
}

bool process_is_running(unsigned long id) {
    if (id == 0 || id > static_cast<unsigned long>(std::numeric_limits<pid_t>::max())) {
        return false;
    }
    // EPERM: it runs, as another user.
    return ::kill(static_cast<pid_t>(id), 0) == 0 || errno != ESRCH;
}

void set_binary_mode(std::FILE*) {}

void ignore_file_size_signal() { ::signal(SIGXFSZ, SIG_IGN); }

unsigned long process_id() { return static_cast<unsigned long>(::getpid()); }

std::vector<std::string> program_arguments(int argc, CommandLineChar** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

bool is_console(std::FILE*) { return false; }

void write_to_console(std::FILE* file, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), file);
}

void prepare_for_writing(void* start, std::size_t length) {
#ifdef MADV_POPULATE_WRITE  // Linux 5.14 and later; older kernels refuse it, which is harmless
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto first = reinterpret_cast<std::uintptr_t>(start);
    const std::uintptr_t begin = (first + page - 1) & ~(page - 1);
    const std::uintptr_t end = (first + length) & ~(page - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    static_cast<void>(start);
    static_cast<void>(length);
#endif
}

bool processor_runs_avx2() {
#if VESK_GLIBC_X86_FEATURES
    return CPU_FEATURE_ACTIVE(AVX2);
#else
    return false;
#endif
}

InterruptCleanup::InterruptCleanup(Leftovers& leftovers) {
    VESK_ASSERT(interrupted_run_leftovers.load() == nullptr, "one cleanup at a time");
    interrupted_run_leftovers.store(&leftovers);
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    action.sa_mask = interrupt_set();  // a second interrupt waits for the first one's cleanup
    for (std::size_t i = 0; i < std::size(interrupt_signals); ++i) {
        ::sigaction(interrupt_signals[i], nullptr, &previous_[i]);
        // A signal the tool was started with ignored (nohup, a background job) stays ignored.
        const bool ignored =
            (previous_[i].sa_flags & SA_SIGINFO) == 0 && previous_[i].sa_handler == SIG_IGN;
        if (!ignored) ::sigaction(interrupt_signals[i], &action, nullptr);
    }
}

InterruptCleanup::~InterruptCleanup() {
    for (std::size_t i = 0; i < std::size(interrupt_signals); ++i) {
        ::sigaction(interrupt_signals[i], &previous_[i], nullptr);
    }
    interrupted_run_leftovers.store(nullptr);
}

InterruptsHeld::InterruptsHeld() {
    const sigset_t set = interrupt_set();
    ::sigprocmask(SIG_BLOCK, &set, &previous_);
}

InterruptsHeld::~InterruptsHeld() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }

#endif

void remove_leftovers(Leftovers& leftovers) {
    for (std::size_t i = 0; i < leftovers.count; ++i) {
        LeftoverOutput& output = leftovers.records[i];
        if (output.has_temporary != 0) remove_file_now(output.temporary);
        output.has_temporary = 0;
        if (output.has_aside != 0) remove_file_now(output.aside);
        output.has_aside = 0;
    }
    // Folders made later may lie inside folders made earlier, never the other way round.
    for (std::size_t i = leftovers.count; i-- > 0;) {
        LeftoverOutput& output = leftovers.records[i];
        const auto made = static_cast<std::size_t>(output.folders_made);
        if (made == 0) continue;
        // Each prefix in turn, the longest first, cut from one copy (no library call needed).
        char prefix[leftover_path_room];
        const std::size_t longest = output.folder_ends[made - 1];
        for (std::size_t at = 0; at < longest; ++at) prefix[at] = output.folders[at];
        for (std::size_t k = made; k-- > 0;) {
            prefix[output.folder_ends[k]] = '\0';
            remove_folder_now(prefix);
        }
        output.folders_made = 0;
    }
}

}  // namespace vesk::platform
