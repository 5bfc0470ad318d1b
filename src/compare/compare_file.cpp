// SPDX-License-Identifier: MIT
#include "compare/compare_file.h"

#include <cstring>
#include <memory>

#include "compare/differences.h"
#include "compare/result_format.h"
#include "fileinfo/file_info.h"
#include "frame/check_sites.h"
#include "frame/file_layer.h"
#include "frame/library_state.h"
#include "frame/stack_room.h"
#include "kestravo.h"
#include "names/file_exist.h"
#include "names/free_name.h"
#include "names/operand.h"
#include "names/separate.h"

namespace kestravo {

namespace {

namespace fmt = result_format;

// The records found are gathered and written in blocks of at most this many
// (384 KiB): dense differences make few large writes, not one per record.
constexpr size_t kRecordsPerWrite = 65536;

// Both read buffers start at a multiple of this many bytes.
constexpr size_t kPage = 4096;

// The stack that the calls of the comparison use below its own working
// storage (the split and lookup of both names, the probes, the result file's
// create): about 10 KiB in an optimised build, more without optimisation.
// The room is checked for all of it at the start, so that a caller on a
// small stack gets the fatal error 202 rather than a crash halfway.
constexpr size_t kCalleeStack = 32 * 1024;

struct CompareWork {
    FileOperand first;   // record: split parts, then Attr, Size, Time; FileVar: the open file
    FileOperand second;
    FileControlBlock result;
    ShortStr resultName;  // the free name the result file was created under
};

void SetName(FILEINFO& record, const ShortStr& name) {
    std::memcpy(record.Name, name.bytes, 1u + name.length());
}

// How many bytes of a file there are to compare. A file's status tells its
// size except in two cases, which are asked of the file itself: Size
// 0x7FFFFFFF, GETFILEINFO's value for "2 GiB or more, or exactly 2^31 - 1",
// from the size of the open file; and Size 0, which a pseudo-file (/proc)
// reports whatever it holds, by reading the file to its end. A copy of such
// a file copies what it holds, so the comparison compares that too; an
// empty file costs one read of nothing. Both are read through an open for
// reading of their own, checked at the size query's sites.
struct Extent {
    bool describable;  // below 2^31 bytes: the result file can describe it
    bool measured;     // its content was found by reading, not in its status
};

Extent MeasureOperand(FileOperand& op) {
    int32_t size = op.record.Size;
    if (size > 0 && size < kLargestSizeField) return {true, false};
    if (size < 0) return {false, false};
    FileControlBlock block;
    AssignName(block, op.name.view());
    OpenForReading(block, 1);
    CheckIo(site::kCompareSizeOpen);
    uint64_t bytes = 0;
    if (size == 0) {
        uint8_t buffer[4096];
        size_t got = 0;
        do {
            ReadBytes(block, buffer, sizeof buffer, &got);
            CheckIo(site::kCompareSizeQuery);
            bytes += got;
        } while (got != 0 && bytes <= static_cast<uint64_t>(kLargestSizeField));
    } else {
        bytes = FileBytesOf(block);
        CheckIo(site::kCompareSizeQuery);
    }
    CloseFile(block);
    CheckIo(site::kCompareSizeClose);
    if (bytes > static_cast<uint64_t>(kLargestSizeField)) return {false, false};
    op.record.Size = static_cast<int32_t>(bytes);
    return {true, size == 0 && bytes != 0};
}

// Make the result file under a free name in the current directory. The
// create is exclusive: a name is free only at the moment of its probe, and
// the names come from a generator that anyone who knows the time can
// predict, so a create-or-truncate could cut another program's file (or
// follow a planted symbolic link). When the name turns out to be taken, the
// generator's next free name is tried. Any other failure of the create, or
// no free name to be had, ends in the fatal error at the create's check.
void CreateResultFile(FileControlBlock& result, ShortStr& name) {
    name = GetFreeFile();
    // When the search gave up (the directory is gone, no handle is left),
    // the create still runs under the generator's next name, so that the
    // fatal error carries the file system's own reason. Being exclusive, it
    // cannot harm a file that bears the name.
    if (name.length() == 0) name = DrawCandidate();
    AssignName(result, name.view());
    CreateNew(result, 1);
    for (uint32_t tries = 1;
         State().PendingIoResult == RC_FILEEXISTS && tries < kMaxFreeNameCandidates; ++tries) {
        // The probes of the search must start with nothing pending.
        uint16_t taken = LastIoResult();
        ShortStr next = DrawFreeName();
        if (next.length() == 0) {
            State().PendingIoResult = taken;
            break;
        }
        name = next;
        AssignName(result, name.view());
        CreateNew(result, 1);
    }
    CheckIo(site::kCompareCreateResult);
}

void WriteFlag(FileControlBlock& result, bool same, uint16_t checkSite) {
    uint8_t flag = same ? CMP_SAME : CMP_DIFF;
    WriteBlock(result, &flag, 1, nullptr);
    CheckIo(checkSite);
}

// Open a compared file for reading only: read-only, hidden and system
// files open as they are, and nothing about them changes.
void OpenCompared(FileOperand& op, uint16_t checkSite) {
    AssignName(op.record.FileVar, op.name.view());
    OpenForReading(op.record.FileVar, 1);
    CheckIo(checkSite);
}

// The records found so far and not yet written. The block is allocated for
// the call at the first difference, no larger than the records the
// comparison can find, and never grows.
struct RecordGather {
    FileControlBlock& result;
    size_t capacity;  // bytes: whole records, at most kRecordsPerWrite of them
    std::unique_ptr<uint8_t[]> block;
    size_t used = 0;
    int32_t count = 0;
};

void Flush(RecordGather& g) {
    if (g.used == 0) return;
    WriteBytes(g.result, g.block.get(), g.used, nullptr);
    CheckIo(site::kCompareWriteRecord);
    g.used = 0;
}

// The records of the n bytes at a and b, whose first byte has the 1-based
// position `first`, gathered straight into the block: in pieces of no more
// bytes than the block has room for records, written out whenever it is
// full.
void RecordDifferences(RecordGather& g, const uint8_t* a, const uint8_t* b, size_t n,
                       uint32_t first) {
    if (std::memcmp(a, b, n) == 0) return;
    if (!g.block) g.block = std::make_unique_for_overwrite<uint8_t[]>(g.capacity);
    size_t done = 0;
    while (done < n) {
        if (g.used == g.capacity) Flush(g);
        size_t room = (g.capacity - g.used) / fmt::kRecordSize;
        size_t piece = n - done < room ? n - done : room;
        size_t found = EncodeDifferences(a + done, b + done, piece,
                                         first + static_cast<uint32_t>(done), g.block.get() + g.used);
        g.used += found * fmt::kRecordSize;
        g.count += static_cast<int32_t>(found);
        done += piece;
    }
}

// One pass over both files up to `remaining` bytes, a record for every
// differing byte. The chunk steps run at least once. The first file decides
// how much each chunk holds (it may turn out shorter than its size said,
// which ends the pass early and quietly); the second must deliver as much,
// else RC_DISKREAD ends the caller. A pseudo-file's content can change from
// one read to the next, so when either file was measured by reading
// (`measured`), the second file's end is taken as it comes: the pass ends
// quietly after the bytes both delivered. Both buffers are allocated for the
// call, no larger than the bytes to compare.
int32_t ComparePass(FileControlBlock& in1, FileControlBlock& in2, FileControlBlock& result,
                    int32_t remaining, bool measured) {
    const size_t common = remaining > 0 ? static_cast<size_t>(remaining) : 0;
    const size_t chunkSize = common < kCompareChunk ? common : kCompareChunk;
    // The kernel copies into a page-aligned buffer at about twice the speed
    // of one at a 16-byte boundary (where a large allocation starts): both
    // buffers start on a page.
    std::unique_ptr<uint8_t[]> buffers;
    uint8_t* buffer1 = nullptr;
    if (chunkSize > 0) {
        buffers = std::make_unique_for_overwrite<uint8_t[]>(2 * chunkSize + kPage);
        auto at = reinterpret_cast<uintptr_t>(buffers.get());
        buffer1 = buffers.get() + ((kPage - at % kPage) % kPage);
    }
    uint8_t* buffer2 = buffer1 + chunkSize;
    // A file read in more than one chunk is read straight through.
    if (common > kCompareChunk) {
        AdviseSequential(in1);
        AdviseSequential(in2);
    }
    const size_t mostRecords = common < kRecordsPerWrite ? common : kRecordsPerWrite;
    RecordGather gather{result, mostRecords * fmt::kRecordSize, nullptr};
    uint32_t compared = 0;
    do {
        size_t chunk = remaining > 0 ? static_cast<size_t>(remaining) : 0;
        if (chunk > chunkSize) chunk = chunkSize;
        size_t got = 0;
        ReadBytes(in1, buffer1, chunk, &got);
        CheckIo(site::kCompareReadFirst);
        if (measured) {
            size_t got2 = 0;
            ReadBytes(in2, buffer2, got, &got2);
            CheckIo(site::kCompareReadSecond);
            if (got2 < got) {
                // The last chunk: only what both delivered is compared.
                got = got2;
                remaining = static_cast<int32_t>(got);
            }
        } else {
            ReadBytes(in2, buffer2, got, nullptr);
            CheckIo(site::kCompareReadSecond);
        }
        if (got == 0) {
            remaining = 0;
        } else {
            RecordDifferences(gather, buffer1, buffer2, got, compared + 1);
            compared += static_cast<uint32_t>(got);
            remaining -= static_cast<int32_t>(got);
        }
    } while (remaining > 0);
    Flush(gather);
    return gather.count;
}

// The name of the result file for the caller: its full path (the current
// drive and directory and the free name, as SEPARATEFILENAME and
// BuildFullName give them) when that fits the caller's capacity and names
// the file just made. Otherwise, a working directory too deep for 255
// characters, a small buffer, or a directory whose host name the DOS text
// cannot carry (a backslash in it), the name relative to the working
// directory, "ABCDEFGH.", which OPENCOMPAREFILE resolves the same way; and
// when not even that fits, the empty name. A cut name, which would designate
// another file or none, is never handed back.
void HandBackResultName(const ShortStr& freeName, FILEINFO& scratch, uint8_t* out, uint16_t cap) {
    const size_t room = cap < kShortStrCapacity ? cap : kShortStrCapacity;
    ShortStr full = NormalisePath(freeName, scratch);
    if (full.length() <= room && HostIdentity(full.view(), freeName.view()) == Identity::Same) {
        StoreShortStr(out, cap, full.view());
        return;
    }
    ShortStr local = freeName;
    local.Append('.');
    if (local.length() > room) local = freeName;
    if (local.length() > room) local = ShortStr{};
    StoreShortStr(out, cap, local.view());
}

[[gnu::noinline]] uint8_t Compare(const ShortStr& file1, const ShortStr& file2,
                                  uint8_t* resultName, uint16_t resultCap) {
    CompareWork w;

    // Our own copies of both names, used as given for all file work. A name
    // that can reach no host file is refused; one file under two names (a
    // case variant, a link, "..", a bare and a full name) is not compared.
    PrepareOperand(file1, w.first);
    PrepareOperand(file2, w.second);
    if (w.first.code != RC_OK) return w.first.code;
    if (w.second.code != RC_OK) return w.second.code;
    if (SameFile(w.first, w.second)) return RC_SAMECOMPARE;

    // Both probes run before either code is looked at, so that two missing
    // files give the first one's code.
    uint8_t probe1 = FileExist(w.first.name);
    uint8_t probe2 = FileExist(w.second.name);
    if (!FilePresent(probe1)) return probe1;
    if (!FilePresent(probe2)) return probe2;

    SetName(w.first.record, w.first.name);
    uint8_t info1Code = GetFileInfoToRead(w.first.record);
    SetName(w.second.record, w.second.name);
    uint8_t info2Code = GetFileInfoToRead(w.second.record);
    // A file that passed its probe but could not be found again when its
    // size was read has no size in its record: comparing it as an empty file
    // would report a complete comparison of nothing. Its code is the answer,
    // the first file's first, as for the probes.
    if (info1Code != RC_OK) return info1Code;
    if (info2Code != RC_OK) return info2Code;
    // A comparison that the result file could not describe is refused before
    // anything is created.
    Extent extent1 = MeasureOperand(w.first);
    if (!extent1.describable) return RC_FILETOOLARGE;
    Extent extent2 = MeasureOperand(w.second);
    if (!extent2.describable) return RC_FILETOOLARGE;

    CreateResultFile(w.result, w.resultName);
    WriteBlock(w.result, fmt::kSignature, fmt::kSignatureSize, nullptr);
    CheckIo(site::kCompareWriteSignature);
    const FILEINFO& info1 = w.first.record;
    const FILEINFO& info2 = w.second.record;
    WriteFlag(w.result, info1.Size == info2.Size, site::kCompareWriteSizeFlag);
    WriteFlag(w.result, info1.Attr == info2.Attr, site::kCompareWriteAttrFlag);
    WriteFlag(w.result, info1.Time == info2.Time, site::kCompareWriteTimeFlag);

    OpenCompared(w.first, site::kCompareOpenFirst);
    OpenCompared(w.second, site::kCompareOpenSecond);
    FileControlBlock& in1 = w.first.record.FileVar;
    FileControlBlock& in2 = w.second.record.FileVar;

    int32_t size1 = info1.Size;
    int32_t size2 = info2.Size;
    int32_t remaining = size1 < size2 ? size1 : size2;

    uint8_t count[fmt::kCountSize] = {};
    WriteBlock(w.result, count, fmt::kCountSize, nullptr);
    CheckIo(site::kCompareWriteCount);

    int32_t differences =
        ComparePass(in1, in2, w.result, remaining, extent1.measured || extent2.measured);

    SeekTo(w.result, fmt::kCountOffset);
    CheckIo(site::kCompareSeekCount);
    fmt::PutLe32(count, static_cast<uint32_t>(differences));
    WriteBlock(w.result, count, fmt::kCountSize, nullptr);
    CheckIo(site::kComparePatchCount);

    CloseFile(in1);
    CheckIo(site::kCompareCloseFirst);
    CloseFile(in2);
    CheckIo(site::kCompareCloseSecond);
    CloseFile(w.result);
    CheckIo(site::kCompareCloseResult);

    // The compared files were only read: there is nothing to give back, and
    // putting their saved stamps back would undo the change of a file that
    // another process wrote meanwhile.

    HandBackResultName(w.resultName, w.first.record, resultName, resultCap);
    return RC_OK;
}

}  // namespace

uint8_t CompareFile(const ShortStr& file1, const ShortStr& file2, uint8_t* resultName,
                    uint16_t resultCap) {
    CheckStackRoom(sizeof(CompareWork) + kCalleeStack, site::kEnterCompareFile);
    return Compare(file1, file2, resultName, resultCap);
}

}  // namespace kestravo
