// SPDX-License-Identifier: MIT
// kestravo.hpp - a small header-only C++ companion to the C interfaces in
// kestravo.h and kestravo_ext.h.
//
// It adds:
//   - short_str: a length-prefixed string built from a std::string_view, with
//     an exception instead of a silent cut when the text is too long, and
//     to_string() to turn a ShortStr the library wrote back into std::string;
//   - result: the result codes as an enum class, with message() and
//     describe() ("file not found (2)");
//   - one function per operation (probe, exists, free_name, split, info,
//     set_info, copy, move, compare) taking std::filesystem::path names and
//     throwing kestravo::error for a failure: the code, the names involved
//     and, for a fatal error, its number, site and message;
//   - compare_result: an RAII reader of a compare result file (open, flags,
//     count, records read in bulk, range-for, close in the destructor, which
//     removes a file that is not kept); result_file: how a result file's
//     length stands to its header;
//   - host_path: the host file a DOS name reaches (kestravo_host_path).
//
// Every call runs in the library's return mode (kestravo_fatal_mode) for its
// duration, so no failure ends the program; the calling thread's own mode is
// put back afterwards. Everything goes through the exported C operations;
// the header needs C++17 or later and links against the library like any C
// caller.
#ifndef KESTRAVO_HPP
#define KESTRAVO_HPP

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#if defined(__unix__) || defined(__APPLE__)
#include <sys/stat.h>
#include <unistd.h>
#define KESTRAVO_HPP_POSIX 1
#endif
#if defined(__linux__)
#include <sched.h>
#endif

#include "kestravo.h"
#include "kestravo_ext.h"

