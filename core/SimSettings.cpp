/*
 * Converts a porosity into the two solid fields and writes the default settings.
 */
#include "core/SimSettings.h"

#include <algorithm>
#include <cassert>

void SimSettings::SetPorosityHundredths(std::int32_t porosity) {
    assert(porosity >= 0 && porosity <= 100 * HundredthsPerPercent);
    // The clamp still bounds the value where NDEBUG removes the assert.
    const std::int32_t solid =
        100 * HundredthsPerPercent - std::clamp(porosity, 0, 100 * HundredthsPerPercent);
    // Porosity 4025 leaves solid 5975, split into 59 and 75.
    solidPercent = solid / HundredthsPerPercent;
    solidHundredths = solid % HundredthsPerPercent;
}

void SetDefaultSettings(SimSettings& settings) {
    settings.rows = 70;
    settings.columns = 80;
    settings.ionPercent = 40;
    settings.solidPercent = 50;
    settings.layers = 1;
    settings.moves = 8;
    settings.solidHundredths = 0;
}
