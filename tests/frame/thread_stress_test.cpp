// SPDX-License-Identifier: MIT
// Eight threads call every exported operation on their own files at the same
// time, for a bounded few seconds. The exported operations are serialised by
// the process-wide lock; what this shows is that the serialisation is whole:
// every result is exactly what the same call gives when it runs alone, and no
// pending I/O result left by one call reaches another (a leaked code would
// turn a later probe of an existing file into a failure, or a later CheckIo
// into a fatal error).
//
// KESTRAVO_STRESS_SECONDS overrides the running time (default 3).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "frame/library_state.h"
#include "kestravo.h"
#include "support/temp_dir.h"

namespace kestravo {
namespace {

using testing::CStr;
using testing::Exists;
using testing::ReadFile;
using testing::TempDirTest;
using testing::ToString;
using testing::WriteFile;

constexpr int kThreads = 8;

std::chrono::milliseconds StressTime() {
    const char* text = std::getenv("KESTRAVO_STRESS_SECONDS");
    double seconds = text ? std::atof(text) : 3.0;
    if (seconds <= 0) seconds = 3.0;
    return std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
}

// Everything one SEPARATEFILENAME call hands back.
struct Split {
    char drive = 0;
    std::string dir, name, ext;
    bool operator==(const Split&) const = default;
};

Split SplitOf(const std::string& path) {
    CStr p(path);
    Split s;
    uint8_t dir[256], name[256], ext[256];
    SEPARATEFILENAME(p.get(), &s.drive, dir, 255, name, 255, ext, 255);
    s.dir = ToString(dir);
    s.name = ToString(name);
    s.ext = ToString(ext);
    return s;
}

FILEINFO InfoFor(const std::string& name) {
    FILEINFO info;
    std::memset(&info, 0, sizeof info);
    info.Name[0] = static_cast<uint8_t>(name.size());
    std::memcpy(info.Name + 1, name.data(), name.size());
    return info;
}

// One thread's files and the answers its calls give when they run alone.
class Worker {
public:
    Worker(int id, const std::string& hostDir) : id_(id), rng_(1000u + static_cast<unsigned>(id)) {
        host_ = hostDir + "/t" + std::to_string(id);
        // Relative to the shared working directory, so that every name fits
        // however deep that directory lies.
        dos_ = "t" + std::to_string(id) + "\\";
    }

    void Prepare() {
        ASSERT_EQ(::mkdir(host_.c_str(), 0755), 0);
        WriteFile(host_ + "/short.cmp", "Compfilev1.");
        aloneSplit_ = SplitOf(dos_ + "sub.dir\\Archive.tar.gz");
        // A time stamp to set and read back: 2001-02-03 04:05:06.
        stamp_ = (uint32_t{(2001 - 1980) << 9 | 2 << 5 | 3} << 16) | (4u << 11 | 5u << 5 | 3u);
    }