namespace kestravo {

// ---- Result codes -----------------------------------------------------------

enum class result : std::uint8_t {
    ok = RC_OK,
    same_file = RC_SAMEFILE,
    file_not_found = RC_FILENOTFOUND,
    path_not_found = RC_PATHNOTFOUND,
    too_many_files = RC_TOOMANYFILES,
    access_denied = RC_ACCESSDENIED,
    short_write = RC_SHORTWRITE,
    same_compare = RC_SAMECOMPARE,
    bad_signature = RC_BADSIGNATURE,
    invalid_drive = RC_INVALIDDRIVE,
    current_dir = RC_CURRENTDIR,
    disk_read = RC_DISKREAD,
    disk_write = RC_DISKWRITE,
    not_assigned = RC_NOTASSIGNED,
    not_open = RC_NOTOPEN,
    file_too_large = RC_FILETOOLARGE,
    source_changed = RC_SOURCECHANGED,
    // Codes of the host, passed on as they are.
    not_same_device = RC_NOTSAMEDEVICE,
    seek_error = RC_SEEKERROR,
    write_fault = RC_WRITEFAULT,
    read_fault = RC_READFAULT,
    general_failure = RC_GENERALFAILURE,
    disk_full = RC_DISKFULL,
    file_exists = RC_FILEEXISTS,
    // Codes of the kestravo_ extensions.
    invalid_parameter = RC_INVALIDPARAM,
    buffer_too_small = RC_BUFFERTOOSMALL,
    // A fatal error's number, as an operation returns it in return mode.
    stack_overflow = RC_STACKOVERFLOW,
};

// Whether a code's words hold for it as an operation's result, as the number
// of a fatal error, or both: 6 is COPYFILE's short write as a result and the
// host's invalid handle as a fatal error (so are 1, 7 and 8).
enum class code_use : std::uint8_t { both, result_only, fatal_only };

struct code_info {
    std::uint16_t number;
    code_use use;
    std::string_view name;     // its name in kestravo.h or kestravo_ext.h
    std::string_view message;  // a short English message
};

// Every code a caller can receive, once. The tool takes its words from here,
// and the Python package's table is held to it by its tests.
inline constexpr code_info codes[] = {
    {RC_OK, code_use::both, "RC_OK", "ok"},
    {RC_SAMEFILE, code_use::result_only, "RC_SAMEFILE", "source and destination are the same file"},
    {RC_INVALIDFUNCTION, code_use::fatal_only, "RC_INVALIDFUNCTION", "invalid function"},
    {RC_FILENOTFOUND, code_use::both, "RC_FILENOTFOUND", "file not found"},
    {RC_PATHNOTFOUND, code_use::both, "RC_PATHNOTFOUND", "path not found"},
    {RC_TOOMANYFILES, code_use::both, "RC_TOOMANYFILES", "too many open files"},
    {RC_ACCESSDENIED, code_use::both, "RC_ACCESSDENIED", "access denied"},
    {RC_SHORTWRITE, code_use::result_only, "RC_SHORTWRITE", "short write: fewer bytes written than read"},
    {RC_INVALIDHANDLE, code_use::fatal_only, "RC_INVALIDHANDLE", "invalid handle"},
    {RC_SAMECOMPARE, code_use::result_only, "RC_SAMECOMPARE", "the two names are the same file"},
    {RC_ARENATRASHED, code_use::fatal_only, "RC_ARENATRASHED", "memory damaged"},
    {RC_BADSIGNATURE, code_use::result_only, "RC_BADSIGNATURE", "not a compare result file"},
    {RC_NOTENOUGHMEMORY, code_use::fatal_only, "RC_NOTENOUGHMEMORY", "not enough memory"},
    {RC_INVALIDDRIVE, code_use::both, "RC_INVALIDDRIVE", "invalid drive"},
    {RC_CURRENTDIR, code_use::both, "RC_CURRENTDIR", "the current directory cannot be removed"},
    {RC_NOTSAMEDEVICE, code_use::both, "RC_NOTSAMEDEVICE", "not the same device"},
    {RC_SEEKERROR, code_use::both, "RC_SEEKERROR", "seek error"},
    {RC_WRITEFAULT, code_use::both, "RC_WRITEFAULT", "write fault"},
    {RC_READFAULT, code_use::both, "RC_READFAULT", "read fault"},
    {RC_GENERALFAILURE, code_use::both, "RC_GENERALFAILURE", "general failure"},
    {RC_DISKFULL, code_use::both, "RC_DISKFULL", "disk full"},
    {RC_FILEEXISTS, code_use::both, "RC_FILEEXISTS", "file exists"},
    {RC_INVALIDPARAM, code_use::both, "RC_INVALIDPARAM", "invalid parameter"},
    {RC_DISKREAD, code_use::both, "RC_DISKREAD", "disk read error"},
    {RC_DISKWRITE, code_use::both, "RC_DISKWRITE", "disk write error"},
    {RC_NOTASSIGNED, code_use::both, "RC_NOTASSIGNED", "file not assigned"},
    {RC_NOTOPEN, code_use::both, "RC_NOTOPEN", "file not open"},
    {RC_BUFFERTOOSMALL, code_use::both, "RC_BUFFERTOOSMALL", "buffer too small"},
    {RC_STACKOVERFLOW, code_use::both, "RC_STACKOVERFLOW", "stack overflow"},
    {RC_FILETOOLARGE, code_use::both, "RC_FILETOOLARGE", "file too large (2 GiB or more)"},
    {RC_SOURCECHANGED, code_use::both, "RC_SOURCECHANGED",
     "the source changed while it was moved; it was kept"},
};

namespace detail {

constexpr const code_info* find_code(std::uint16_t number, code_use skip) noexcept {
    for (const code_info& c : codes)
        if (c.number == number && c.use != skip) return &c;
    return nullptr;
}

}  // namespace detail

// A short English message for a code. Codes the library passes on from the
// operating system without a name of their own give "unknown result code".
constexpr std::string_view message(result code) noexcept {
    const code_info* c = detail::find_code(static_cast<std::uint16_t>(code), code_use::fatal_only);
    return c != nullptr ? c->message : "unknown result code";
}

// The message for the number of a fatal error, which is the host's code
// where the two differ (1, 6, 7, 8: invalid function, invalid handle, ...).
constexpr std::string_view fatal_message(std::uint16_t number) noexcept {
    const code_info* c = detail::find_code(number, code_use::result_only);
    return c != nullptr ? c->message : "unknown result code";
}

// "file not found (2)": the message followed by the number.
inline std::string describe(result code) {
    std::string text(message(code));
    text += " (";
    text += std::to_string(static_cast<unsigned>(code));
    text += ')';
    return text;
}

// A fatal error that an operation met and returned from (return mode): the
// number (3, 5, 101, 202, ...), the check that failed, and the exact line
// that exit mode would have printed.
struct fatal_info {
    std::uint16_t number = 0;
    std::uint16_t unit = 0;
    std::uint16_t offset = 0;
    std::string message;  // "Runtime error 003 at 0001:0301."
};

// The calling thread's last fatal error, if its last operation ended in one.
inline std::optional<fatal_info> last_fatal() {
    kestravo_fatal_info raw;
    if (kestravo_last_fatal(&raw) != 1) return std::nullopt;
    return fatal_info{raw.number, raw.unit, raw.offset, raw.message};
}

// ---- Check sites --------------------------------------------------------------

// What a check of the library was doing when it failed.
enum class step : std::uint8_t { enter, open, create, read, read_size, write, close, erase };

// Which of the call's files a check concerns.
enum class concerns : std::uint8_t {
    operation,    // none: the operation as a whole (a check on entry)
    first,        // the first name: the source, the first compared file
    second,       // the second name: the destination, the second compared file
    either,       // one of the call's files; the check does not tell which
    info_file,    // the file GETFILEINFO or SETFILEINFO works on
    result_file,  // the result file COMPAREFILE writes
    read_file,    // the compare result file the reader works on
};

struct site_info {
    std::uint16_t offset;        // as kestravo_fatal_info and the message show it (0001:OOOO)
    std::string_view operation;  // the operation that holds the check
    kestravo::step step;
    kestravo::concerns file;
};

// The site at which any operation ends when the standard library fails inside
// it: memory ran out (error 4, not a lack of handles here), or another failure
// it reports by exception (31).
inline constexpr std::uint16_t library_failure_site = 0x0030;

// Every check site of the library, once. A site keeps its number for good,
// so the table only grows.
inline constexpr site_info check_sites[] = {
    // Operation entries: the room on the caller's stack (error 202).
    {0x0010, "LibraryInit", step::enter, concerns::operation},
    {0x0011, "KESTRAVOVER", step::enter, concerns::operation},
    {0x0012, "WEP", step::enter, concerns::operation},
    {0x0013, "FILEEXIST", step::enter, concerns::operation},
    {0x0014, "GETFREEFILE", step::enter, concerns::operation},
    {0x0015, "SEPARATEFILENAME", step::enter, concerns::operation},
    {0x0016, "GETFILEINFO", step::enter, concerns::operation},
    {0x0017, "SETFILEINFO", step::enter, concerns::operation},
    {0x0018, "COPYFILE", step::enter, concerns::operation},
    {0x0019, "RENAMEFILE", step::enter, concerns::operation},
    {0x001A, "COMPAREFILE", step::enter, concerns::operation},
    {0x001B, "OPENCOMPAREFILE", step::enter, concerns::operation},
    {0x001C, "CHECKCOMPAREATTR", step::enter, concerns::operation},
    {0x001D, "GETCOMPAREERRNUM", step::enter, concerns::operation},
    {0x001E, "GETCOMPAREERRREC", step::enter, concerns::operation},
    {0x001F, "CLOSECOMPAREFILE", step::enter, concerns::operation},
    {0x0020, "kestravo_read_records", step::enter, concerns::operation},
    {library_failure_site, "every operation", step::enter, concerns::operation},
    // The close after the probing open.
    {0x0100, "FILEEXIST", step::close, concerns::either},
    {0x0200, "GETFILEINFO", step::open, concerns::info_file},
    {0x0201, "GETFILEINFO", step::read_size, concerns::info_file},
    {0x0202, "GETFILEINFO", step::close, concerns::info_file},
    {0x0210, "SETFILEINFO", step::open, concerns::info_file},
    {0x0211, "SETFILEINFO", step::close, concerns::info_file},
    {0x0300, "COPYFILE", step::open, concerns::first},
    {0x0301, "COPYFILE", step::create, concerns::second},
    {0x0302, "COPYFILE", step::read, concerns::first},
    {0x0303, "COPYFILE", step::write, concerns::second},
    {0x0304, "COPYFILE", step::close, concerns::first},
    {0x0305, "COPYFILE", step::close, concerns::second},
    {0x0310, "RENAMEFILE", step::erase, concerns::first},  // the source, after the copy
    {0x0400, "COMPAREFILE", step::create, concerns::result_file},
    {0x0401, "COMPAREFILE", step::write, concerns::result_file},  // the signature
    {0x0402, "COMPAREFILE", step::write, concerns::result_file},  // the three flags
    {0x0403, "COMPAREFILE", step::write, concerns::result_file},
    {0x0404, "COMPAREFILE", step::write, concerns::result_file},
    {0x0405, "COMPAREFILE", step::open, concerns::first},
    {0x0406, "COMPAREFILE", step::open, concerns::second},
    {0x0407, "COMPAREFILE", step::write, concerns::result_file},  // the count
    {0x0408, "COMPAREFILE", step::read, concerns::first},
    {0x0409, "COMPAREFILE", step::read, concerns::second},
    {0x040B, "COMPAREFILE", step::write, concerns::result_file},  // a record
    {0x040C, "COMPAREFILE", step::write, concerns::result_file},  // the seek to the count
    {0x040D, "COMPAREFILE", step::write, concerns::result_file},  // the final count
    {0x040E, "COMPAREFILE", step::close, concerns::first},
    {0x040F, "COMPAREFILE", step::close, concerns::second},
    {0x0410, "COMPAREFILE", step::close, concerns::result_file},
    // The size of a file of 2 GiB or more.
    {0x0411, "COMPAREFILE", step::open, concerns::either},
    {0x0412, "COMPAREFILE", step::close, concerns::either},
    {0x0413, "COMPAREFILE", step::read_size, concerns::either},
    {0x0500, "OPENCOMPAREFILE", step::open, concerns::read_file},
    {0x0501, "OPENCOMPAREFILE", step::read, concerns::read_file},
    {0x0502, "OPENCOMPAREFILE", step::close, concerns::read_file},  // too short
    {0x0503, "OPENCOMPAREFILE", step::close, concerns::read_file},  // no signature
    {0x0510, "CHECKCOMPAREATTR", step::read, concerns::read_file},
    {0x0520, "CLOSECOMPAREFILE", step::close, concerns::read_file},
};

// The site of a check, or null for a number the table does not hold.
constexpr const site_info* find_site(std::uint16_t offset) noexcept {
    for (const site_info& site : check_sites)
        if (site.offset == offset) return &site;
    return nullptr;
}

// Which of the names a failure concerns, where the library tells it.
enum class subject : std::uint8_t { unknown, first, second, result_file };

namespace detail {

// The name a fatal error's check concerns, by the check's site: the first or
// the second name of a copy, a move or a comparison, or the comparison's
// result file; unknown for any other site and for one the table does not hold.
constexpr subject fatal_subject(std::uint16_t offset) noexcept {
    const site_info* site = find_site(offset);
    if (site == nullptr) return subject::unknown;
    switch (site->file) {
        case concerns::first: return subject::first;
        case concerns::second: return subject::second;
        case concerns::result_file: return subject::result_file;
        default: return subject::unknown;
    }
}

inline std::string quoted(const std::filesystem::path& name) { return "'" + name.string() + "'"; }

}  // namespace detail

// The exception the functions below throw for a failed operation: the code,
// the operation ("copy", "compare", ...), the names it was given and, when
// the failure was a fatal error, its details. what() reads
// "copy 'a.txt' -> 'nodir/b.txt': path not found (3)", and for the reader's
// open, which names no operation, "r.cmp: file not found (2)".
class error : public std::runtime_error {
public:
    explicit error(result code) : std::runtime_error(describe(code)), code_(code) {}
    error(result code, const std::string& context)
        : std::runtime_error(context + ": " + describe(code)), code_(code) {}
    error(result code, std::string operation, std::vector<std::filesystem::path> paths,
          std::optional<fatal_info> fatal = std::nullopt)
        : std::runtime_error(text(code, operation, paths, fatal)),
          code_(code),
          operation_(std::move(operation)),
          paths_(std::move(paths)),
          fatal_(std::move(fatal)) {}

