#include <new>

#include "cli/cli.hpp"

namespace vesk {

int run_command(std::span<const std::string> arguments, Output& out, const char* banner,
                const char* usage, const std::function<void(TargetMode)>& stages) {
    out << banner;
    try {
        if (arguments.size() != 4) fail("%s", usage);
        const auto mode = target_mode_for_switch(arguments[3]);
        if (!mode) fail("Unsupported switch\n");
        stages(*mode);
        out << "\nDone\n";
        out.flush();
        return 0;
    } catch (const Failure& failure) {
        out << failure.message();
    } catch (const std::bad_alloc&) {
        out << "Allocate memory error\n";
    }
    out.flush();
    return 1;
}

}  // namespace vesk