    // One round of every operation; returns false at the first wrong answer
    // and records it.
    bool Round() {
        const std::string src = dos_ + "src.bin";
        const std::string dst = dos_ + "copy.bin";
        const std::string moved = dos_ + "moved.bin";
        const std::string other = dos_ + "other.bin";

        std::string data(static_cast<size_t>(rng_() % 20000), '\0');
        for (char& c : data) c = static_cast<char>(rng_());
        WriteFile(host_ + "/src.bin", data);

        if (!Expect(KESTRAVOVER() == KESTRAVO_VERSION, "KESTRAVOVER")) return false;
        if (!Expect(FILEEXIST(CStr(src).get()) == RC_OK, "FILEEXIST of the source")) return false;
        if (!Expect(FILEEXIST(CStr(dos_ + "nothing.txt").get()) == RC_FILENOTFOUND,
                    "FILEEXIST of a missing file"))
            return false;
        if (!Expect(FILEEXIST(CStr(dos_ + "nodir\\x.txt").get()) == RC_PATHNOTFOUND,
                    "FILEEXIST in a missing directory"))
            return false;
        if (!Expect(SplitOf(dos_ + "sub.dir\\Archive.tar.gz") == aloneSplit_, "SEPARATEFILENAME"))
            return false;

        // GETFILEINFO and SETFILEINFO: read, set read-only and a stamp, read
        // back, put the archive attribute back.
        FILEINFO info = InfoFor(src);
        if (!Expect(GETFILEINFO(&info) == RC_OK, "GETFILEINFO")) return false;
        if (!Expect(info.Size == static_cast<int32_t>(data.size()), "GETFILEINFO Size")) return false;
        info.Attr = ATTR_ARCHIVE | ATTR_READONLY;
        info.Time = stamp_;
        if (!Expect(SETFILEINFO(&info) == RC_OK, "SETFILEINFO")) return false;
        FILEINFO back = InfoFor(src);
        if (!Expect(GETFILEINFO(&back) == RC_OK && back.Attr == (ATTR_ARCHIVE | ATTR_READONLY) &&
                        back.Time == stamp_,
                    "GETFILEINFO after SETFILEINFO"))
            return false;

        // COPYFILE of the read-only source, then RENAMEFILE of the copy.
        if (!Expect(COPYFILE(CStr(src).get(), CStr(dst).get()) == RC_OK, "COPYFILE")) return false;
        if (!Expect(ReadFile(host_ + "/copy.bin") == data, "COPYFILE contents")) return false;
        if (!Expect(COPYFILE(CStr(dos_ + "nothing.txt").get(), CStr(other).get()) == RC_FILENOTFOUND &&
                        !Exists(host_ + "/other.bin"),
                    "COPYFILE of a missing source"))
            return false;
        if (!Expect(RENAMEFILE(CStr(dst).get(), CStr(moved).get()) == RC_OK, "RENAMEFILE")) return false;
        if (!Expect(!Exists(host_ + "/copy.bin") && ReadFile(host_ + "/moved.bin") == data,
                    "RENAMEFILE effect"))
            return false;

        // The moved copy gets a few changed bytes and the archive attribute,
        // so the comparison finds those bytes and differing attributes.
        info.Attr = ATTR_ARCHIVE;
        if (!Expect(SETFILEINFO(&info) == RC_OK, "SETFILEINFO back")) return false;
        std::string changed = data;
        std::vector<uint32_t> positions;
        for (size_t i = 7; i < changed.size(); i += 1 + rng_() % 3000) {
            changed[i] = static_cast<char>(changed[i] ^ 0x5A);
            positions.push_back(static_cast<uint32_t>(i + 1));
        }
        ::chmod((host_ + "/moved.bin").c_str(), 0644);
        WriteFile(host_ + "/moved.bin", changed);
        return Compare(src, moved, data, changed, positions) && ShortResultFile();
    }

