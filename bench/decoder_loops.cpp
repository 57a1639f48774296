// The decoder's two files under SIGKILL and under a race, over many rounds: how often does a
// run leave a font and a script from two different runs, and how often do two runs without -f
// both succeed? Built and run by decoder_loops.sh.
//
//   vesk-decoder-loops kill DECODER FOLDER ROUNDS
//   vesk-decoder-loops race DECODER FOLDER ROUNDS
//
// FOLDER holds old.bin and new.bin, message files of edition E with different fonts and
// scripts. The runs write font.bin and script.txt in FOLDER/run.
// - kill: each round puts the decoding of old.bin there, runs `DECODER -f new.bin font.bin
//   script.txt e`, sends it SIGKILL at a moment drawn evenly from its start to a quarter past
//   its usual end (the median of 21 whole runs), and sorts what it left.
// - race: each round empties the folder and starts `DECODER old.bin font.bin script.txt e`
//   and `DECODER new.bin ...` at once, without -f, and sorts how they ended.
// Every `.vesk-*` file a round leaves is counted and removed before the next.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::string;

Bytes read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "(missing)";
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Starts `words` in `folder` with its output thrown away, or into `output` when given.
pid_t start(const std::vector<std::string>& words, const fs::path& folder,
            const fs::path& output = {}) {
    const pid_t child = ::fork();
    if (child != 0) return child;
    const std::string out = output.empty() ? "/dev/null" : output.string();
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, STDOUT_FILENO);
    if (::chdir(folder.c_str()) != 0) ::_exit(127);
    std::vector<std::string> copy = words;
    std::vector<char*> argv;
    for (std::string& word : copy) argv.push_back(word.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

int wait_for(pid_t child) {
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Removes the `.vesk-*` files of `folder`; returns how many there were.
int remove_leftovers(const fs::path& folder) {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind(".vesk-", 0) == 0) {
            fs::remove(entry.path());
            ++count;
        }
    }
    return count;
}

struct Pair {
    Bytes font;
    Bytes script;
};

// What `DECODER message` writes, decoded once into a folder of its own.
Pair decoded(const std::string& decoder, const fs::path& folder, const std::string& message) {
    const fs::path scratch = folder / ("decoded-" + message);
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    const int status = wait_for(start({decoder, "../" + message, "font.bin", "script.txt", "e"},
                                      scratch));
    if (status != 0) {
        std::fprintf(stderr, "the decoder cannot decode %s\n", message.c_str());
        std::exit(1);
    }
    Pair pair{read_file(scratch / "font.bin"), read_file(scratch / "script.txt")};
    fs::remove_all(scratch);
    return pair;
}