    result code() const noexcept { return code_; }
    const std::string& operation() const noexcept { return operation_; }
    const std::vector<std::filesystem::path>& paths() const noexcept { return paths_; }
    // The first and the second name, empty where the operation had none.
    std::filesystem::path path1() const { return paths_.empty() ? std::filesystem::path() : paths_[0]; }
    std::filesystem::path path2() const { return paths_.size() < 2 ? std::filesystem::path() : paths_[1]; }
    // Set when the failure was a fatal error the operation returned from.
    const std::optional<fatal_info>& fatal() const noexcept { return fatal_; }
    // Which name the failure concerns, where the library tells it (fatal
    // errors at a check that belongs to one of them).
    kestravo::subject subject() const noexcept {
        return fatal_ ? detail::fatal_subject(fatal_->offset) : kestravo::subject::unknown;
    }

private:
    static std::string text(result code, const std::string& operation,
                            const std::vector<std::filesystem::path>& paths,
                            const std::optional<fatal_info>& fatal) {
        // Without an operation: "r.cmp: ...", the name alone.
        std::string out = operation;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            if (operation.empty()) {
                out += (i == 0 ? "" : " -> ") + paths[i].string();
            } else {
                out += (i == 0 ? " " : " -> ") + detail::quoted(paths[i]);
            }
        }
        out += ": ";
        if (fatal) {
            out += fatal_message(fatal->number);
            out += " (" + std::to_string(fatal->number) + ")";
        } else {
            out += describe(code);
        }
        return out;
    }

