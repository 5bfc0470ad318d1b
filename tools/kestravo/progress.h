// SPDX-License-Identifier: MIT
// --progress: a bar on standard error, when it is a terminal, for a copy or
// a comparison that the library runs in one call: bytes done, the rate and
// the time left, redrawn a few times a second from what the process's open
// files show, and left as a last line when the work is done.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace kestravo::tool {

// The line for done of total bytes after seconds, at most width columns:
// "NAME  [#####     ]  45%  12.0 MiB of 27.0 MiB  6.0 MiB/s  0:03 left".
std::string ProgressLine(const std::string& label, uint64_t done, uint64_t total, double seconds,
                         int width);

// "512 B", "12.0 KiB", "1.5 MiB", "2.0 GiB".
std::string Bytes(uint64_t count);

class Progress {
public:
    // Draws on standard error while it lives, when standard error is a
    // terminal and shown is true; measure tells the bytes done so far.
    Progress(bool shown, std::string label, uint64_t total, std::function<uint64_t()> measure);
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    // Stops; done says whether the work ended well (the bar then shows all
    // of it) or not (the bar stays where it was).
    void Finish(bool done);
    ~Progress() { Finish(false); }

private:
    void Draw(uint64_t done);

    bool shown_;
    std::string label_;
    uint64_t total_;
    std::function<uint64_t()> measure_;
    std::chrono::steady_clock::time_point start_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool finished_ = false;
    std::thread drawer_;
};

}  // namespace kestravo::tool
