// SPDX-License-Identifier: MIT
// The copy of one open file into another (CopyData): extents shared where
// the file system can share them (FICLONE), else the kernel's own copy
// (copy_file_range), else reads and writes through a buffer of 128 KiB. A
// sparse source is copied range by range of data (SEEK_DATA, SEEK_HOLE), so
// that its holes stay holes in the copy.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <memory>
#include <new>

#include "host/host.h"
#include "host/posix/errno_map.h"
#include "host/posix/ops.h"
#include "host/posix/recent.h"
#include "kestravo.h"

namespace kestravo::host::posix {

namespace {

// The buffer of the reads and writes, allocated for the copy that needs it
// and released when it ends; the small one on the stack serves when no
// memory is left for it.
constexpr size_t kBufferSize = 128 * 1024;
constexpr size_t kSmallBufferSize = 8192;
// What one copy_file_range call is asked for at most (the kernel copies at
// most a little under 2 GiB per call).
constexpr size_t kKernelChunk = size_t{1} << 30;

// A write stopped by a full disk, a quota or a file size limit: the copy
// ends short, as a DOS write does on a full disk.
bool EndsShort(int error) { return error == ENOSPC || error == EFBIG || error == EDQUOT; }

class Copier {
public:
    Copier(int from, int to, CopyOutcome* outcome, bool inKernel)
        : from_(from), to_(to), outcome_(outcome), inKernel_(inKernel) {}

    // Copies the bytes from offset `at` up to `end` to the same offsets of
    // the destination; end < 0: up to where the reads find nothing more.
    // 0 when the range was copied, the source ended before it did
    // (*ended), or a write came short (outcome->shortWrite); otherwise the
    // DOS code of the failure, outcome->inWrite telling its side.
    uint16_t Range(off_t at, off_t end, bool* ended) {
        off_t in = at;
        off_t out = at;
        while (end < 0 || in < end) {
            if (inKernel_) {
                size_t want = end < 0 ? kKernelChunk : Smaller(end - in, kKernelChunk);
                ssize_t n = copy_file_range(from_, &in, to_, &out, want, 0);
                if (n > 0) {
                    outcome_->written += static_cast<uint64_t>(n);
                    continue;
                }
                if (n < 0 && errno == EINTR) continue;
                if (n < 0 && EndsShort(errno)) {
                    outcome_->shortWrite = true;
                    return 0;
                }
                // Another file system (EXDEV), one without the kernel's copy
                // (EINVAL, ENOSYS, EOPNOTSUPP), a pseudo-file whose status
                // promises bytes the kernel does not copy (0 bytes), a
                // source that shrank: reads and writes go on from here and
                // find the end, or meet the failure again and tell whether
                // the read or the write failed.
                inKernel_ = false;
            }
            if (buffer_ == nullptr) Allocate();
            size_t want = end < 0 ? size_ : Smaller(end - in, size_);
            ssize_t got = pread(from_, buffer_, want, in);
            if (got < 0) {
                if (errno == EINTR) continue;
                return DosCodeFromTransferErrno(errno, false);
            }
            if (got == 0) {
                *ended = true;
                return 0;
            }
            in += got;
            if (uint16_t code = WriteAll(static_cast<size_t>(got), out); code != 0 || outcome_->shortWrite) {
                return code;
            }
        }
        return 0;
    }

private:
    static size_t Smaller(off_t left, size_t most) {
        return static_cast<uint64_t>(left) < most ? static_cast<size_t>(left) : most;
    }

    // Page-aligned: the kernel copies to and from a buffer that is not
    // aligned (malloc's 16 bytes) markedly slower.
    void Allocate() {
        heap_.reset(static_cast<char*>(::operator new(kBufferSize, kBufferAlignment, std::nothrow)));
        if (heap_ != nullptr) {
            buffer_ = heap_.get();
            size_ = kBufferSize;
        } else {
            buffer_ = small_;
            size_ = sizeof small_;
        }
    }