    result code_;
    std::string operation_;
    std::vector<std::filesystem::path> paths_;
    std::optional<fatal_info> fatal_;
};

// ---- Short strings ----------------------------------------------------------

inline constexpr std::size_t short_str_capacity = 255;

// Thrown for a text that does not fit a ShortStr (more than 255 characters).
class name_too_long : public std::length_error {
public:
    explicit name_too_long(std::size_t length)
        : std::length_error("name too long: " + std::to_string(length) +
                            " characters, at most 255 fit"),
          length_(length) {}
    std::size_t length() const noexcept { return length_; }

private:
    std::size_t length_;
};

// A ShortStr as a value: 256 bytes, the length byte first. data() is what the
// C operations take as a ShortStr argument or a 256-byte result buffer.
class short_str {
public:
    short_str() noexcept = default;
    explicit short_str(std::string_view text) { assign(text); }

    void assign(std::string_view text) {
        if (text.size() > short_str_capacity) throw name_too_long(text.size());
        bytes_[0] = static_cast<std::uint8_t>(text.size());
        std::memcpy(bytes_.data() + 1, text.data(), text.size());
    }

    const std::uint8_t* data() const noexcept { return bytes_.data(); }
    std::uint8_t* data() noexcept { return bytes_.data(); }
    std::size_t size() const noexcept { return bytes_[0]; }
    bool empty() const noexcept { return bytes_[0] == 0; }
    std::string_view view() const noexcept {
        return {reinterpret_cast<const char*>(bytes_.data() + 1), size()};
    }
    std::string str() const { return std::string(view()); }

private:
    std::array<std::uint8_t, 256> bytes_{};
};

// The text of a ShortStr that the library wrote (a length byte, then the
// characters).
inline std::string to_string(const std::uint8_t* text) {
    return std::string(reinterpret_cast<const char*>(text + 1), text[0]);
}

// Store text into a 256-byte ShortStr field such as FILEINFO::Name.
inline void store(std::uint8_t (&field)[256], std::string_view text) {
    if (text.size() > short_str_capacity) throw name_too_long(text.size());
    field[0] = static_cast<std::uint8_t>(text.size());
    std::memcpy(field + 1, text.data(), text.size());
}

// ---- Operations ---------------------------------------------------------------