    const std::string& failure() const { return failure_; }
    int id() const { return id_; }

private:
    bool Compare(const std::string& first, const std::string& second, const std::string& a,
                 const std::string& b, const std::vector<uint32_t>& positions) {
        uint8_t result[256] = {};
        if (!Expect(COMPAREFILE(CStr(first).get(), CStr(second).get(), result, 255) == RC_OK,
                    "COMPAREFILE"))
            return false;
        FILEINFO cmp = InfoFor(ToString(result));
        if (!Expect(OPENCOMPAREFILE(&cmp) == RC_OK, "OPENCOMPAREFILE")) return false;
        uint16_t flags = 0xFFFF;
        bool ok = Expect(CHECKCOMPAREATTR(&cmp, &flags) == 1 && (flags & CMPATTR_SIZE) != 0,
                         "CHECKCOMPAREATTR");
        ok = ok && Expect(GETCOMPAREERRNUM(&cmp) == static_cast<int32_t>(positions.size()),
                          "GETCOMPAREERRNUM");
        for (size_t k = 0; ok && k < positions.size(); ++k) {
            uint8_t rec[6];
            uint32_t pos = positions[k];
            ok = Expect(GETCOMPAREERRREC(&cmp, static_cast<int32_t>(k), rec) == RC_OK &&
                            std::memcmp(rec, &pos, 4) == 0 && rec[4] == static_cast<uint8_t>(a[pos - 1]) &&
                            rec[5] == static_cast<uint8_t>(b[pos - 1]),
                        "GETCOMPAREERRREC");
        }
        uint8_t rec[6] = {1, 2, 3, 4, 5, 6};
        ok = ok && Expect(GETCOMPAREERRREC(&cmp, static_cast<int32_t>(positions.size()), rec) ==
                                  RC_DISKREAD,
                          "GETCOMPAREERRREC past the end");
        CLOSECOMPAREFILE(&cmp);
        // The result file lies in the shared working directory under its
        // 8-letter name.
        std::string name = ToString(result);
        std::string file = name.substr(name.rfind('\\') + 1);
        file.pop_back();  // the final dot of the empty extension
        ok = ok && Expect(::unlink(file.c_str()) == 0, "the compare result file");
        return ok;
    }

    // A file too short to be a compare result file: the reader answers 8 and
    // the next probe of an existing file still answers 0.
    bool ShortResultFile() {
        FILEINFO bad = InfoFor(dos_ + "short.cmp");
        if (!Expect(OPENCOMPAREFILE(&bad) == RC_BADSIGNATURE, "OPENCOMPAREFILE of a short file"))
            return false;
        // Eight capital letters. Whether the name is still free when we look
        // is not the library's to say: another thread may have taken it.
        uint8_t name[256] = {};
        GETFREEFILE(name);
        auto capital = [](uint8_t c) { return c >= 'A' && c <= 'Z'; };
        if (!Expect(name[0] == 8 && std::all_of(name + 1, name + 9, capital), "GETFREEFILE"))
            return false;
        return Expect(WEP(0) == 1, "WEP") &&
               Expect(FILEEXIST(CStr(dos_ + "short.cmp").get()) == RC_OK, "FILEEXIST after the reader");
    }

    bool Expect(bool ok, const char* what) {
        if (!ok && failure_.empty()) failure_ = what;
        return ok;
    }

    int id_;
    std::mt19937 rng_;
    std::string host_;
    std::string dos_;
    Split aloneSplit_;
    uint32_t stamp_ = 0;
    std::string failure_;
};

class ThreadStress : public TempDirTest {};

TEST_F(ThreadStress, EightThreadsGetTheAnswersOfCallsRunAlone) {
    std::vector<Worker> workers;
    for (int i = 0; i < kThreads; ++i) workers.emplace_back(i, dir());
    for (Worker& w : workers) w.Prepare();
    if (HasFatalFailure()) return;
    // Each worker's round, run alone first: the answers it checks hold then.
    for (Worker& w : workers) ASSERT_TRUE(w.Round()) << "alone, thread " << w.id() << ": " << w.failure();

    const auto deadline = std::chrono::steady_clock::now() + StressTime();
    std::atomic<int> ready{0};
    std::vector<int> rounds(kThreads, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();
            while (std::chrono::steady_clock::now() < deadline) {
                if (!workers[i].Round()) break;
                ++rounds[i];
            }
        });
    }
    for (std::thread& t : threads) t.join();

    int total = 0;
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(workers[i].failure(), "") << "thread " << i << " after " << rounds[i] << " rounds";
        EXPECT_GT(rounds[i], 0) << "thread " << i << " never finished a round";
        total += rounds[i];
    }
    EXPECT_EQ(State().PendingIoResult, 0);
    std::printf("[ stress ] %d rounds of every operation on %d threads\n", total, kThreads);
}

}  // namespace
}  // namespace kestravo
