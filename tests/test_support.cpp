#include "test_support.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "cli/cli.hpp"

namespace vesk::testing {

namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "vesk-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    // Folders a test made read-only must become writable again to be removed.
    for (auto it = fs::recursive_directory_iterator(path_, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        if (it->is_directory(ignored)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
    fs::remove_all(path_, ignored);
}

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
    std::sort(names.begin(), names.end());
    return names;
}

std::string source_dir() {
    const char* override_dir = std::getenv("VESK_TEST_SOURCE_DIR");
    return override_dir != nullptr && *override_dir != '\0' ? override_dir : VESK_SOURCE_DIR;
}

Bytes read_bytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    EXPECT_TRUE(file.good()) << "cannot read " << path;
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool file_exists(const std::string& path) { return fs::exists(path); }

Bytes symbols(const std::vector<unsigned>& values) {
    Bytes bytes;
    for (const unsigned value : values) {
        bytes.push_back(static_cast<std::uint8_t>(value >> 8));
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    return bytes;
}

Bytes symbols(std::initializer_list<unsigned> values) {
    return symbols(std::vector<unsigned>(values));
}

Bytes message(const std::string& text) {
    std::vector<unsigned> values(text.begin(), text.end());
    for (unsigned& value : values) value &= 0xFF;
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
    if (const char* override_path = std::getenv(("VESK_TEST_" + upper).c_str())) {
        return override_path;
    }
    if (tool_name == "coder") return VESK_CODER_EXE;
    if (tool_name == "decoder") return VESK_DECODER_EXE;
    if (tool_name == "check") return VESK_CHECK_EXE;
    throw std::runtime_error("unknown tool " + tool_name);
}

namespace {

std::vector<std::string> split_words(const char* text) {
    std::vector<std::string> words;
    std::istringstream in(text != nullptr ? text : "");
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// Runs `command` in `working_dir`, capturing its standard output.
RunResult run_command_once(std::vector<std::string> command, const std::string& working_dir) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) throw std::runtime_error("pipe failed");
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        ::dup2(pipe_ends[1], STDOUT_FILENO);
        ::close(pipe_ends[0]);
        ::close(pipe_ends[1]);
        if (!working_dir.empty() && ::chdir(working_dir.c_str()) != 0) ::_exit(127);
        std::vector<char*> argv;
        for (std::string& word : command) argv.push_back(word.data());
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipe_ends[1]);
    RunResult result;
    char chunk[4096];
    for (ssize_t got; (got = ::read(pipe_ends[0], chunk, sizeof chunk)) != 0;) {
        if (got < 0) {
            if (errno == EINTR) continue;
            break;
        }
        result.out.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(pipe_ends[0]);
    int wait_status = 0;
    while (::waitpid(child, &wait_status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    return result;
}

}  // namespace

RunResult run_tool(const std::string& tool_name, const std::vector<std::string>& arguments,
                   const std::string& working_dir, const std::vector<std::string>& prefix) {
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

bool tools_run_through_runner() { return !split_words(std::getenv("VESK_TEST_RUNNER")).empty(); }

RunResult run_coder_exe(const std::vector<std::string>& arguments, const std::string& working_dir) {
    return run_tool("coder", arguments, working_dir);
}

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
