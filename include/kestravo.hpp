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
//     removes a file that is not kept);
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
    // Codes of the host that reach callers as the number of a fatal error.
    not_same_device = 17,
    seek_error = 25,
    write_fault = 29,
    read_fault = 30,
    general_failure = 31,
    disk_full = 39,
    file_exists = 80,
    invalid_parameter = RC_INVALIDPARAM,
};

// A short English message for a code. Codes the library passes on from the
// operating system without a name of their own give "unknown result code".
constexpr std::string_view message(result code) noexcept {
    switch (code) {
        case result::ok: return "ok";
        case result::same_file: return "source and destination are the same file";
        case result::file_not_found: return "file not found";
        case result::path_not_found: return "path not found";
        case result::too_many_files: return "too many open files";
        case result::access_denied: return "access denied";
        case result::short_write: return "short write: fewer bytes written than read";
        case result::same_compare: return "the two names are the same file";
        case result::bad_signature: return "not a compare result file";
        case result::invalid_drive: return "invalid drive";
        case result::current_dir: return "the current directory cannot be removed";
        case result::disk_read: return "disk read error";
        case result::disk_write: return "disk write error";
        case result::not_assigned: return "file not assigned";
        case result::not_open: return "file not open";
        case result::file_too_large: return "file too large (2 GiB or more)";
        case result::source_changed: return "the source changed while it was moved; it was kept";
        case result::not_same_device: return "not the same device";
        case result::seek_error: return "seek error";
        case result::write_fault: return "write fault";
        case result::read_fault: return "read fault";
        case result::general_failure: return "general failure";
        case result::disk_full: return "disk full";
        case result::file_exists: return "file exists";
        case result::invalid_parameter: return "invalid parameter";
    }
    return "unknown result code";
}

// The message for the number of a fatal error. Only 6 differs from message():
// as a fatal error it is the host's "invalid handle" (a short write is never
// a fatal error).
constexpr std::string_view fatal_message(std::uint16_t number) noexcept {
    if (number == 6) return "invalid handle";
    if (number == 202) return "stack overflow";
    if (number > 0xFF) return "unknown result code";
    return message(static_cast<result>(number));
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

// Which of the names a failure concerns, where the library tells it.
enum class subject : std::uint8_t { unknown, first, second, result_file };

// The calling thread's last fatal error, if its last operation ended in one.
inline std::optional<fatal_info> last_fatal() {
    kestravo_fatal_info raw;
    if (kestravo_last_fatal(&raw) != 1) return std::nullopt;
    return fatal_info{raw.number, raw.unit, raw.offset, raw.message};
}

namespace detail {

// The name a fatal error's check concerns, by the check's site. Sites keep
// their numbers for good; one that is not listed gives subject::unknown.
constexpr subject fatal_subject(std::uint16_t offset) noexcept {
    switch (offset) {
        case 0x0300: case 0x0302: case 0x0304: case 0x0310:   // copy: source; move: erase
        case 0x0405: case 0x0408: case 0x040E:                // compare: first file
            return subject::first;
        case 0x0301: case 0x0303: case 0x0305:                // copy: destination
        case 0x0406: case 0x0409: case 0x040F:                // compare: second file
            return subject::second;
        case 0x0400: case 0x0401: case 0x0402: case 0x0403: case 0x0404:
        case 0x0407: case 0x040A: case 0x040B: case 0x040C: case 0x040D: case 0x0410:
            return subject::result_file;                      // compare: its result file
        default:
            return subject::unknown;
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
