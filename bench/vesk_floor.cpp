// The floor the tools' speed is measured against: what any tool that reads its inputs and
// replaces its outputs crash-safely must pay, and nothing else. It reads every input whole,
// writes each output's bytes (as many as the tool writes, taken from the inputs) to a new file
// beside the output (O_CREAT | O_EXCL), with -s syncs every one of them, and once all are
// written renames each over its output, one after the other. The coder replaces its one file
// without syncing; the decoder syncs its font and its script before it renames them.
//
//   vesk-floor [-s] INPUT... -o SIZE OUTPUT [-o SIZE OUTPUT]...
//
// Built as the tools are (static, the same flags), so that starting it costs what starting
// one of them costs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what, const std::string& path) {
    std::fprintf(stderr, "vesk-floor: %s %s\n", what, path.c_str());
    std::exit(1);
}

std::vector<unsigned char> read_whole(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail("cannot open", path);
    struct stat info;
    if (::fstat(fd, &info) != 0) fail("cannot stat", path);
    std::vector<unsigned char> bytes(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (got <= 0) fail("cannot read", path);
        done += static_cast<std::size_t>(got);
    }
    ::close(fd);
    return bytes;
}

struct Output {
    std::size_t size;
    std::string path;
    std::string temporary;
};

}  // namespace

int main(int argc, char** argv) {
    bool sync = false;
    std::vector<std::string> inputs;
    std::vector<Output> outputs;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-s") == 0) {
            sync = true;
        } else if (std::strcmp(argv[i], "-o") == 0 && i + 2 < argc) {
            outputs.push_back({std::strtoul(argv[i + 1], nullptr, 10), argv[i + 2], {}});
            i += 2;
        } else {
            inputs.push_back(argv[i]);
        }
    }
    if (outputs.empty()) {
        std::fputs("Usage: vesk-floor [-s] INPUT... -o SIZE OUTPUT [-o SIZE OUTPUT]...\n", stderr);
        return 2;
    }
    std::vector<unsigned char> source;
    for (const std::string& input : inputs) {
        const std::vector<unsigned char> bytes = read_whole(input);
        source.insert(source.end(), bytes.begin(), bytes.end());
    }
    if (source.empty()) source.push_back(0);
    for (std::size_t n = 0; n < outputs.size(); ++n) {
        Output& output = outputs[n];
        const std::size_t slash = output.path.rfind('/');
        const std::string folder = slash == std::string::npos ? "" : output.path.substr(0, slash + 1);
        output.temporary = folder + ".floor-" + std::to_string(::getpid()) + "-" +
                           std::to_string(n) + ".tmp";
        const int fd = ::open(output.temporary.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC,
                              0666);
        if (fd < 0) fail("cannot create", output.temporary);
        std::vector<unsigned char> bytes(output.size);
        for (std::size_t i = 0; i < bytes.size(); i += source.size()) {
            std::memcpy(bytes.data() + i, source.data(), std::min(source.size(), bytes.size() - i));
        }
        if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            fail("cannot write", output.temporary);
        }
        if (sync && ::fsync(fd) != 0) fail("cannot sync", output.temporary);
        if (::close(fd) != 0) fail("cannot close", output.temporary);
    }
    for (const Output& output : outputs) {
        if (::rename(output.temporary.c_str(), output.path.c_str()) != 0) {
            fail("cannot rename", output.temporary);
        }
    }
    return 0;
}
