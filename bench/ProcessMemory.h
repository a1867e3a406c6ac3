#pragma once

// The memory of the calling process as Linux counts it (/proc/self/status), for the benchmarks
// that report their peak; 0 where it is not known.

// Starts the peak resident memory again from the present one.
void ResetPeakResident();
// The peak resident memory (VmHWM) since the process started or since ResetPeakResident, in
// bytes.
double PeakResidentBytes();
// The peak of the address space the process has reserved (VmPeak), in bytes: what ulimit -v
// holds it to.
double PeakVirtualBytes();
