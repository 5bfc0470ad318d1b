// SPDX-License-Identifier: MIT
#include "progress.h"

#include <algorithm>
#include <cstdio>

#include "platform.h"

namespace kestravo::tool {

namespace {

// How often the bar is drawn again.
constexpr auto kInterval = std::chrono::milliseconds(200);

// Adding 0.5 before the cast rounds to the nearest second: 59.6 becomes 60 and prints as 1:00,
// while 3725 passes the hour mark and prints as 1:02:05.
std::string Clock(double seconds) {
    const auto whole = static_cast<long>(seconds + 0.5);
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

}  // namespace

std::string Bytes(uint64_t count) {
    if (count < 1024) return std::to_string(count) + " B";
    const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
    double value = static_cast<double>(count) / 1024;
    size_t unit = 0;
    // The second condition keeps unit inside the array, so counts past 1024 TiB stay in TiB with a
    // growing number. 1536 bytes never enter the loop and give 1.5 KiB.
    while (value >= 1024 && unit + 1 < std::size(units)) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

std::string ProgressLine(const std::string& label, uint64_t done, uint64_t total, double seconds,
                         int width) {
    // A measured count above total would push part past 1 and make the unsigned total - done below
    // wrap around.
    done = std::min(done, total);
    // Nothing to do counts as complete, which also avoids dividing by zero.
    const double part = total == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total);
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
    std::string tail = "  " + std::to_string(static_cast<int>(part * 100)) + "%  " + Bytes(done) +
                       " of " + Bytes(total);
    if (rate > 0) tail += "  " + Bytes(static_cast<uint64_t>(rate)) + "/s";
    // A finished line shows the time taken, an unfinished one the time left at the average rate so
    // far: 15 MiB to go at 6 MiB/s is 2.5 seconds, shown as 0:03. With no rate yet there is no
    // estimate.
    if (done == total)
        tail += "  " + Clock(seconds);
    else if (rate > 0)
        tail += "  " + Clock(static_cast<double>(total - done) / rate) + " left";
    // The label gives way first, then the bar.
    const int room = width - static_cast<int>(tail.size()) - 1;
    // The 4 is the two spaces and two brackets around the bar, and the label reserves at most 24
    // columns. With 80 columns and a tail of 49, room is 30, so a label of 4 leaves a bar of 22.
    const int barWidth = std::min(30, std::max(0, room - 4 - static_cast<int>(std::min<size_t>(label.size(), 24))));
    std::string bar;
    if (barWidth >= 5) {
        const int filled = static_cast<int>(part * barWidth);
        bar = "  [" + std::string(static_cast<size_t>(filled), '#') +
              std::string(static_cast<size_t>(barWidth - filled), ' ') + "]";
    }
    std::string name = label;
    const int nameRoom = room - static_cast<int>(bar.size());
    // The end of a long label is kept, behind three dots: a room of 10 shows its last 7
    // characters. With 3 or less the label is dropped.
    if (nameRoom < static_cast<int>(name.size()))
        name = nameRoom > 3 ? "..." + name.substr(name.size() - static_cast<size_t>(nameRoom - 3)) : "";
    std::string line = name + bar + tail;
    // One column stays free so that the line does not wrap; a carriage return goes back only to
    // the start of the current row.
    if (static_cast<int>(line.size()) > width - 1) line.resize(static_cast<size_t>(std::max(0, width - 1)));
    return line;
}

Progress::Progress(bool shown, std::string label, uint64_t total, std::function<uint64_t()> measure)
    : shown_(shown && platform::StandardErrorIsTerminal()),
      label_(std::move(label)),
      total_(total),
      measure_(std::move(measure)),
      start_(std::chrono::steady_clock::now()) {
    if (!shown_) return;
    drawer_ = std::thread([this] {
        // The wait gives up the lock while it sleeps, but measure_ and Draw run with it held. The
        // first bar appears one interval after the start.
        std::unique_lock<std::mutex> lock(mutex_);
        while (!wake_.wait_for(lock, kInterval, [this] { return stop_; })) Draw(measure_());
    });
}

void Progress::Draw(uint64_t done) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const std::string line =
        ProgressLine(label_, done, total_, seconds, platform::StandardErrorColumns());
    // Back to the start of the line, the line, and the rest of the old one cleared.
    std::fprintf(stderr, "\r%s\033[K", line.c_str());
    std::fflush(stderr);
}

void Progress::Finish(bool done) {
    // The destructor calls Finish(false) even after an explicit call; finished_ makes that second
    // call do nothing, so the last line stays as it was.
    if (!shown_ || finished_) return;
    finished_ = true;
    {
        // Setting stop_ under the mutex keeps the drawer from missing the wake-up between testing
        // it and going to sleep.
        const std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    // Joining first means that the last Draw and measure_ call cannot overlap with those of the
    // drawer.
    drawer_.join();
    Draw(done ? total_ : measure_());
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

}  // namespace kestravo::tool