int kill_loop(const std::string& decoder, const fs::path& folder, int rounds) {
    const Pair old_pair = decoded(decoder, folder, "old.bin");
    const Pair new_pair = decoded(decoder, folder, "new.bin");
    const fs::path run = folder / "run";
    fs::remove_all(run);
    fs::create_directories(run);
    const std::vector<std::string> words = {decoder, "-f", "../new.bin", "font.bin",
                                            "script.txt", "e"};
    auto put_old_pair = [&] {
        write_file(run / "font.bin", old_pair.font);
        write_file(run / "script.txt", old_pair.script);
    };

    std::vector<double> whole;
    for (int i = 0; i < 21; ++i) {
        put_old_pair();
        const auto begin = std::chrono::steady_clock::now();
        wait_for(start(words, run));
        whole.push_back(std::chrono::duration<double, std::micro>(
                            std::chrono::steady_clock::now() - begin)
                            .count());
    }
    std::sort(whole.begin(), whole.end());
    const double usual = whole[whole.size() / 2];
    const double latest = 1.25 * usual;

    std::mt19937_64 random(std::random_device{}());
    std::uniform_real_distribution<double> moment(0, latest);
    int old_pairs = 0, new_pairs = 0, new_font_old_script = 0, old_font_new_script = 0;
    int other = 0, finished = 0, rounds_with_leftovers = 0, leftovers = 0;
    for (int round = 0; round < rounds; ++round) {
        put_old_pair();
        const auto delay = std::chrono::nanoseconds(static_cast<long>(moment(random) * 1000));
        const auto begin = std::chrono::steady_clock::now();
        const pid_t child = start(words, run);
        const auto until = begin + delay;
        timespec at{};
        const auto since_epoch = until.time_since_epoch();
        at.tv_sec = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
        at.tv_nsec = static_cast<long>((since_epoch - std::chrono::seconds(at.tv_sec)).count());
        ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
        ::kill(child, SIGKILL);
        if (wait_for(child) == 0) ++finished;
        const Bytes font = read_file(run / "font.bin");
        const Bytes script = read_file(run / "script.txt");
        const bool old_font = font == old_pair.font, new_font = font == new_pair.font;
        const bool old_script = script == old_pair.script, new_script = script == new_pair.script;
        if (old_font && old_script) {
            ++old_pairs;
        } else if (new_font && new_script) {
            ++new_pairs;
        } else if (new_font && old_script) {
            ++new_font_old_script;
        } else if (old_font && new_script) {
            ++old_font_new_script;
        } else {
            ++other;
        }
        const int left = remove_leftovers(run);
        leftovers += left;
        rounds_with_leftovers += left > 0;
    }
    std::printf("kill loop: %d rounds, SIGKILL at 0 to %.2f ms (a whole run takes %.2f ms)\n",
                rounds, latest / 1000, usual / 1000);
    std::printf("  old pair %d, new pair %d (%d runs ended before the signal)\n", old_pairs,
                new_pairs, finished);
    std::printf("  new font beside old script %d, old font beside new script %d, "
                "anything else %d\n",
                new_font_old_script, old_font_new_script, other);
    std::printf("  temporary files left in %d rounds (%d files)\n", rounds_with_leftovers,
                leftovers);
    return 0;
}

int race_loop(const std::string& decoder, const fs::path& folder, int rounds) {
    const Pair old_pair = decoded(decoder, folder, "old.bin");
    const Pair new_pair = decoded(decoder, folder, "new.bin");
    const fs::path run = folder / "run";
    int both_succeeded = 0, one_refused = 0, both_refused = 0, mixed = 0;
    int rounds_with_leftovers = 0;
    for (int round = 0; round < rounds; ++round) {
        fs::remove_all(run);
        fs::create_directories(run);
        const pid_t first = start({decoder, "../old.bin", "font.bin", "script.txt", "e"}, run,
                                  folder / "first.out");
        const pid_t second = start({decoder, "../new.bin", "font.bin", "script.txt", "e"}, run,
                                   folder / "second.out");
        const int first_status = wait_for(first);
        const int second_status = wait_for(second);
        if (first_status == 0 && second_status == 0) {
            ++both_succeeded;
        } else if (first_status == 0 || second_status == 0) {
            ++one_refused;
        } else {
            ++both_refused;
        }
        const Bytes font = read_file(run / "font.bin");
        const Bytes script = read_file(run / "script.txt");
        const bool pair = (font == old_pair.font && script == old_pair.script) ||
                          (font == new_pair.font && script == new_pair.script);
        mixed += !pair;
        rounds_with_leftovers += remove_leftovers(run) > 0;
    }
    std::printf("race: %d rounds of two decoders without -f on the same new outputs\n", rounds);
    std::printf("  both succeeded %d, one refused %d, both refused %d\n", both_succeeded,
                one_refused, both_refused);
    std::printf("  font and script of different runs %d, temporary files left in %d rounds\n",
                mixed, rounds_with_leftovers);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s kill|race DECODER FOLDER ROUNDS\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    const std::string decoder = fs::absolute(argv[2]).string();
    const fs::path folder = fs::absolute(argv[3]);
    const int rounds = std::atoi(argv[4]);
    if (mode == "kill") return kill_loop(decoder, folder, rounds);
    if (mode == "race") return race_loop(decoder, folder, rounds);
    std::fprintf(stderr, "unknown loop '%s'\n", mode.c_str());
    return 2;
}
