/*
 * Finds peaks by scanning /proc/self/status for a named line, and restarts the resident one
 * through clear_refs.
 */
#include "bench/ProcessMemory.h"

#include <fstream>
#include <string>

namespace {

// A field of /proc/self/status, given in kB there, in bytes.
double StatusBytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    const std::string key = field + ":";
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(key, 0) == 0) {
            // stod skips the leading blanks and stops at the unit: "2048 kB" gives 2097152.
            return std::stod(line.substr(key.size())) * 1024.0;
        }
    }
    return 0.0;
}

}  // namespace

void ResetPeakResident() {
    // The value 5 resets VmHWM alone; VmPeak still counts from process start.
    std::ofstream("/proc/self/clear_refs") << "5";
}

double PeakResidentBytes() {
    return StatusBytes("VmHWM");
}

double PeakVirtualBytes() {
    return StatusBytes("VmPeak");
}
