/*
 * Keeps a progress line up to date on a C stream and words the counters shown in it. Update drops
 * a call that follows the last drawing too closely; otherwise Draw has ProgressLine build the text
 * and flushes it. Finish must come last, since it ends the line that the carriage returns rewrite.
 */
#include "batch/ProgressBar.h"

#include <string>

namespace {

constexpr int BarWidth = 30;
constexpr auto RedrawInterval = std::chrono::milliseconds(100);

std::string Duration(double seconds) {
    // Rounds to the nearest second: 3661.4 gives 1:01:01. The hours are not wrapped into days.
    const auto whole = static_cast<long long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                  whole % 60);
    return text;
}

// The percentage, right-aligned on three characters so that the bar does not shift.
std::string Percent(double fraction) {
    char text[8];
    // The cast truncates, so a fraction of 0.999 shows 99 and not 100.
    std::snprintf(text, sizeof text, "%3d", static_cast<int>(fraction * 100));
    return text;
}

}  // namespace

ProgressBar::ProgressBar(std::FILE* output, bool wanted, std::int64_t totalWork)
    : stream(output),
      enabled(wanted && totalWork > 0),
      total(totalWork),
      start(std::chrono::steady_clock::now()) {}

void ProgressBar::Update(std::int64_t done, std::int64_t newTotal, const std::string& text) {
    // Stored before the redraw limit is tested, so that a skipped drawing still leaves the latest
    // total and counter to the next one or to Finish.
    total = newTotal;
    counter = text;
    Update(done);
}

void ProgressBar::Update(std::int64_t done) {
    if (!enabled) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    // drawn lets the first update through, when lastDraw holds no time yet.
    if (drawn && now - lastDraw < RedrawInterval) {
        return;
    }
    lastDraw = now;
    Draw(done);
}

void ProgressBar::Finish() {
    if (!enabled) {
        return;
    }
    Draw(total);
    std::fputc('\n', stream);
    std::fflush(stream);
}

void ProgressBar::Draw(std::int64_t done) {
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(
        stream, "\r%s",
        ProgressLine(done, total, counter.value_or(TickCounter(done, total)), elapsed).c_str());
    // The text has no newline, so a buffered stream might otherwise hold it back.
    std::fflush(stream);
    drawn = true;
}

std::string ProgressLine(std::int64_t done, std::int64_t total, const std::string& counter,
                         double elapsedSeconds) {
    const double fraction =
        total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 1.0;
    // Needs done between 0 and total, which keeps both lengths from 0 to BarWidth. A fraction of
    // 0.42 gives 12 '#' and 18 '.'.
    const int filled = static_cast<int>(fraction * BarWidth);
    // Assumes the pace so far will last: 3 s at 0.42 leaves 3 × 0.58 / 0.42, about 4 s. With
    // nothing done there is no pace to divide by, hence the "?".
    const std::string left =
        done > 0 ? Duration(elapsedSeconds * (1.0 - fraction) / fraction) : std::string("?");
    std::string line = "[";
    line.append(static_cast<std::size_t>(filled), '#');
    line.append(static_cast<std::size_t>(BarWidth - filled), '.');
    line += "] " + Percent(fraction) + " %  " + counter;
    line += "  écoulé " + Duration(elapsedSeconds) + "  restant " + left + " ";
    return line;
}

std::string TickCounter(std::int64_t done, std::int64_t total) {
    return std::to_string(done) + "/" + std::to_string(total) + " pas";
}

std::string ResearchCounter(const ResearchProgress& progress) {
    std::string counter = "points " + std::to_string(progress.pointsDone) + "/" +
                          std::to_string(progress.points) + ", répliques " +
                          std::to_string(progress.replicasDone) + "/" +
                          std::to_string(progress.replicas);
    if (progress.solveStep > 0) {
        char residual[32];
        std::snprintf(residual, sizeof residual, "%.1e", progress.solveResidual);
        counter +=
            ", référence : pas " + std::to_string(progress.solveStep) + ", résidu " + residual;
    }
    return counter;
}

ResearchWork WorkOf(const ResearchProgress& progress) {
    if (progress.ticksTotal > 0) {
        return {progress.ticksDone, progress.ticksTotal};
    }
    return {progress.replicasDone, progress.replicas};
}
