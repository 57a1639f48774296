#include "support/files.hpp"

#include <algorithm>
#include <cstdlib>

#include "support/assert.hpp"

namespace vesk {

namespace {

// An open C stream that is closed when it goes out of scope, unless `close` already did so
// and reported the result.
class OpenFile {
public:
    explicit OpenFile(std::FILE* file) : file_(file) {}
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile() {
        if (file_ != nullptr) std::fclose(file_);
    }
    std::FILE* get() const { return file_; }
    bool close() {
        std::FILE* file = file_;
        file_ = nullptr;
        return std::fclose(file) == 0;
    }

private:
    std::FILE* file_;
};

// The longest name a temporary file gets: ".vesk-" and two numbers of at most 20 digits.
constexpr std::size_t longest_temporary_name = 6 + 20 + 1 + 20 + 4;

// Copies `path`, with its final zero, into a buffer of the record of leftovers.
void store_path(const std::string& path, char (&buffer)[platform::leftover_path_room]) {
    VESK_ASSERT(path.size() < platform::leftover_path_room, "checked against the room first");
    path.copy(buffer, path.size());
    buffer[path.size()] = '\0';
}

// Creates every folder named by a prefix of `folder` (empty, or ending in "/") that ends at a
// "/", ignoring failures: a folder that cannot be made shows when the file in it cannot be.
// Each one made is entered in `record`, so that a failed or interrupted run removes it.
void make_folders(const std::string& folder, platform::LeftoverOutput& record) {
    store_path(folder, record.folders);
    for (std::size_t i = 1; i < folder.size(); ++i) {
        if (folder[i] != '/') continue;
        const platform::InterruptsHeld held;
        if (platform::make_directory(folder.substr(0, i))) {
            record.folder_ends[record.folders_made] = static_cast<std::uint16_t>(i);
            record.folders_made = record.folders_made + 1;
        }
    }
}

// The name of a temporary file of this run, in `folder` (empty, or ending in "/"). It is
// short, so it fits wherever the target's name fits.
std::string temporary_name(const std::string& folder, unsigned number) {
    return folder + format_text(".vesk-%lu-%u.tmp", platform::process_id(), number);
}

// Where a temporary file's path is entered in the record of leftovers.
struct LeftoverEntry {
    char (&path)[platform::leftover_path_room];
    volatile std::sig_atomic_t& present;
};

// Makes a fresh temporary file of this run in `folder` with `make`, which is given its path
// and says whether it made it; entered in `entry` from before it exists until the caller
// renames or removes it. The names tried are numbered from `first`: the run's own other
// temporary files have the numbers before it. Empty when none could be made.
template <typename Make>
std::optional<std::string> make_temporary(const std::string& folder, unsigned first,
                                          LeftoverEntry entry, const Make& make) {
    for (unsigned attempt = first; attempt < first + 100; ++attempt) {
        std::string path = temporary_name(folder, attempt);
        const platform::InterruptsHeld held;
        store_path(path, entry.path);
        entry.present = 1;
        if (make(path)) return path;
        entry.present = 0;
        // Anything but a name that is already taken will fail again: stop at once.
        if (!platform::is_regular_file(path)) break;
    }
    return std::nullopt;
}

// The process number of the temporary file named `name` (temporary_name), if it is one.
std::optional<unsigned long> leftover_process(std::string_view name) {
    constexpr std::string_view start = ".vesk-";
    constexpr std::string_view end = ".tmp";
    if (name.size() <= start.size() + end.size() || !name.starts_with(start) ||
        !name.ends_with(end)) {
        return std::nullopt;
    }
    const std::string_view numbers =
        name.substr(start.size(), name.size() - start.size() - end.size());
    const std::size_t dash = numbers.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash + 1 == numbers.size() ||
        dash > 20 || numbers.size() - dash - 1 > 10) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (i != dash && (numbers[i] < '0' || numbers[i] > '9')) return std::nullopt;
    }
    return std::strtoul(std::string(numbers.substr(0, dash)).c_str(), nullptr, 10);
}

// Copies the file at `from` into the open file `to`, its permissions first; false when it
// cannot be read whole.
bool copy_file(const std::string& from, std::FILE* to) {
    OpenFailure why = OpenFailure::unknown;  // a copy that fails is one failure, whatever why
    std::FILE* opened = platform::open_regular_file(from, why);
    if (opened == nullptr) return false;
    OpenFile file(opened);
    platform::copy_permissions(from, to);
    std::uint8_t block[0x4000];
    std::size_t length = 0;
    while ((length = std::fread(block, 1, sizeof block, file.get())) > 0) {
        if (std::fwrite(block, 1, length, to) != length) return false;
    }
    return std::ferror(file.get()) == 0 && std::fflush(to) == 0;
}