    static constexpr std::align_val_t kBufferAlignment{4096};
    struct AlignedDelete {
        void operator()(char* p) const { ::operator delete(p, kBufferAlignment); }
    };

    // Writes the n bytes of the buffer at offset out (which moves on). A
    // write stopped by a full disk or a size limit, or failing after some
    // of the bytes went out, ends the copy short.
    uint16_t WriteAll(size_t n, off_t& out) {
        size_t done = 0;
        while (done < n) {
            ssize_t put = pwrite(to_, buffer_ + done, n - done, out);
            if (put < 0) {
                if (errno == EINTR) continue;
                if (EndsShort(errno) || done != 0) break;
                outcome_->inWrite = true;
                return DosCodeFromTransferErrno(errno, true);
            }
            if (put == 0) break;
            done += static_cast<size_t>(put);
            out += put;
            outcome_->written += static_cast<uint64_t>(put);
        }
        if (done != n) outcome_->shortWrite = true;
        return 0;
    }

    int from_;
    int to_;
    CopyOutcome* outcome_;
    bool inKernel_;
    std::unique_ptr<char, AlignedDelete> heap_;
    char* buffer_ = nullptr;
    size_t size_ = 0;
    alignas(64) char small_[kSmallBufferSize];
};

// Copies a sparse source of `size` bytes range of data by range of data;
// the holes between them are left unwritten, and a hole at the end becomes
// the destination's length.
uint16_t CopySparse(Copier& copier, int from, int to, off_t size, CopyOutcome* outcome) {
    off_t at = 0;
    while (at < size) {
        off_t data = lseek(from, at, SEEK_DATA);
        if (data < 0) {
            // Only a hole is left (ENXIO); a file system that cannot tell
            // holes (EINVAL) has the rest copied as it reads.
            if (errno == ENXIO) break;
            if (errno != EINVAL) return DosCodeFromTransferErrno(errno, false);
            data = at;
        }
        if (data >= size) break;
        off_t hole = lseek(from, data, SEEK_HOLE);
        if (hole < 0 || hole > size) hole = size;
        bool ended = false;
        if (uint16_t code = copier.Range(data, hole, &ended); code != 0) return code;
        if (ended || outcome->shortWrite) return 0;
        at = hole;
    }
    int result;
    do {
        result = ftruncate(to, size);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        if (EndsShort(errno)) {
            outcome->shortWrite = true;
            return 0;
        }
        outcome->inWrite = true;
        return DosCodeFromTransferErrno(errno, true);
    }
    return 0;
}

}  // namespace

uint16_t CopyData(uint16_t from, uint16_t to, CopyOutcome* outcome) {
    *outcome = CopyOutcome{};
    if (IsPrivateDescriptor(from) || IsPrivateDescriptor(to)) return RC_INVALIDHANDLE;
    struct stat st;
    if (int error = HandleStatus(from, st); error != 0) return DosCodeFromTransferErrno(error, false);
    bool ended = false;
    // A size of 0 is an empty file or a pseudo-file whose status tells no
    // size (/proc): either way the reads tell where it ends.
    if (st.st_size <= 0) {
        Copier copier(from, to, outcome, false);
        return copier.Range(0, -1, &ended);
    }
    // Shared extents are the whole file at once, holes included.
    if (ioctl(to, FICLONE, from) == 0) {
        outcome->written = static_cast<uint64_t>(st.st_size);
        return 0;
    }
    Copier copier(from, to, outcome, true);
    // Fewer blocks than the size needs: the file has holes.
    if (static_cast<uint64_t>(st.st_blocks) * 512 < static_cast<uint64_t>(st.st_size)) {
        return CopySparse(copier, from, to, st.st_size, outcome);
    }
    return copier.Range(0, st.st_size, &ended);
}

}  // namespace kestravo::host::posix
