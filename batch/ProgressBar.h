#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "research/ResearchRun.h"

// The bar's line, without the carriage return that redraws it: done of total, the counter's
// words, the elapsed seconds and an estimate of the time left ("[#####....]  42 %  points 1/3,
// répliques 5/12  écoulé 0:00:03  restant 0:00:04 "). Python's bar draws the same line.
std::string ProgressLine(std::int64_t done, std::int64_t total, const std::string& counter,
                         double elapsedSeconds);
// "done/total pas", the counter of a plain run.
std::string TickCounter(std::int64_t done, std::int64_t total);
// "points 1/3, répliques 5/12", the counter of a research run, and while a reference is solved
// ", référence : pas 37, résidu 2.4e-07".
std::string ResearchCounter(const ResearchProgress& progress);

// What a research run's bar fills with: its ticks, or without a walk its replicas.
struct ResearchWork {
    std::int64_t done = 0;
    std::int64_t total = 0;
};
ResearchWork WorkOf(const ResearchProgress& progress);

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

    std::FILE* stream;
    bool enabled;
    std::int64_t total;
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point lastDraw;
    bool drawn = false;
    std::optional<std::string> counter;
};