// `rest` without empty names and ".", with "name/.." taken out, in the case the system tells
// names apart by.
std::string normal_rest(std::string_view rest) {
    std::vector<std::string_view> names;
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('/'), rest.size());
        const std::string_view name = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        if (name.empty() || name == ".") continue;
        if (name == ".." && !names.empty() && names.back() != "..") {
            names.pop_back();
        } else {
            names.push_back(name);
        }
    }
    std::string joined;
    for (const std::string_view name : names) {
        if (!joined.empty()) joined += '/';
        joined += name;
    }
    if (platform::names_ignore_case) {
        for (char& c : joined) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return joined;
}

// See OutputIdentity. `target` has a name: it does not end in "/".
std::optional<OutputIdentity> output_identity(const std::string& target,
                                              platform::PathKind kind) {
    if (kind == platform::PathKind::unreachable) return std::nullopt;
    if (kind != platform::PathKind::missing) {
        const auto identity = platform::path_identity(target);
        if (!identity) return std::nullopt;
        return OutputIdentity{*identity, {}};
    }
    // Out from the folder the file is to be made in, to the first that exists.
    std::size_t end = target.rfind('/');
    while (true) {
        const std::string folder = end == std::string::npos ? "." : target.substr(0, end + 1);
        if (const auto identity = platform::path_identity(folder)) {
            const std::size_t rest = end == std::string::npos ? 0 : end + 1;
            return OutputIdentity{*identity, normal_rest(std::string_view(target).substr(rest))};
        }
        if (end == std::string::npos) return std::nullopt;
        end = end == 0 ? std::string::npos : target.rfind('/', end - 1);
    }
}

}  // namespace

InputFile read_input_file(const std::string& path, std::uint64_t most_bytes, Code too_big,
                          Bytes room) {
    // A directory, a FIFO or a device is refused, and opening one never blocks.
    OpenFailure why = OpenFailure::unknown;
    std::FILE* opened = platform::open_regular_file(path, why);
    if (opened == nullptr) {
        fail({.code = Code::file_open_error,
              .file = path,
              .numbers = {static_cast<std::int64_t>(why)}});
    }
    OpenFile file(opened);
    const auto identity = platform::open_file_identity(file.get());
    const auto length = platform::open_file_length(file.get());
    if (!identity || !length) fail(Code::file_open_error);
    if (*length > most_bytes) {
        fail({.code = too_big, .file = path, .numbers = {static_cast<std::int64_t>(*length)}});
    }
    if (*length > SIZE_MAX) fail(Code::allocate_memory_error);
    const auto size = static_cast<std::size_t>(*length);
    // Every byte is read over: memory already there is not cleared first.
    if (room.capacity() >= size) {
        room.resize(size);
    } else {
        room = alloc_zeroed(size);
    }
    InputFile input{std::move(room), *identity};
    if (!input.bytes.empty() &&
        std::fread(input.bytes.data(), 1, input.bytes.size(), file.get()) != input.bytes.size()) {
        fail(Code::file_read_error);
    }
    if (!file.close()) fail(Code::file_close_error);
    return input;
}

Bytes read_whole_file(const std::string& path, std::uint64_t most_bytes, Code too_big) {
    return read_input_file(path, most_bytes, too_big).bytes;
}

std::string output_path(std::string_view typed) {
    std::string path(typed);
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    return path;
}

OutputTarget find_output(std::string_view typed) {
    const std::string path = output_path(typed);
    OutputTarget output{path, platform::PathKind::unreachable, std::nullopt};
    const auto target = platform::follow_links(path);
    if (!target || target->empty() || target->back() == '/') return output;
    output.target = *target;
    output.kind = platform::path_kind(output.target);
    output.identity = output_identity(output.target, output.kind);
    return output;
}

bool output_is(const OutputTarget& output, const platform::FileIdentity& input) {
    return output.identity && output.identity->rest.empty() && output.identity->base == input;
}

bool same_output(const OutputTarget& a, const OutputTarget& b) {
    return a.identity && b.identity && *a.identity == *b.identity;
}

OutputWriter::OutputWriter(const Options& options)
    : options_(options),
      leftovers_(std::make_unique<platform::Leftovers>(options.outputs)),
      interrupt_cleanup_(*leftovers_) {}

OutputWriter::~OutputWriter() {
    if (committed_) return;
    const platform::InterruptsHeld held;
    platform::remove_leftovers(*leftovers_);
}

