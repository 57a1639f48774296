#include "support/platform.hpp"

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "support/assert.hpp"

#ifdef _WIN32
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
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

bool stat_path(const std::string& path, struct _stat64& info) {
    return _stat64(path.c_str(), &info) == 0;
}

std::optional<FileIdentity> handle_identity(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info;
    if (handle == INVALID_HANDLE_VALUE || GetFileInformationByHandle(handle, &info) == 0) {
        return std::nullopt;
    }
    return FileIdentity{info.dwVolumeSerialNumber,
                        static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
}

void remove_file_now(const char* path) { DeleteFileA(path); }
void remove_folder_now(const char* path) { RemoveDirectoryA(path); }

// Taken by InterruptsHeld, and by the console control handler, which runs on a thread of its
// own, for good: the process ends while the handler holds it. Global for the same reason as
// the record it guards.
SRWLOCK interrupts_lock = SRWLOCK_INIT;

BOOL WINAPI on_console_event(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
        return FALSE;
    }
    AcquireSRWLockExclusive(&interrupts_lock);
    if (Leftovers* leftovers = interrupted_run_leftovers.load()) remove_leftovers(*leftovers);
    // Not ExitProcess: the C runtime's exit would take locks that the main thread may hold.
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}

}  // namespace

bool is_regular_file(const std::string& path) {
    struct _stat64 info;
    return stat_path(path, info) && (info.st_mode & _S_IFMT) == _S_IFREG;
}

bool is_writable(const std::string& path) { return _access(path.c_str(), 2) == 0; }

std::optional<FileIdentity> open_file_identity(std::FILE* file) {
    return handle_identity(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))));
}

std::optional<FileIdentity> path_identity(const std::string& path) {
    // FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened too; no access is asked for.
    const HANDLE handle = CreateFileA(path.c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    const auto identity = handle_identity(handle);
    CloseHandle(handle);
    return identity;
}

PathKind path_kind(const std::string& path) {
    struct _stat64 info;
    if (stat_path(path, info)) {
        return (info.st_mode & _S_IFMT) == _S_IFREG ? PathKind::regular_file : PathKind::other;
    }
    return errno == ENOENT ? PathKind::missing : PathKind::unreachable;
}

std::optional<std::string> follow_links(const std::string& path) { return path; }

std::FILE* open_regular_file(const std::string& path) {
    if (!is_regular_file(path)) return nullptr;
    return std::fopen(path.c_str(), "rb");
}

std::optional<std::uint64_t> open_file_length(std::FILE* file) {
    const __int64 length = _filelengthi64(_fileno(file));
    if (length < 0) return std::nullopt;
    return static_cast<std::uint64_t>(length);
}

bool make_directory(const std::string& path) { return _mkdir(path.c_str()) == 0; }

std::FILE* create_new_file(const std::string& path, bool) {
    // Shared for deletion, so that the console control handler can remove the file while the
    // main thread still has it open.
    const HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, "wb");
    if (file == nullptr) _close(fd);
    return file;
}

void copy_permissions(const std::string&, std::FILE*) {}

bool rename_replacing(const std::string& from, const std::string& to) {
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

void set_binary_mode(std::FILE* file) { _setmode(_fileno(file), _O_BINARY); }

void ignore_file_size_signal() {}

unsigned long process_id() { return static_cast<unsigned long>(_getpid()); }

void prepare_for_writing(void*, std::size_t) {}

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

std::FILE* open_regular_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info;
    std::FILE* file = nullptr;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0) {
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

bool rename_replacing(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

void set_binary_mode(std::FILE*) {}

void ignore_file_size_signal() { ::signal(SIGXFSZ, SIG_IGN); }

unsigned long process_id() { return static_cast<unsigned long>(::getpid()); }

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
    for (LeftoverOutput& output : leftovers.outputs) {
        if (output.has_temporary != 0) remove_file_now(output.temporary);
        output.has_temporary = 0;
    }
    // Folders made later may lie inside folders made earlier, never the other way round.
    for (std::size_t i = leftover_outputs; i-- > 0;) {
        LeftoverOutput& output = leftovers.outputs[i];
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
