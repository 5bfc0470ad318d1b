// SPDX-License-Identifier: MIT
// kestravo.hpp - a small header-only C++ companion to the C interface in
// kestravo.h.
//
// It adds three things and nothing else:
//   - short_str: a length-prefixed string built from a std::string_view, with
//     an exception instead of a silent cut when the text is too long, and
//     to_string() to turn a ShortStr the library wrote back into std::string;
//   - result: the result codes as an enum class, with message() and
//     describe() ("file not found (2)");
//   - compare_result: an RAII reader of a compare result file (open, flags,
//     count, range-for over the records, close in the destructor).
//
// Everything goes through the exported C operations; the header needs C++17
// or later and links against the shared library like any C caller.
#ifndef KESTRAVO_HPP
#define KESTRAVO_HPP

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "kestravo.h"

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
    }
    return "unknown result code";
}

// "file not found (2)": the message followed by the number.
inline std::string describe(result code) {
    std::string text(message(code));
    text += " (";
    text += std::to_string(static_cast<unsigned>(code));
    text += ')';
    return text;
}

// The exception the helpers below throw for a failed operation.
class error : public std::runtime_error {
public:
    explicit error(result code) : std::runtime_error(describe(code)), code_(code) {}
    error(result code, const std::string& context)
        : std::runtime_error(context + ": " + describe(code)), code_(code) {}
    result code() const noexcept { return code_; }

private:
    result code_;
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

// ---- Compare result reader ----------------------------------------------------

// An open compare result file. The constructor opens it (OPENCOMPAREFILE) and
// throws kestravo::error: bad_signature for a file that is no compare result
// file, or the probe's code for a file that cannot be opened for reading and
// writing. The library ends the program when OPENCOMPAREFILE meets such a
// file, so the constructor probes it first. The destructor closes it.
class compare_result {
public:
    // The flag bits of CHECKCOMPAREATTR: a bit is set when that property of
    // the two compared files is equal.
    static constexpr std::uint16_t size_equal = CMPATTR_SIZE;
    static constexpr std::uint16_t attr_equal = CMPATTR_ATTR;
    static constexpr std::uint16_t time_equal = CMPATTR_TIME;

    explicit compare_result(std::string_view name) {
        store(info_.Name, name);
        const auto probe = static_cast<result>(FILEEXIST(info_.Name));
        if (probe != result::ok) throw error(probe, std::string(name));
        const auto opened = static_cast<result>(OPENCOMPAREFILE(&info_));
        if (opened != result::ok) throw error(opened, std::string(name));
        open_ = true;
    }

    compare_result(const compare_result&) = delete;
    compare_result& operator=(const compare_result&) = delete;

    compare_result(compare_result&& other) noexcept
        : info_(other.info_), open_(std::exchange(other.open_, false)) {}
    compare_result& operator=(compare_result&& other) noexcept {
        if (this != &other) {
            close();
            info_ = other.info_;
            open_ = std::exchange(other.open_, false);
        }
        return *this;
    }

    ~compare_result() { close(); }

    void close() noexcept {
        if (open_) {
            CLOSECOMPAREFILE(&info_);
            open_ = false;
        }
    }
    bool is_open() const noexcept { return open_; }

    // The CMPATTR_ bits, or nothing when the header is too short to hold the
    // three flag bytes.
    std::optional<std::uint16_t> flags() const {
        std::uint16_t bits = 0;
        if (CHECKCOMPAREATTR(&info_, &bits) == 0) return std::nullopt;
        return bits;
    }

    // The number of difference records the header announces.
    std::int32_t count() const { return GETCOMPAREERRNUM(&info_); }

    // Record number index (from 0); throws kestravo::error when it cannot be
    // read (disk_read for an index at or past the end of the file).
    DIFFREC record(std::int32_t index) const {
        std::uint8_t bytes[sizeof(DIFFREC)] = {};
        const auto code = static_cast<result>(GETCOMPAREERRREC(&info_, index, bytes));
        if (code != result::ok) throw error(code, "record " + std::to_string(index));
        DIFFREC rec;
        std::memcpy(&rec, bytes, sizeof rec);
        return rec;
    }

    // Input iterator over the records 0 .. count()-1; each step reads one
    // record through GETCOMPAREERRREC.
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

private:
    FILEINFO info_{};
    bool open_ = false;
};

}  // namespace kestravo

#endif  // KESTRAVO_HPP
