#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

// A one-line progress bar on a terminal, redrawn in place at most ten times a second, with
// the ticks done, the elapsed time and an estimate of the time left. Disabled, it prints nothing.
class ProgressBar {
  public:
    ProgressBar(std::FILE* stream, bool enabled, std::int64_t total);

    void Update(std::int64_t done);
    // Draws the bar full and ends its line.
    void Finish();

  private:
    void Draw(std::int64_t done);

    std::FILE* stream;
    bool enabled;
    std::int64_t total;
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point lastDraw;
    bool drawn = false;
};
