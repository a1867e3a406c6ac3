#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

// A one-line progress bar on a terminal, redrawn in place at most ten times a second, with
// what is done (the ticks, or a count the caller words), the elapsed time and an estimate of
// the time left. Disabled, it prints nothing.
class ProgressBar {
  public:
    ProgressBar(std::FILE* output, bool wanted, std::int64_t totalWork);

    // done of total ticks, shown as "done/total pas".
    void Update(std::int64_t done);
    // done of a total that may have changed since, with counter shown instead of the ticks
    // (for instance "points 3/15").
    void Update(std::int64_t done, std::int64_t newTotal, const std::string& counter);
    // Draws the bar full, with the last counter given, and ends its line.
    void Finish();

  private:
    void Draw(std::int64_t done);
    std::string TickCounter(std::int64_t done) const;

    std::FILE* stream;
    bool enabled;
    std::int64_t total;
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point lastDraw;
    bool drawn = false;
    std::optional<std::string> counter;
};
