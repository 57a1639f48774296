// The native side of the web page's speed figures: vesk-check's check of a script, and its JSON
// report, as the page runs them, timed in one process.
//
//   vesk-web-check-time ROUNDS FONT SCRIPT EDITION
//
// Prints the median, the fastest and the slowest milliseconds of ROUNDS checks. Included files
// are read from the current folder, as the tools read them.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "check/check.hpp"
#include "cli/cli.hpp"
#include "support/files.hpp"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fputs("Usage: vesk-web-check-time ROUNDS FONT SCRIPT EDITION\n", stderr);
        return 2;
    }
    try {
        const int rounds = std::max(1, std::atoi(argv[1]));
        vesk::CheckInputs inputs;
        inputs.mode = vesk::target_mode_for_switch(argv[4]).value_or(vesk::TargetMode::E);
        inputs.font_name = argv[2];
        inputs.font =
            vesk::read_whole_file(argv[2], vesk::most_checked, vesk::Code::too_big_to_check);
        inputs.script_name = argv[3];
        inputs.script =
            vesk::read_whole_file(argv[3], vesk::max_script_length, vesk::Code::script_too_big);
        vesk::QuietIncludes includes;
        std::vector<double> times;
        std::size_t length = 0;
        for (int round = 0; round < rounds; ++round) {
            const auto start = std::chrono::steady_clock::now();
            const vesk::CheckReport report = vesk::check_script(inputs, includes);
            length += vesk::json_report(report, inputs).size();
            const auto end = std::chrono::steady_clock::now();
            times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        }
        std::sort(times.begin(), times.end());
        std::printf("%.3f %.3f %.3f %zu\n", times[times.size() / 2], times.front(), times.back(),
                    length / static_cast<std::size_t>(rounds));
    } catch (const vesk::Failure& failure) {
        std::fputs(failure.what(), stderr);
        return 1;
    }
    return 0;
}