namespace detail {

// Return mode for the calling thread while one call runs; its own mode is
// put back afterwards.
class return_mode {
public:
    return_mode() noexcept : previous_(kestravo_fatal_mode(KESTRAVO_FATAL_RETURN)) {}
    ~return_mode() { kestravo_fatal_mode(previous_); }
    return_mode(const return_mode&) = delete;
    return_mode& operator=(const return_mode&) = delete;

private:
    int previous_;
};

// A name as the library takes it; throws name_too_long beyond 255 bytes.
inline short_str name_of(const std::filesystem::path& name) { return short_str(name.string()); }

[[noreturn]] inline void fail(result code, const char* operation,
                              std::vector<std::filesystem::path> paths) {
    throw error(code, operation, std::move(paths), last_fatal());
}

// Throws when the operation that just returned ended in a fatal error.
inline void check_fatal(const char* operation, std::vector<std::filesystem::path> paths) {
    if (std::optional<fatal_info> fatal = last_fatal()) {
        auto code = static_cast<result>(fatal->number & 0xFF);
        throw error(code, operation, std::move(paths), std::move(fatal));
    }
}

// The whole text that kestravo_host_path or kestravo_dos_name gives for
// text, or its code.
template <typename Function>
inline result whole_text(Function function, const std::string& text, std::string& out) {
    std::string buffer(4096, '\0');
    for (;;) {
        std::size_t length = 0;
        detail::return_mode mode;
        const auto code = static_cast<result>(function(text.c_str(), buffer.data(), buffer.size(), &length));
        if (code == static_cast<result>(RC_BUFFERTOOSMALL) && length >= buffer.size()) {
            buffer.assign(length + 1, '\0');
            continue;
        }
        if (code == result::ok) out.assign(buffer.data(), length);
        return code;
    }
}

}  // namespace detail

// kestravo_host_path: the absolute host path of the file a DOS name reaches
// (the file every operation given that name works on; it need not exist).
// Throws kestravo::error (path_not_found, ...) when the name reaches none.
inline std::filesystem::path host_path(std::string_view dos_name) {
    std::string out;
    const result code = detail::whole_text(kestravo_host_path, std::string(dos_name), out);
    if (code != result::ok) throw error(code, "host path", {std::filesystem::path(std::string(dos_name))});
    return std::filesystem::path(out);
}

// FILEEXIST: the probe's answer (ok: the file opens for reading and writing;
// access_denied: it is there but read-only or a directory; file_not_found,
// path_not_found, ...). Throws only for a fatal error.
inline result probe(const std::filesystem::path& name) {
    const short_str text = detail::name_of(name);
    detail::return_mode mode;
    const auto code = static_cast<result>(FILEEXIST(text.data()));
    detail::check_fatal("probe", {name});
    return code;
}

// True when the probe finds the file, writable or read-only (the DOS sense
// of "exists").
inline bool exists(const std::filesystem::path& name) {
    const result code = probe(name);
    return code == result::ok || code == result::access_denied;
}

// GETFREEFILE: eight capital letters that no file in the current directory
// bears; empty when none could be found.
inline std::string free_name() {
    std::uint8_t out[256] = {};
    detail::return_mode mode;
    GETFREEFILE(out);
    detail::check_fatal("free name", {});
    return to_string(out);
}

// SEPARATEFILENAME: drive letter, directory, name and extension, upper case,
// with the current drive and directory filled in.
struct split_name {
    char drive = 0;
    std::string directory;
    std::string name;
    std::string extension;
};

inline split_name split(const std::filesystem::path& path) {
    const short_str text = detail::name_of(path);
    std::uint8_t dir[256] = {}, name[256] = {}, ext[256] = {};
    char drive = 0;
    detail::return_mode mode;
    SEPARATEFILENAME(text.data(), &drive, dir, 255, name, 255, ext, 255);
    detail::check_fatal("split", {path});
    return {drive, to_string(dir), to_string(name), to_string(ext)};
}

// GETFILEINFO: DOS attributes, size (2147483647 for 2 GiB or more) and the
// packed DOS time stamp (date high, time low).
struct file_info {
    std::uint16_t attributes = 0;
    std::int32_t size = 0;
    std::uint32_t time = 0;
};

inline file_info info(const std::filesystem::path& name) {
    FILEINFO record{};
    store(record.Name, name.string());
    detail::return_mode mode;
    const auto code = static_cast<result>(GETFILEINFO(&record));
    if (code != result::ok) detail::fail(code, "info", {name});
    return {record.Attr, record.Size, record.Time};
}

// SETFILEINFO: apply attributes and a packed DOS time stamp.
inline void set_info(const std::filesystem::path& name, std::uint16_t attributes, std::uint32_t time) {
    FILEINFO record{};
    store(record.Name, name.string());
    record.Attr = attributes;
    record.Time = time;
    detail::return_mode mode;
    const auto code = static_cast<result>(SETFILEINFO(&record));
    if (code != result::ok) detail::fail(code, "set info", {name});
}

// COPYFILE: the copy gets the source's attributes and time stamp.
inline void copy(const std::filesystem::path& from, const std::filesystem::path& to) {
    const short_str a = detail::name_of(from), b = detail::name_of(to);
    detail::return_mode mode;
    const auto code = static_cast<result>(COPYFILE(a.data(), b.data()));
    if (code != result::ok) detail::fail(code, "copy", {from, to});
}

