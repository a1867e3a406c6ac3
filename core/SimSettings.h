#pragma once

#include <cstdint>

// The four settings of a run. The porosity the user sees is 100 - solidPercent.
struct SimSettings {
    std::int32_t rows = 0;
    std::int32_t columns = 0;
    std::int32_t ionPercent = 0;
    std::int32_t solidPercent = 0;
};

// Writes the program's defaults: 70 rows, 80 columns, 40 % ions, 50 % solid.
void SetDefaultSettings(SimSettings& settings);
