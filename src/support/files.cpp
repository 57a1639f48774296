#include "support/files.hpp"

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

// Creates a fresh file in `folder` (empty, or ending in "/") whose name no other file there
// has, entered in `record` from before it exists until the caller renames or removes it. The
// name is short, so it fits wherever the target's name fits. The names tried are numbered
// from `first`: the run's own earlier temporary files have the numbers before it.
std::FILE* create_temporary(const std::string& folder, bool owner_only, unsigned first,
                            platform::LeftoverOutput& record, std::string& temporary_path) {
    for (unsigned attempt = first; attempt < first + 100; ++attempt) {
        temporary_path =
            folder + format_text(".vesk-%lu-%u.tmp", platform::process_id(), attempt);
        const platform::InterruptsHeld held;
        store_path(temporary_path, record.temporary);
        record.has_temporary = 1;
        if (std::FILE* file = platform::create_new_file(temporary_path, owner_only)) return file;
        record.has_temporary = 0;
        // Anything but a name that is already taken will fail again: stop at once.
        if (!platform::is_regular_file(temporary_path)) break;
    }
    fail(Code::file_create_error);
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

InputFile read_input_file(const std::string& path, std::uint64_t most_bytes, Code too_big) {
    // A directory, a FIFO or a device is refused, and opening one never blocks.
    std::FILE* opened = platform::open_regular_file(path);
    if (opened == nullptr) fail(Code::file_open_error);
    OpenFile file(opened);
    const auto identity = platform::open_file_identity(file.get());
    const auto length = platform::open_file_length(file.get());
    if (!identity || !length) fail(Code::file_open_error);
    if (*length > most_bytes) {
        fail({.code = too_big, .file = path, .numbers = {static_cast<std::int64_t>(*length)}});
    }
    if (*length > SIZE_MAX) fail(Code::allocate_memory_error);
    InputFile input{alloc_zeroed(static_cast<std::size_t>(*length)), *identity};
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

OutputWriter::OutputWriter()
    : leftovers_(std::make_unique<platform::Leftovers>()), interrupt_cleanup_(*leftovers_) {}

OutputWriter::~OutputWriter() {
    if (committed_) return;
    const platform::InterruptsHeld held;
    platform::remove_leftovers(*leftovers_);
}

void OutputWriter::write(const OutputTarget& output, std::span<const std::uint8_t> data) {
    VESK_ASSERT(targets_.size() < platform::leftover_outputs, "a run writes at most two files");
    VESK_ASSERT(!committed_, "nothing is written after the commit");
    // What is already at the target is replaced only when it is a file its user may write to:
    // a folder, a FIFO, a device or a write-protected file is left alone. Looked at again, as
    // the outputs written before may have made a folder of the path.
    const platform::PathKind kind = output.kind == platform::PathKind::unreachable
                                        ? output.kind
                                        : platform::path_kind(output.target);
    const bool replacing = kind == platform::PathKind::regular_file;
    if (replacing ? !platform::is_writable(output.target) : kind != platform::PathKind::missing) {
        fail(Code::file_create_error);
    }
    const std::string folder = output.target.substr(0, output.target.rfind('/') + 1);
    // A longer path than the record of leftovers holds is one the system refuses too.
    if (folder.size() + longest_temporary_name >= platform::leftover_path_room) {
        fail(Code::file_create_error);
    }
    platform::LeftoverOutput& record = leftovers_->outputs[targets_.size()];
    make_folders(folder, record);

    std::string temporary_path;
    // A file that replaces another is private until it has the other's permissions.
    OpenFile file(create_temporary(folder, replacing, static_cast<unsigned>(targets_.size()),
                                   record, temporary_path));
    temporaries_.push_back(temporary_path);
    targets_.push_back(output.target);
    if (replacing) platform::copy_permissions(output.target, file.get());
    if (!data.empty() && std::fwrite(data.data(), 1, data.size(), file.get()) != data.size()) {
        fail(Code::file_write_error);
    }
    if (std::fflush(file.get()) != 0) fail(Code::file_write_error);
    if (!file.close()) fail(Code::file_close_error);
}

void OutputWriter::commit() {
    VESK_ASSERT(!committed_, "one commit");
    // Interrupts are held back over the renames, so that a run is never ended between them by
    // one: it then ends with every file in place. Only a failure of a rename itself, which
    // can come from the system alone (the folder made read-only, the disk failing, in the
    // moment since the temporary file was made there), can still leave the files before it
    // replaced and those after it as they were: the decoder's new font beside its old script.
    const platform::InterruptsHeld held;
    for (std::size_t i = 0; i < targets_.size(); ++i) {
        if (!platform::rename_replacing(temporaries_[i], targets_[i])) {
            fail(Code::file_create_error);  // the destructor removes the temporaries left
        }
        leftovers_->outputs[i].has_temporary = 0;
    }
    for (platform::LeftoverOutput& output : leftovers_->outputs) output.folders_made = 0;
    committed_ = true;
}

}  // namespace vesk