// RENAMEFILE: move a file (in one step where the host can, else a copy and
// the erase of the source). source_changed means the copy is made and the
// source kept because it changed meanwhile; it is thrown like any failure.
inline void move(const std::filesystem::path& from, const std::filesystem::path& to) {
    const short_str a = detail::name_of(from), b = detail::name_of(to);
    detail::return_mode mode;
    const auto code = static_cast<result>(RENAMEFILE(a.data(), b.data()));
    if (code != result::ok) detail::fail(code, "move", {from, to});
}

// ---- Compare result reader ----------------------------------------------------

// A compare result file's length and its header: the 19-byte header (the
// signature, the size, attribute and time flags, the signed count of
// records), then 6 bytes a record, nothing after the last. compare_result
// and the kestravo tool refuse a file that is not whole by judge().
namespace result_file {

inline constexpr std::uint64_t header_size = 19;
inline constexpr std::uint64_t record_size = 6;

// The length of a whole file of count (0 or more) records.
constexpr std::uint64_t length_of(std::int32_t count) noexcept {
    return header_size + record_size * static_cast<std::uint64_t>(count);
}

// How a file stands to its header.
enum class fit : std::uint8_t {
    whole,           // the header and the records it announces, nothing more
    header_cut,      // fewer bytes than the header
    no_flags,        // the header ends before its three flags
    negative_count,  // the header announces fewer than 0 records
    records_cut,     // the file ends before the last record the header announces
    extra_bytes,     // bytes after the last record the header announces
};

// A file cut short (a comparison that stopped, a copy that did not finish),
// rather than one that holds something its header does not announce.
constexpr bool incomplete(fit f) noexcept {
    return f == fit::header_cut || f == fit::no_flags || f == fit::records_cut;
}

// length: the file's length, when it is known (without it only the header is
// judged); flags_read: CHECKCOMPAREATTR read the three flags; count:
// GETCOMPAREERRNUM's answer (anything when the flags were not read).
constexpr fit judge(std::optional<std::uint64_t> length, bool flags_read, std::int32_t count) noexcept {
    if (length && *length < header_size) return fit::header_cut;
    if (!flags_read) return fit::no_flags;
    if (count < 0) return fit::negative_count;
    if (length && *length < length_of(count)) return fit::records_cut;
    if (length && *length > length_of(count)) return fit::extra_bytes;
    return fit::whole;
}

}  // namespace result_file

// An open compare result file. The constructor opens it (OPENCOMPAREFILE)
// and throws kestravo::error: bad_signature for a file that is no compare
// result file, or the code of the failed open (file_not_found, ...). The
// destructor closes it and, unless it is kept, removes it: exactly the file
// that was opened (on a POSIX host by its device and inode, checked before
// the removal), whatever its name stands for by then. A file opened by name
// is kept unless keep is false; one that compare() made is not, unless
// compare was asked to keep it. path() is the file on the host. Records are
// read in runs of `run` records through kestravo_read_records and kept for
// the next ones, so a range-for over the records costs one positioning and
// one read per run. Not for use by several threads at once.
class compare_result {
public:
    // The flag bits of CHECKCOMPAREATTR: a bit is set when that property of
    // the two compared files is equal.
    static constexpr std::uint16_t size_equal = CMPATTR_SIZE;
    static constexpr std::uint16_t attr_equal = CMPATTR_ATTR;
    static constexpr std::uint16_t time_equal = CMPATTR_TIME;
    // Records read at once.
    static constexpr std::int32_t run = 4096;

    explicit compare_result(std::string_view name, bool keep = true) {
        open(name, std::filesystem::path(std::string(name)), keep);
    }
    explicit compare_result(const char* name, bool keep = true) : compare_result(std::string_view(name), keep) {}
    explicit compare_result(const std::string& name, bool keep = true)
        : compare_result(std::string_view(name), keep) {}
    explicit compare_result(const std::filesystem::path& name, bool keep = true) { open(name.string(), name, keep); }

    compare_result(const compare_result&) = delete;
    compare_result& operator=(const compare_result&) = delete;

    compare_result(compare_result&& other) noexcept { take(other); }
    compare_result& operator=(compare_result&& other) noexcept {
        if (this != &other) {
            close();
            take(other);
        }
        return *this;
    }

    ~compare_result() { close(); }

    // Closes the file and, unless it is kept, removes it (and the private
    // directory compare() made it in).
    void close() noexcept {
        if (!open_) return;
        {
            detail::return_mode mode;
            CLOSECOMPAREFILE(&info_);
        }
        open_ = false;
        if (keep_) return;
        std::error_code ignored;
#if defined(KESTRAVO_HPP_POSIX)
        struct stat now;
        if (identified_ && ::lstat(path_.c_str(), &now) == 0 && S_ISREG(now.st_mode) && now.st_dev == device_ &&
            now.st_ino == inode_) {
            std::filesystem::remove(path_, ignored);
        }
#else
        std::filesystem::remove(path_, ignored);
#endif
        if (!privateDir_.empty()) std::filesystem::remove(privateDir_, ignored);
    }
    bool is_open() const noexcept { return open_; }