void OutputWriter::write(const OutputTarget& output, std::span<const std::uint8_t> data) {
    VESK_ASSERT(targets_.size() < options_.outputs, "as many outputs as the writer has room for");
    VESK_ASSERT(!committed_, "nothing is written after the commit");
    // What is already at the target is replaced only when it is a file its user may write to:
    // a folder, a FIFO, a device or a write-protected file is left alone. Looked at again, as
    // the outputs written before may have made a folder of the path.
    const platform::PathKind kind = output.kind == platform::PathKind::unreachable
                                        ? output.kind
                                        : platform::path_kind(output.target);
    const bool replacing = kind == platform::PathKind::regular_file;
    if (replacing && !options_.replace) fail(Code::file_exists);
    if (replacing ? !platform::is_writable(output.target) : kind != platform::PathKind::missing) {
        fail(Code::file_create_error);
    }
    const std::string folder = output.target.substr(0, output.target.rfind('/') + 1);
    // A longer path than the record of leftovers holds is one the system refuses too.
    if (folder.size() + longest_temporary_name >= platform::leftover_path_room) {
        fail(Code::file_create_error);
    }
    platform::LeftoverOutput& record = leftovers_->records[targets_.size()];
    make_folders(folder, record);

    // A file that replaces another is private until it has the other's permissions.
    std::FILE* created = nullptr;
    const auto temporary = make_temporary(
        folder, static_cast<unsigned>(targets_.size()), {record.temporary, record.has_temporary},
        [&](const std::string& path) {
            created = platform::create_new_file(path, replacing);
            return created != nullptr;
        });
    if (!temporary) fail(Code::file_create_error);
    OpenFile file(created);
    temporaries_.push_back(*temporary);
    targets_.push_back(output.target);
    if (replacing) platform::copy_permissions(output.target, file.get());
    if (!data.empty() && std::fwrite(data.data(), 1, data.size(), file.get()) != data.size()) {
        fail(Code::file_write_error);
    }
    if (options_.sync ? !platform::sync_file(file.get()) : std::fflush(file.get()) != 0) {
        fail(Code::file_write_error);
    }
    if (!file.close()) fail(Code::file_close_error);
}

// Gives the file at the target of output `output` a second name beside it, numbered after
// every temporary file of the run: a hard link, or where the file system has none, a copy.
bool OutputWriter::keep_aside(std::size_t output) {
    const std::string& target = targets_[output];
    const std::string folder = target.substr(0, target.rfind('/') + 1);
    platform::LeftoverOutput& record = leftovers_->records[output];
    const auto first = static_cast<unsigned>(options_.outputs + output);
    auto aside = make_temporary(folder, first, {record.aside, record.has_aside},
                                [&](const std::string& path) {
                                    return platform::add_hard_link(target, path);
                                });
    if (!aside) {
        aside = make_temporary(folder, first, {record.aside, record.has_aside},
                               [&](const std::string& path) {
                                   std::FILE* created = platform::create_new_file(path, true);
                                   if (created == nullptr) return false;
                                   OpenFile copy(created);
                                   return copy_file(target, copy.get()) && copy.close();
                               });
    }
    if (!aside) return false;
    asides_[output] = std::move(*aside);
    return true;
}

platform::Renamed OutputWriter::place(std::size_t output) {
    if (placing_[output] == Placing::swapped) {
        const platform::Renamed exchanged =
            platform::exchange_files(temporaries_[output], targets_[output]);
        if (exchanged != platform::Renamed::unsupported) return exchanged;
        // A file system without the exchange (nothing was changed): the old file is kept
        // aside now, in the one case where this costs time between the renames.
        placing_[output] = keep_aside(output) ? Placing::kept_aside : Placing::replaced;
    }
    const platform::Renamed renamed =
        platform::rename_to(temporaries_[output], targets_[output], options_.replace);
    if (renamed == platform::Renamed::done) leftovers_->records[output].has_temporary = 0;
    return renamed;
}

void OutputWriter::warm_up_folder() {
    const std::string& first = temporaries_[0];
    const std::string folder = first.substr(0, first.rfind('/') + 1);
    const std::string renamed =
        temporary_name(folder, static_cast<unsigned>(2 * options_.outputs));
    if (platform::rename_to(first, renamed, false) != platform::Renamed::done) return;
    store_path(renamed, leftovers_->records[0].temporary);
    temporaries_[0] = renamed;
}

