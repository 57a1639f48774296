// Whole-file input and output and the console, for the front ends: the library's core works on
// bytes in memory and never touches a file. Each helper opens, works and closes a file within
// the one call, and fails through `fail` with the tool's diagnostics.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/platform.hpp"
#include "support/support.hpp"

namespace vesk {

// An input file, read whole, and which file it was.
struct InputFile {
    Bytes bytes;
    platform::FileIdentity identity;  // of the file opened, not of its path
};

// The whole of an existing regular file, opened once: file_open_error when it cannot be
// opened for reading or is not a regular file (a directory, a FIFO, a device); `too_big`, at
// the file and with its length, when it is longer than `most_bytes`, before anything is read;
// file_read_error when it has fewer bytes than it had when it was opened. The file is read
// into the memory of `room` when it is large enough.
InputFile read_input_file(const std::string& path, std::uint64_t most_bytes, Code too_big,
                          Bytes room = {});

// The same, for a caller that needs the bytes alone.
Bytes read_whole_file(const std::string& path, std::uint64_t most_bytes, Code too_big);

// An output path as the system is given it: every "\" of `typed` becomes "/".
std::string output_path(std::string_view typed);

// Which file an output is, or will be once it is made: the identity of the file there, or, for
// a file still to be made, that of the nearest folder of its path that exists and the rest of
// the path from there, without "." and with "name/.." taken out (compared without regard to
// case where names are, on Windows). Two spellings of one new file have the same.
struct OutputIdentity {
    platform::FileIdentity base;
    std::string rest;  // empty for a file that exists
    friend bool operator==(const OutputIdentity&, const OutputIdentity&) = default;
};

// Where an output goes, found before anything is written, and what is there now.
struct OutputTarget {
    std::string target;      // the output path with its links followed (platform::follow_links)
    platform::PathKind kind;  // what is at `target`: unreachable too for a path without a name
    std::optional<OutputIdentity> identity;  // empty when it cannot be told (unreachable)
};

// Finds where the output path `typed` (see output_path) goes. Touches nothing and never fails:
// what cannot be written there is reported by OutputWriter::write.
OutputTarget find_output(std::string_view typed);

// Whether `output` is, or would replace, the file `input`.
bool output_is(const OutputTarget& output, const platform::FileIdentity& input);

// Whether the outputs `a` and `b` are, or would be, one file.
bool same_output(const OutputTarget& a, const OutputTarget& b);

// Writes the outputs of one run as a whole. Each goes to a fresh temporary file beside its
// target, in the target's own folder; only once every one is complete and closed (commit) is
// each temporary renamed onto its target, one right after the other. Until then any failure,
// and an interrupt (platform::InterruptCleanup), removes every temporary file and every folder
// the writer made (the last made first, and only while empty) and leaves whatever is at the
// targets as it was. A rename that fails puts back what the renames before it replaced.
//
// A file that is replaced keeps its permission bits, and its owner and group where the user
// may give them: the temporary file has them before any byte is written. Another hard link to
// it keeps the old content, as a rename gives the path a new file.
class OutputWriter {
public:
    struct Options {
        std::size_t outputs;  // the most outputs the run writes
        // Whether a file at a target is replaced. Without, none is, up to the rename itself:
        // write and commit refuse with "File exists (use -f to replace it)\n".
        bool replace;
        // Whether every output is on the disk (platform::sync_file) before the first rename,
        // which then waits for nothing and the renames follow each other within microseconds.
        bool sync;
    };
    explicit OutputWriter(const Options& options);
    ~OutputWriter();
    OutputWriter(const OutputWriter&) = delete;
    OutputWriter& operator=(const OutputWriter&) = delete;

    // Makes the folders of `output`'s path and writes `data` to a temporary file beside it; at
    // most `outputs` times. Only a missing file or a regular file the user may write to is
    // replaced: "File create error\n" for a folder, a FIFO, a device, a write-protected file, a
    // link loop or a path that cannot be made. Diagnostics: "File create error\n", "File write
    // error\n", "File close error\n".
    void write(const OutputTarget& output, std::span<const std::uint8_t> data);

    // Renames every temporary file onto its target, in the order they were written; the
    // folders made stay. Each file replaced is kept until every output is in place, and put
    // back should a later rename fail; an output that replaced nothing is removed again then.
    // Diagnostics: "File create error\n", and without `replace` "File exists (use -f to
    // replace it)\n".
    void commit();

private:
    // How an output takes the place of its target in the commit.
    enum class Placing {
        new_file,    // nothing is replaced
        swapped,     // swapped with the file there, which the temporary name then holds
        kept_aside,  // the file there has a second name beside it (a hard link, or a copy)
        replaced,    // the file there could not be kept aside
    };
    bool keep_aside(std::size_t output);
    // Puts the temporary file of `output` at its target.
    platform::Renamed place(std::size_t output);
    // Renames the first temporary file to a new name. The first change to a folder after its
    // files were synced costs a journaling file system more than the next ones do (ext4:
    // about 11 microseconds against 7), so that one is made before the renames, leaving
    // nothing between them slower than a rename.
    // REQUIRES: inside an InterruptsHeld.
    void warm_up_folder();
    // Undoes the placing of the first `placed` outputs.
    void put_back(std::size_t placed);

    Options options_;
    // On the heap: its fixed buffers are large, and the interrupt handler holds its address.
    std::unique_ptr<platform::Leftovers> leftovers_;
    platform::InterruptCleanup interrupt_cleanup_;
    std::vector<std::string> temporaries_;  // one for each output written, in order
    std::vector<std::string> targets_;
    std::vector<std::string> asides_;  // where an output's Placing is kept_aside
    std::vector<Placing> placing_;
    bool committed_ = false;
};

// A temporary file that an earlier run left beside an output, ".vesk-<process>-<n>.tmp", where
// <process> is the number of that run's process (platform::process_id).
struct LeftoverFile {
    enum class Fate {
        removed,      // its process is gone
        kept,         // its process still runs, and may be writing it
        not_removed,  // its process is gone, but the system did not remove it
    };
    std::string path;
    unsigned long process;
    Fate fate;
};

// The temporary files that other runs left in the folders of `outputs`, each folder looked at
// once, in the order of their paths; each one whose process has ended is removed. One named
// after this process is an earlier one's with the same number, and removed too. A file that is
// gone when it is to be removed is left out: its run, still going on when the folder was read,
// has put it in place or removed it since and ended (the check of a process and the removal
// are two steps, and under Windows a run ends between them often enough).
// REQUIRES: the run has not written any output yet.
std::vector<LeftoverFile> clear_leftover_files(std::span<const OutputTarget> outputs);

// Writes to an open C stream, standard output for the tools: on Windows, to a console window
// in its own characters (platform::write_to_console), so that the UTF-8 of a name shows as it
// was typed.
class FileOutput final : public Output {
public:
    explicit FileOutput(std::FILE* file) : file_(file), console_(platform::is_console(file)) {}
    void write(std::string_view text) override {
        if (console_) {
            platform::write_to_console(file_, text);
        } else {
            std::fwrite(text.data(), 1, text.size(), file_);
        }
    }
    void flush() override { std::fflush(file_); }

private:
    std::FILE* file_;
    bool console_;
};

}  // namespace vesk