    // The file on the host, absolute.
    const std::filesystem::path& path() const noexcept { return path_; }
    // The library's name for it: the name it was opened by.
    const std::string& name() const noexcept { return name_; }
    // Whether close() leaves the file where it is.
    bool keep() const noexcept { return keep_; }
    void keep(bool value) noexcept { keep_ = value; }

    // The CMPATTR_ bits, or nothing when the header is too short to hold the
    // three flag bytes.
    std::optional<std::uint16_t> flags() const {
        std::uint16_t bits = 0;
        detail::return_mode mode;
        const std::uint8_t read = CHECKCOMPAREATTR(&info_, &bits);
        detail::check_fatal("flags", {});
        if (read == 0) return std::nullopt;
        return bits;
    }

    // The number of difference records the header announces.
    std::int32_t count() const {
        detail::return_mode mode;
        const std::int32_t n = GETCOMPAREERRNUM(&info_);
        detail::check_fatal("count", {});
        return n;
    }

    // Up to count records from record number first into out; returns how
    // many were stored (fewer at the end of the file). Throws
    // kestravo::error for a range that starts at no record (disk_read), as
    // GETCOMPAREERRREC does for its index, and for a negative count.
    std::int32_t read(std::int32_t first, DIFFREC* out, std::int32_t count) const {
        std::int32_t got = 0;
        detail::return_mode mode;
        const auto code = static_cast<result>(kestravo_read_records(&info_, first, count, out, &got));
        if (code != result::ok) {
            throw error(code, "records from " + std::to_string(first), {}, last_fatal());
        }
        return got;
    }

    // The records first .. first + count - 1, fewer at the end of the file.
    std::vector<DIFFREC> records(std::int32_t first, std::int32_t count) const {
        std::vector<DIFFREC> out(count > 0 ? static_cast<std::size_t>(count) : 0);
        out.resize(static_cast<std::size_t>(read(first, out.data(), count)));
        return out;
    }

    // Record number index (from 0); throws kestravo::error when it cannot be
    // read (disk_read for an index at or past the end of the file). Served
    // from the run last read when it holds the record.
    DIFFREC record(std::int32_t index) const {
        const std::int64_t at = static_cast<std::int64_t>(index) - cacheFirst_;
        if (at >= 0 && at < static_cast<std::int64_t>(cache_.size())) {
            return cache_[static_cast<std::size_t>(at)];
        }
        cache_.resize(run);
        std::int32_t got = 0;
        detail::return_mode mode;
        const auto code = static_cast<result>(kestravo_read_records(&info_, index, run, cache_.data(), &got));
        cache_.resize(static_cast<std::size_t>(got));
        cacheFirst_ = index;
        if (code != result::ok) throw error(code, "record " + std::to_string(index), {}, last_fatal());
        return cache_.front();
    }

    // Input iterator over the records 0 .. count()-1.
    class iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = DIFFREC;
        using difference_type = std::ptrdiff_t;
        using pointer = const DIFFREC*;
        using reference = const DIFFREC&;

        iterator() = default;
        reference operator*() const {
            if (!loaded_) {
                current_ = owner_->record(index_);
                loaded_ = true;
            }
            return current_;
        }
        pointer operator->() const { return &**this; }
        iterator& operator++() {
            ++index_;
            loaded_ = false;
            return *this;
        }
        void operator++(int) { ++*this; }
        bool operator==(const iterator& other) const { return index_ == other.index_; }
        bool operator!=(const iterator& other) const { return index_ != other.index_; }

    private:
        friend class compare_result;
        iterator(const compare_result* owner, std::int32_t index) : owner_(owner), index_(index) {}

        const compare_result* owner_ = nullptr;
        std::int32_t index_ = 0;
        mutable DIFFREC current_{};
        mutable bool loaded_ = false;
    };

    iterator begin() const { return iterator(this, 0); }
    iterator end() const {
        const std::int32_t n = count();
        return iterator(this, n < 0 ? 0 : n);
    }

    // Made by compare(): in the private directory dir (empty for none).
    compare_result(std::string_view name, bool keep, std::filesystem::path dir) {
        open(name, std::filesystem::path(std::string(name)), keep);
        privateDir_ = std::move(dir);
    }