void OutputWriter::put_back(std::size_t placed) {
    for (std::size_t i = 0; i < placed; ++i) {
        platform::LeftoverOutput& record = leftovers_->records[i];
        // Should a rename back fail too, the old file stays under its second name.
        switch (placing_[i]) {
        case Placing::new_file:
            platform::remove_file(targets_[i]);
            break;
        case Placing::swapped:
            platform::rename_to(temporaries_[i], targets_[i], true);
            record.has_temporary = 0;
            break;
        case Placing::kept_aside:
            platform::rename_to(asides_[i], targets_[i], true);
            record.has_aside = 0;
            break;
        case Placing::replaced:
            break;
        }
    }
}

void OutputWriter::commit() {
    VESK_ASSERT(!committed_, "one commit");
    const std::size_t count = targets_.size();
    asides_.assign(count, {});
    placing_.assign(count, Placing::new_file);
    for (std::size_t i = 0; i < count; ++i) {
        // With one output there is nothing to put back should its rename fail: it replaces
        // the old file outright, which ext4 takes as a sign to write the new file first.
        if (count == 1 || !options_.replace ||
            platform::path_kind(targets_[i]) != platform::PathKind::regular_file) {
            continue;
        }
        // A file that cannot be swapped with its replacement in one step is kept aside
        // beforehand, so that nothing but the renames comes between them.
        if (platform::exchanges_files) {
            placing_[i] = Placing::swapped;
        } else {
            placing_[i] = keep_aside(i) ? Placing::kept_aside : Placing::replaced;
        }
    }
    {
        // Interrupts are held back over the renames, so that a run is never ended between them
        // by one: it then ends with every file in place. Every file was complete (and with
        // `sync`, on the disk) before the first rename, so the renames follow each other at
        // once, and only SIGKILL or a power cut in that instant can leave some outputs new and
        // the others old. A rename that fails, which only the system can make it do (the
        // folder made read-only, a file in use on Windows, a name too long for the file
        // system), is undone with those before it.
        const platform::InterruptsHeld held;
        if (count > 1) warm_up_folder();
        for (std::size_t i = 0; i < count; ++i) {
            const platform::Renamed renamed = place(i);
            if (renamed != platform::Renamed::done) {
                put_back(i);
                // The destructor removes the temporary files left, and the folders made.
                fail(renamed == platform::Renamed::target_exists ? Code::file_exists
                                                                 : Code::file_create_error);
            }
        }
        for (std::size_t i = 0; i < count; ++i) leftovers_->records[i].folders_made = 0;
        committed_ = true;
    }
    // The old files, swapped to the temporary names or kept aside, are let go.
    for (std::size_t i = 0; i < count; ++i) {
        platform::LeftoverOutput& record = leftovers_->records[i];
        const platform::InterruptsHeld held;
        if (placing_[i] == Placing::swapped) {
            platform::remove_file(temporaries_[i]);
            record.has_temporary = 0;
        } else if (placing_[i] == Placing::kept_aside) {
            platform::remove_file(asides_[i]);
            record.has_aside = 0;
        }
    }
}

std::vector<LeftoverFile> clear_leftover_files(std::span<const OutputTarget> outputs) {
    std::vector<std::string> folders;
    for (const OutputTarget& output : outputs) {
        std::string folder = output.target.substr(0, output.target.rfind('/') + 1);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
            folders.push_back(std::move(folder));
        }
    }
    std::vector<LeftoverFile> found;
    for (const std::string& folder : folders) {
        for (const std::string& name : platform::folder_names(folder)) {
            const auto process = leftover_process(name);
            if (!process) continue;
            const std::string path = folder + name;
            if (!platform::is_regular_file(path)) continue;
            found.push_back({path, *process, LeftoverFile::Fate::kept});
        }
    }
    std::sort(found.begin(), found.end(),
              [](const LeftoverFile& a, const LeftoverFile& b) { return a.path < b.path; });
    std::vector<LeftoverFile> left;
    for (LeftoverFile& leftover : found) {
        if (leftover.process == platform::process_id() ||
            !platform::process_is_running(leftover.process)) {
            if (platform::remove_file(leftover.path)) {
                leftover.fate = LeftoverFile::Fate::removed;
            } else if (platform::path_kind(leftover.path) == platform::PathKind::missing) {
                // Gone since the folder was read: a run that was still going on then has
                // renamed or removed it and ended, as two decoders started at once in one
                // folder do. Nothing was left, so there is nothing to report.
                continue;
            } else {
                leftover.fate = LeftoverFile::Fate::not_removed;
            }
        }
        left.push_back(std::move(leftover));
    }
    return left;
}

}  // namespace vesk
