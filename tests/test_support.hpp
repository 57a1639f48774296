// Shared helpers of the test suite: scratch folders, symbol streams, and running the tools
// either in-process or as the real executables.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace vesk::testing {

using Bytes = std::vector<std::uint8_t>;

// A fresh folder under the system's temporary directory, removed with everything in it when
// the object goes out of scope.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    // The absolute path of `name` inside the folder.
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    // Writes `bytes` (or `text`) to `name`, creating its folders; returns the absolute path.
    std::string write(const std::string& name, const Bytes& bytes) const;
    std::string write(const std::string& name, const std::string& text) const;
    // The names of every file and folder inside, sorted, relative to the folder.
    std::vector<std::string> listing() const;

private:
    std::string path_;
};

// The project's source folder, where the tests find examples/ and tests/data/: the one the
// suite was built from, or VESK_TEST_SOURCE_DIR when that is set (a copy of those folders that
// another user can read, for instance).
std::string source_dir();

// The bytes of a file; fails the current test if it cannot be read.
Bytes read_bytes(const std::string& path);
bool file_exists(const std::string& path);

// A raw symbol stream: each symbol as two bytes, high byte first.
Bytes symbols(std::initializer_list<unsigned> values);
Bytes symbols(const std::vector<unsigned>& values);
// The symbol stream of `text`: every byte as one symbol, followed by the terminator 0x0000.
Bytes message(const std::string& text);
Bytes concat(std::initializer_list<Bytes> parts);

struct RunResult {
    std::string out;  // everything printed on standard output
    int status = -1;  // the exit status
};

// Runs the encoder in-process, with `arguments` after the program name.
RunResult run_coder_in_process(const std::vector<std::string>& arguments);

// Runs an executable of the project as a separate process in `working_dir` (the current
// folder when empty), capturing its standard output. The environment can redirect it to
// another build of the same tool: VESK_TEST_RUNNER is a command put before the executable
// (such as an emulator), and VESK_TEST_<NAME> (VESK_TEST_CODER, VESK_TEST_DECODER,
// VESK_TEST_CHECK) replaces
// the executable's path.
// `prefix` goes before everything (for example a command that drops privileges).
RunResult run_tool(const std::string& tool_name, const std::vector<std::string>& arguments,
                   const std::string& working_dir = {},
                   const std::vector<std::string>& prefix = {});
// The executable run_tool starts for `tool_name` ("coder", "decoder"), without the runner.
std::string tool_path(const std::string& tool_name);
// Whether run_tool starts the executables through VESK_TEST_RUNNER (Wine running the Windows
// build, for instance). A test whose setup only POSIX has, another user or a symbolic link,
// skips itself then.
bool tools_run_through_runner();

// The encoder executable, as above.
RunResult run_coder_exe(const std::vector<std::string>& arguments,
                        const std::string& working_dir = {});

// The banner the encoder prints first on every run.
extern const std::string coder_banner;
// The encoder's full usage text.
extern const std::string coder_usage;

// The decoder, in-process and as its executable, and its banner and usage text.
RunResult run_decoder_in_process(const std::vector<std::string>& arguments);
RunResult run_decoder_exe(const std::vector<std::string>& arguments,
                          const std::string& working_dir = {});
extern const std::string decoder_banner;
extern const std::string decoder_usage;

// The checker as its executable (VESK_TEST_CHECK replaces it).
RunResult run_check_exe(const std::vector<std::string>& arguments,
                        const std::string& working_dir = {});

#ifdef __linux__
// A system call of a held run (see HeldRun), at its entry: its number (SYS_write, ...), its
// arguments, and the run's process.
struct SystemCall {
    long number;
    std::array<std::uint64_t, 6> arguments;
    int process;

    // The path that argument `index` points to, in the run's memory.
    std::string path_argument(int index) const;
    // For a rename or a hard link, the path of the file it renames or links.
    std::string source_path() const;
    // The path of the file that the descriptor in argument `index` is open on.
    std::string descriptor_path(int index) const;
};

// Where a held run stops: at the entry of the first system call for which it is true.
using StopAt = std::function<bool(const SystemCall&)>;

// At the first write to the `nth` temporary file (".vesk-*") the run writes, counted by name.
StopAt at_write_to_temporary(int nth);
// At the `nth` rename (or hard link) of the run that puts a file at a name other than a
// temporary one: the rename of an output into place.
StopAt at_placing_rename(int nth);

// The executable of a tool, run under Linux's ptrace in `working_dir` and held at the entry of
// a system call, so that a test can act at that moment of the run: send it a signal, change
// its folder, or run another tool meanwhile. It starts with SIGINT, SIGTERM and SIGHUP at
// their default actions, but for `ignored`, which it starts with ignored (as under nohup).
class HeldRun {
public:
    HeldRun(const std::string& tool, const std::vector<std::string>& arguments,
            const std::string& working_dir, const StopAt& stop, int ignored = 0);
    ~HeldRun();
    HeldRun(const HeldRun&) = delete;
    HeldRun& operator=(const HeldRun&) = delete;

    // Whether the run reached the call; when not, it has ended.
    bool held() const { return held_; }
    int process() const { return process_; }
    // The call it is held at.
    const SystemCall& call() const { return call_; }
    // Sends the run `signal`, unless it is 0, lets it go on and waits for its end: its exit
    // status (128 and the signal's number for a run that a signal ended) and what it printed.
    // A signal arrives as the call returns; SIGKILL ends the run before the call is made.
    RunResult release(int signal = 0);

private:
    int process_ = -1;
    SystemCall call_{};
    int output_ = -1;  // the reading end of the run's standard output
    bool held_ = false;
    bool ended_ = false;
    int status_ = 0;
};
#endif

}  // namespace vesk::testing