private:
    void open(std::string_view name, const std::filesystem::path& shown, bool keep) {
        store(info_.Name, name);
        std::string host;
        const result found = detail::whole_text(kestravo_host_path, std::string(name), host);
        {
            detail::return_mode mode;
            const auto code = static_cast<result>(OPENCOMPAREFILE(&info_));
            if (code != result::ok) throw error(code, "", {shown}, last_fatal());
        }
        open_ = true;
        // The name opened a file, so it reaches one.
        if (found == result::ok) path_ = host;
        name_ = std::string(name);
        keep_ = keep;
#if defined(KESTRAVO_HPP_POSIX)
        // On a POSIX host the library's handle is the file's descriptor: its
        // status is that of the very file opened.
        struct stat opened;
        if (::fstat(info_.FileVar.FileHandle, &opened) == 0) {
            identified_ = true;
            device_ = opened.st_dev;
            inode_ = opened.st_ino;
        }
#endif
        if (found != result::ok) keep_ = true;  // nothing to remove it by
        check_length(shown);
    }

    // Refuses a file whose length disagrees with its header (result_file),
    // measured on the file that was opened, so that every
    // spelling of its name gets the same answer. The refused file stays:
    // it was never handed out.
    void check_length(const std::filesystem::path& shown) {
        std::optional<std::uint64_t> length;
#if defined(KESTRAVO_HPP_POSIX)
        struct stat now;
        if (::fstat(info_.FileVar.FileHandle, &now) == 0) length = static_cast<std::uint64_t>(now.st_size);
#else
        std::error_code failed;
        if (!path_.empty()) {
            const std::uintmax_t size = std::filesystem::file_size(path_, failed);
            if (!failed) length = size;
        }
#endif
        if (!length) return;
        const std::optional<std::uint16_t> bits = flags();
        const result_file::fit verdict = result_file::judge(length, bits.has_value(), bits ? count() : -1);
        if (verdict == result_file::fit::whole) return;
        const std::string what = result_file::incomplete(verdict) ? "incomplete result file" : "damaged result file";
        keep_ = true;
        close();
        throw error(result::disk_read, what, {shown});
    }

    void take(compare_result& other) noexcept {
        info_ = other.info_;
        open_ = std::exchange(other.open_, false);
        cache_ = std::move(other.cache_);
        cacheFirst_ = other.cacheFirst_;
        path_ = std::move(other.path_);
        name_ = std::move(other.name_);
        keep_ = other.keep_;
        privateDir_ = std::move(other.privateDir_);
#if defined(KESTRAVO_HPP_POSIX)
        identified_ = other.identified_;
        device_ = other.device_;
        inode_ = other.inode_;
#endif
    }

    FILEINFO info_{};
    bool open_ = false;
    mutable std::vector<DIFFREC> cache_;
    mutable std::int32_t cacheFirst_ = 0;
    std::filesystem::path path_;
    std::string name_;
    bool keep_ = true;
    std::filesystem::path privateDir_;
#if defined(KESTRAVO_HPP_POSIX)
    bool identified_ = false;
    dev_t device_ = 0;
    ino_t inode_ = 0;
#endif
};

namespace detail {

// COMPAREFILE of two names in the current directory; the result opened.
inline compare_result compare_here(const short_str& a, const short_str& b, const std::filesystem::path& first,
                                   const std::filesystem::path& second, bool keep, std::filesystem::path dir) {
    std::uint8_t out[256] = {};
    result code;
    {
        return_mode mode;
        code = static_cast<result>(COMPAREFILE(a.data(), b.data(), out, 255));
    }
    if (code != result::ok) fail(code, "compare", {first, second});
    return compare_result(to_string(out), keep, std::move(dir));
}

#if defined(__linux__)
// A new directory of this process's own (mode 0700) under TMPDIR, or empty.
inline std::filesystem::path make_private_dir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kestravo-compare-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return {};
    return std::filesystem::path(pattern);
}
#endif

}  // namespace detail

// COMPAREFILE: compare two files into a new compare result file and return
// it open. same_compare when both names are one file.
//
// With keep, the file is made in the current directory (as the C interface
// makes it) and stays there. Without, both names are resolved first and the
// comparison runs with the file in a private directory under TMPDIR, so that
// no writable working directory is needed; closing the result removes both.
// The process's working directory is never changed: on Linux the
// comparison runs on a thread of its own that takes a working directory of
// its own (unshare(CLONE_FS)), so other threads keep theirs meanwhile. Where
// that cannot be had, or no name of 255 characters reaches the files from
// the private directory, the file is made in the current directory and
// still removed on close.
inline compare_result compare(const std::filesystem::path& first, const std::filesystem::path& second,
                              bool keep = false) {
    const short_str a = detail::name_of(first), b = detail::name_of(second);
#if defined(__linux__)
    if (!keep) {
        std::string hostA, hostB;
        if (detail::whole_text(kestravo_host_path, a.str(), hostA) == result::ok &&
            detail::whole_text(kestravo_host_path, b.str(), hostB) == result::ok) {
            std::filesystem::path dir = detail::make_private_dir();
            if (!dir.empty()) {
                std::optional<compare_result> made;
                std::exception_ptr failure;
                std::thread worker([&] {
                    try {
                        std::string nameA, nameB;
                        if (::unshare(CLONE_FS) != 0 || ::chdir(dir.c_str()) != 0 ||
                            detail::whole_text(kestravo_dos_name, hostA, nameA) != result::ok ||
                            detail::whole_text(kestravo_dos_name, hostB, nameB) != result::ok ||
                            nameA.size() > short_str_capacity || nameB.size() > short_str_capacity) {
                            return;  // compared in the current directory instead
                        }
                        made.emplace(detail::compare_here(short_str(nameA), short_str(nameB), first, second,
                                                          false, dir));
                    } catch (...) {
                        failure = std::current_exception();
                    }
                });
                worker.join();
                if (made) return std::move(*made);
                std::error_code ignored;
                std::filesystem::remove(dir, ignored);
                if (failure) std::rethrow_exception(failure);
            }
        }
    }
#endif
    return detail::compare_here(a, b, first, second, keep, {});
}

}  // namespace kestravo

#endif  // KESTRAVO_HPP
