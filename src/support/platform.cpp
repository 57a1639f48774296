#include "support/platform.hpp"

#include <cstdlib>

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

#ifdef _WIN32

namespace {
bool stat_path(const std::string& path, struct _stat64& info) {
    return _stat64(path.c_str(), &info) == 0;
}
}  // namespace

bool is_regular_file(const std::string& path) {
    struct _stat64 info;
    return stat_path(path, info) && (info.st_mode & _S_IFMT) == _S_IFREG;
}

bool exists(const std::string& path) {
    struct _stat64 info;
    return stat_path(path, info);
}

std::FILE* open_regular_file(const std::string& path) {
    if (!is_regular_file(path)) return nullptr;
    return std::fopen(path.c_str(), "rb");
}

bool is_writable(const std::string& path) { return _access(path.c_str(), 2) == 0; }

std::optional<std::string> resolved_path(const std::string& path) { return path; }

std::optional<std::uint64_t> open_file_length(std::FILE* file) {
    const __int64 length = _filelengthi64(_fileno(file));
    if (length < 0) return std::nullopt;
    return static_cast<std::uint64_t>(length);
}

bool seek_to(std::FILE* file, std::uint64_t offset) {
    return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
}

bool make_directory(const std::string& path) { return _mkdir(path.c_str()) == 0; }

std::FILE* create_new_file(const std::string& path) {
    const int fd = _open(path.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY,
                         _S_IREAD | _S_IWRITE);
    if (fd < 0) return nullptr;
    std::FILE* file = _fdopen(fd, "wb");
    if (file == nullptr) _close(fd);
    return file;
}

bool rename_replacing(const std::string& from, const std::string& to) {
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

void remove_file(const std::string& path) { _unlink(path.c_str()); }

void set_binary_mode(std::FILE* file) { _setmode(_fileno(file), _O_BINARY); }

unsigned long process_id() { return static_cast<unsigned long>(_getpid()); }

void prepare_for_writing(void*, std::size_t) {}

#else

bool is_regular_file(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool exists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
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

bool is_writable(const std::string& path) { return ::access(path.c_str(), W_OK) == 0; }

std::optional<std::string> resolved_path(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return std::nullopt;
    std::string result(resolved);
    std::free(resolved);
    return result;
}

std::optional<std::uint64_t> open_file_length(std::FILE* file) {
    struct stat info;
    if (::fstat(::fileno(file), &info) != 0 || info.st_size < 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

bool seek_to(std::FILE* file, std::uint64_t offset) {
    return ::fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

bool make_directory(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0; }

std::FILE* create_new_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) ::close(fd);
    return file;
}

bool rename_replacing(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

void remove_file(const std::string& path) { ::unlink(path.c_str()); }

void set_binary_mode(std::FILE*) {}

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

#endif

}  // namespace vesk::platform
