/*
 * Runs the project's tools for tests and returns what they print together with their exit status,
 * either by calling a tool's entry function inside the test process or by fork and exec with a
 * pipe on standard output. Scratch folders and byte builders prepare the input for such runs. Both
 * kinds of separate-process run share the child-side setup, the pipe reader and the status
 * conversion. One lets the command run to its end; the other traces it, asks a predicate at the
 * entry of system calls and leaves it stopped once the predicate says yes. Those predicates keep
 * counts between calls, so a held run needs a freshly made one.
 */
#include "test_support.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/ptrace.h>
#include <sys/syscall.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>

#include "cli/cli.hpp"

namespace vesk::testing {

namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
    // mkdtemp replaces the six X's in place, so it needs a writable string, which afterwards holds
    // the real folder name.
    std::string pattern = (fs::temp_directory_path() / "vesk-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    // Folders a test made read-only must become writable again to be removed.
    for (auto it = fs::recursive_directory_iterator(path_, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        // The iterator opens a folder only when it is incremented, so adding the rights here,
        // before the increment, is what lets it descend into a folder that had been closed to its
        // owner.
        if (it->is_directory(ignored)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
    // The error code overload keeps a failed removal from throwing out of a destructor.
    fs::remove_all(path_, ignored);
}

// `name` may contain folders, as in "a/b.txt". An existing file is replaced. A failed write marks
// the test as failed but does not stop it, and the path is still returned.
std::string ScratchDir::write(const std::string& name, const Bytes& bytes) const {
    const fs::path target = fs::path(path_) / name;
    fs::create_directories(target.parent_path());
    std::ofstream file(target, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    EXPECT_TRUE(file.good()) << "cannot write " << target;
    return target.string();
}

std::string ScratchDir::write(const std::string& name, const std::string& text) const {
    return write(name, Bytes(text.begin(), text.end()));
}

std::vector<std::string> ScratchDir::listing() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(path_)) {
        names.push_back(entry.path().lexically_relative(path_).generic_string());
    }
    // Directory iteration has no defined order, so sorting makes the result comparable with a
    // fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

std::string source_dir() {
    const char* override_dir = std::getenv("VESK_TEST_SOURCE_DIR");
    // A variable that is set but empty counts as unset.
    return override_dir != nullptr && *override_dir != '\0' ? override_dir : VESK_SOURCE_DIR;
}

Bytes read_bytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // The expectation is not fatal: the test goes on, with an empty result for a file that could
    // not be opened.
    EXPECT_TRUE(file.good()) << "cannot read " << path;
    // Stream buffer iterators hand over raw bytes; formatted extraction would skip white space.
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool file_exists(const std::string& path) { return fs::exists(path); }

// 0x1234 becomes the bytes 0x12 0x34. The casts keep the low 16 bits of a value and drop the rest.
Bytes symbols(const std::vector<unsigned>& values) {
    Bytes bytes;
    for (const unsigned value : values) {
        bytes.push_back(static_cast<std::uint8_t>(value >> 8));
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    return bytes;
}

Bytes symbols(std::initializer_list<unsigned> values) {
    // Building the vector explicitly selects the other overload; passing `values` on would call
    // this function again.
    return symbols(std::vector<unsigned>(values));
}

Bytes message(const std::string& text) {
    std::vector<unsigned> values(text.begin(), text.end());
    // Where char is signed, byte 0xE9 widens to 0xFFFFFFE9, and its symbol would come out as
    // 0xFFE9. The mask makes it 0x00E9.
    for (unsigned& value : values) value &= 0xFF;
    // The terminator is added even to empty text, so "A" gives 00 41 00 00 and "" gives 00 00.
    values.push_back(0x0000);
    return symbols(values);
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

namespace {

// Runs a tool's whole program in-process, collecting what it prints.
RunResult run_in_process(int (*run)(std::span<const std::string>, Output&),
                         const std::vector<std::string>& arguments) {
    StringOutput out;
    RunResult result;
    result.status = run(arguments, out);
    result.out = out.str();
    return result;
}

}  // namespace

RunResult run_coder_in_process(const std::vector<std::string>& arguments) {
    return run_in_process(run_coder, arguments);
}

std::string tool_path(const std::string& tool_name) {
    std::string upper;
    for (const char c : tool_name) upper.push_back(static_cast<char>(std::toupper(c)));
    // The override is looked up before the name is checked: "coder" asks for VESK_TEST_CODER. A
    // name outside the three below is therefore accepted when its variable is set, and throws
    // otherwise.
    if (const char* override_path = std::getenv(("VESK_TEST_" + upper).c_str())) {
        return override_path;
    }
    if (tool_name == "coder") return VESK_CODER_EXE;
    if (tool_name == "decoder") return VESK_DECODER_EXE;
    if (tool_name == "check") return VESK_CHECK_EXE;
    throw std::runtime_error("unknown tool " + tool_name);
}

namespace {

// Splits at white space and knows no quoting, so a word cannot contain a space. Null, as getenv
// gives for an unset variable, yields no words.
std::vector<std::string> split_words(const char* text) {
    std::vector<std::string> words;
    std::istringstream in(text != nullptr ? text : "");
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// In the child of a fork that runs a command: standard output to the pipe `pipe_ends`.
void output_to(const int (&pipe_ends)[2]) {
    ::dup2(pipe_ends[1], STDOUT_FILENO);
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
}

// Makes the child the command `words`: its path, found on PATH when `search`, and its
// arguments. Never returns.
[[noreturn]] void run_in_child(std::vector<std::string> words, bool search) {
    // The pointers refer to the strings of `words`, which this function owns by value and which
    // stay alive until exec replaces the process. The list must end with a null pointer.
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    if (search) {
        ::execvp(argv[0], argv.data());
    } else {
        ::execv(argv[0], argv.data());
    }
    ::_exit(127);
}

// Everything written to the pipe whose reading end is `fd` until its writers close it.
std::string read_until_closed(int fd) {
    std::string out;
    char chunk[4096];
    // A read of 0 means that every writing end is closed, so the caller must close its own copy
    // first or this loop would never finish.
    for (ssize_t got; (got = ::read(fd, chunk, sizeof chunk)) != 0;) {
        if (got < 0) {
            // A signal that interrupts the read is no end of output, so the read is repeated.
            if (errno == EINTR) continue;
            break;
        }
        out.append(chunk, static_cast<std::size_t>(got));
    }
    return out;
}

// The exit status that a wait status gives, 128 and the signal's number for a signal.
int exit_status(int wait_status) {
    // A run ended by SIGKILL, number 9, gives 137, as a shell would report it.
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

// Runs `command` in `working_dir`, capturing its standard output.
RunResult run_command_once(const std::vector<std::string>& command,
                           const std::string& working_dir) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) throw std::runtime_error("pipe failed");
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        output_to(pipe_ends);
        // Changing folder before the exec makes a relative command path count from `working_dir`.
        // Failure here ends with 127, the same status as a command that cannot be started.
        if (!working_dir.empty() && ::chdir(working_dir.c_str()) != 0) ::_exit(127);
        run_in_child(command, true);
    }
    ::close(pipe_ends[1]);
    RunResult result;
    // The output is drained before the wait: a child that filled the pipe would block in its
    // write, and a parent already waiting for it would never return.
    result.out = read_until_closed(pipe_ends[0]);
    ::close(pipe_ends[0]);
    int wait_status = 0;
    // Waiting also reaps the child. An interrupted wait is taken up again, since `wait_status`
    // would otherwise still be 0 and read as success.
    while (::waitpid(child, &wait_status, 0) < 0 && errno == EINTR) {
    }
    result.status = exit_status(wait_status);
    return result;
}

}  // namespace

RunResult run_tool(const std::string& tool_name, const std::vector<std::string>& arguments,
                   const std::string& working_dir, const std::vector<std::string>& prefix) {
    // The command is built as prefix, runner, tool, arguments. With prefix {"p"} and the runner
    // "wine", the child executes p, which gets wine, the tool's path and the arguments. The first
    // word is searched on PATH unless it contains a slash.
    std::vector<std::string> command = prefix;
    for (const std::string& word : split_words(std::getenv("VESK_TEST_RUNNER"))) {
        command.push_back(word);
    }
    command.push_back(tool_path(tool_name));
    command.insert(command.end(), arguments.begin(), arguments.end());
    RunResult result = run_command_once(command, working_dir);
    // The tools print their banner before anything else, so a run without any output means
    // that the runner (Wine, say) did not start the tool, which Wine now and then fails to do
    // under load. Such a start is tried again, twice at most, and said.
    for (int retry = 1; retry <= 2 && tools_run_through_runner() && result.out.empty();
         ++retry) {
        std::fprintf(stderr, "run_tool: the runner gave status %d and no output; starting again\n",
                     result.status);
        result = run_command_once(command, working_dir);
    }
    return result;
}

// A variable holding nothing but blanks counts as no runner, in agreement with the command that
// run_tool builds.
bool tools_run_through_runner() { return !split_words(std::getenv("VESK_TEST_RUNNER")).empty(); }

RunResult run_coder_exe(const std::vector<std::string>& arguments, const std::string& working_dir) {
    return run_tool("coder", arguments, working_dir);
}

// The header's extern declaration gives this const string external linkage. VESK_VERSION is joined
// to its neighbours as adjacent literals, so it must expand to a string literal.
const std::string coder_banner =
    "\n"
    "Vesk coder for 'Shining Force 3' - Sega Saturn\n"
    "vesk-coder " VESK_VERSION ", (c) the vesk-coder authors, MIT licence\n"
    "\n";

const std::string coder_usage =
    "Usage: vesk-coder fnt_name txt_name bin_name switch\n"
    "\n"
    "- 'fnt_name' ... font to use\n"
    "- 'txt_name' ... script to use (raw/txt format)\n"
    "- 'bin_name' ... encoded file to create\n"
    "\n"
    "switch:\n"
    "- 'e' .......... scenario 1, original english version\n"
    "- 'j' .......... scenario 1, original japanese version\n"
    "- 'x' .......... scenarios 2-3 and premium disk\n"
    "\n"
    "* use 'qvarn.exe' (Qvarn) to decode a file\n"
    "* font/script format is the same used in 'qvarn.exe'\n";

RunResult run_decoder_in_process(const std::vector<std::string>& arguments) {
    return run_in_process(run_decoder, arguments);
}

RunResult run_decoder_exe(const std::vector<std::string>& arguments,
                          const std::string& working_dir) {
    return run_tool("decoder", arguments, working_dir);
}

RunResult run_check_exe(const std::vector<std::string>& arguments, const std::string& working_dir) {
    return run_tool("check", arguments, working_dir);
}

#ifdef __linux__

// Reads the string out of the other process through its /proc memory file, at the address passed
// in the argument. The result is empty when the memory cannot be opened or read.
std::string SystemCall::path_argument(int index) const {
    const std::string memory = "/proc/" + std::to_string(process) + "/mem";
    const int fd = ::open(memory.c_str(), O_RDONLY);
    if (fd < 0) return {};
    char path[4096] = {};
    const auto address = static_cast<off_t>(arguments[static_cast<std::size_t>(index)]);
    // The read may come back short when the string lies near the end of mapped memory. The buffer
    // starts zeroed and its last byte is left out of the read, so the string is terminated in
    // either case.
    const ssize_t got = ::pread(fd, path, sizeof path - 1, address);
    ::close(fd);
    return got > 0 ? std::string(path) : std::string();
}

std::string SystemCall::source_path() const {
#ifdef SYS_rename
    // rename and link take the old path first. Some architectures lack these calls and have just
    // the forms with folder descriptors, where a descriptor comes first and the old path is
    // argument 1.
    if (number == SYS_rename || number == SYS_link) return path_argument(0);
#endif
    return path_argument(1);  // renameat, renameat2, linkat
}

std::string SystemCall::descriptor_path(int index) const {
    const std::string descriptor = "/proc/" + std::to_string(process) + "/fd/" +
                                   std::to_string(arguments[static_cast<std::size_t>(index)]);
    char file[4096];
    const ssize_t length = ::readlink(descriptor.c_str(), file, sizeof file);
    // readlink adds no terminating null, so the length it returns must bound the string.
    return length > 0 ? std::string(file, static_cast<std::size_t>(length)) : std::string();
}

namespace {

bool is_temporary(const std::string& path) {
    // rfind limited to position 0 tests for a prefix. "/x/.vesk-1" matches and "/x/a.vesk-1" does
    // not; the folders in the path play no part.
    return fs::path(path).filename().string().rfind(".vesk-", 0) == 0;
}

}  // namespace

StopAt at_write_to_temporary(int nth) {
    // std::function copies its target, and the lambda's captures are const when it is called. The
    // shared pointer lets all copies add to one set.
    auto written = std::make_shared<std::set<std::string>>();
    return [=](const SystemCall& call) {
        // Descriptors 0 to 2 are the standard streams, so printing is passed over without a lookup
        // in /proc.
        if (call.number != SYS_write || call.arguments[0] <= 2) return false;
        const std::string file = call.descriptor_path(0);
        if (!is_temporary(file)) return false;
        written->insert(file);
        // Repeated writes to one file leave the size unchanged. With `nth` 2, any number of writes
        // to the first file pass, and the first write to a second name stops the run.
        return static_cast<int>(written->size()) >= nth;
    };
}

StopAt at_placing_rename(int nth) {
    auto placed = std::make_shared<int>(0);
    return [=](const SystemCall& call) {
        int target = -1;
        switch (call.number) {
#ifdef SYS_rename
        case SYS_rename:
        case SYS_link:
            target = 1;
            break;
#endif
        case SYS_renameat:
        case SYS_renameat2:
        case SYS_linkat:
            // The arguments are old folder, old path, new folder, new path, so the new path has
            // index 3.
            target = 3;
            break;
        default:
            return false;
        }
        if (is_temporary(call.path_argument(target))) return false;
        // Calls that target a temporary name have returned above and do not advance the count.
        // Calls are counted at their entry, before it is known whether they succeed.
        return ++*placed == nth;
    };
}

// Starts the tool directly, without VESK_TEST_RUNNER, and returns once `stop` accepts a call or
// the run has ended. On acceptance the process stays stopped until release or the destructor.
HeldRun::HeldRun(const std::string& tool, const std::vector<std::string>& arguments,
                 const std::string& working_dir, const StopAt& stop, int ignored) {
    std::vector<std::string> words = {tool_path(tool)};
    words.insert(words.end(), arguments.begin(), arguments.end());
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) throw std::runtime_error("pipe failed");
    process_ = ::fork();
    if (process_ < 0) throw std::runtime_error("fork failed");
    if (process_ == 0) {
        output_to(pipe_ends);
        // An ignored signal stays ignored across exec, so the dispositions inherited from the test
        // process are set explicitly. The default `ignored` of 0 matches none of the three.
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            ::signal(signal, signal == ignored ? SIG_IGN : SIG_DFL);
        }
        // The signal mask survives exec as well; a signal blocked in the test process would
        // otherwise stay pending in the run.
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // Unlike run_command_once, this does not accept an empty `working_dir`: chdir fails on an
        // empty path and the child exits with 127.
        if (::chdir(working_dir.c_str()) != 0) ::_exit(127);
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        run_in_child(words, false);
    }
    ::close(pipe_ends[1]);
    output_ = pipe_ends[0];
    ::waitpid(process_, &status_, 0);  // stopped at its start, by the exec
    // The child exited before its exec took effect, and the wait above has already reaped it.
    // Marking it ended keeps the destructor from killing or waiting for it.
    if (!WIFSTOPPED(status_)) {
        ended_ = true;
        return;
    }
    ::ptrace(PTRACE_SETOPTIONS, process_, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    int pass_on = 0;  // a signal the run got meanwhile, handed on
    // Each round lets the run go on to its next stop, which is the entry or return of a system
    // call, or the arrival of a signal.
    while (true) {
        ::ptrace(PTRACE_SYSCALL, process_, nullptr, pass_on);
        pass_on = 0;
        if (::waitpid(process_, &status_, 0) < 0 || !WIFSTOPPED(status_)) break;
        // PTRACE_O_TRACESYSGOOD sets bit 0x80 in system call stops, which tells them from a real
        // SIGTRAP. Any other stop is a signal, which would be lost if it were not handed back on
        // the next round.
        if (WSTOPSIG(status_) != (SIGTRAP | 0x80)) {
            pass_on = WSTOPSIG(status_);
            continue;
        }
        __ptrace_syscall_info info{};
        // A call stops the run both on entry and on return. Skipping the returns means `stop` sees
        // each call once, which its counts depend on, and before the kernel has carried it out.
        if (::ptrace(PTRACE_GET_SYSCALL_INFO, process_, sizeof info, &info) <= 0 ||
            info.op != PTRACE_SYSCALL_INFO_ENTRY) {
            continue;
        }
        SystemCall call{static_cast<long>(info.entry.nr), {}, process_};
        for (std::size_t i = 0; i < 6; ++i) call.arguments[i] = info.entry.args[i];
        if (stop(call)) {
            call_ = call;
            held_ = true;
            return;
        }
    }
    // The run ended, or stopped in a way it should not: it is not held.
    if (!WIFEXITED(status_) && !WIFSIGNALED(status_)) {
        ::kill(process_, SIGKILL);
        ::waitpid(process_, &status_, 0);
    }
    // The process has been reaped and its number may be reused, so nothing may signal it from here
    // on.
    ended_ = true;
}

HeldRun::~HeldRun() {
    // A run that was never released is still stopped under the tracer; it is killed and reaped so
    // that it does not outlive the test.
    if (!ended_) {
        ::kill(process_, SIGKILL);
        ::waitpid(process_, &status_, 0);
    }
    if (output_ >= 0) ::close(output_);
}

// For a run that has already ended, `signal` is not sent and the stored status is reported. A
// second call gives the same status with empty output, because the pipe was read to its end the
// first time.
RunResult HeldRun::release(int signal) {
    if (!ended_) {
        // The signal is sent while the run is still stopped, so it is already pending when the
        // detach lets the run continue.
        if (signal != 0) ::kill(process_, signal);
        ::ptrace(PTRACE_DETACH, process_, nullptr, 0);
        while (::waitpid(process_, &status_, 0) < 0 && errno == EINTR) {
        }
        ended_ = true;
    }
    RunResult result;
    result.out = read_until_closed(output_);
    result.status = exit_status(status_);
    return result;
}

#endif

// Like the other text constants here, this string is constructed during static initialisation, so
// initialisers of globals in other source files must not rely on it.
const std::string decoder_banner =
    "\n"
    "Vesk decoder for 'Shining Force 3' - Sega Saturn\n"
    "vesk-coder " VESK_VERSION ", (c) the vesk-coder authors, MIT licence\n"
    "\n";

const std::string decoder_usage =
    "Usage: vesk-decoder [options] bin_name fnt_name txt_name switch\n"
    "\n"
    "- 'bin_name' ... encoded file to decode\n"
    "- 'fnt_name' ... font to create\n"
    "- 'txt_name' ... script to create (txt format)\n"
    "\n"
    "switch:\n"
    "- 'e' .......... scenario 1, original english version\n"
    "- 'j' .......... scenario 1, original japanese version\n"
    "- 'x' .......... scenarios 2-3 and premium disk\n"
    "\n"
    "options:\n"
    "- '-f', '--force' ...... replace a font or script that already exists\n"
    "- '--table FILE' ....... write the script with the texts of a table file\n"
    "- '--help' ............. print this text\n"
    "- '--version' .......... print the version\n"
    "\n"
    "* use 'vesk-coder' to encode the font and script again\n";

}  // namespace vesk::testing
