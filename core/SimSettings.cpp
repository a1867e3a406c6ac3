#include "core/SimSettings.h"

void SetDefaultSettings(SimSettings& settings) {
    settings.rows = 70;
    settings.columns = 80;
    settings.ionPercent = 40;
    settings.solidPercent = 50;
    settings.layers = 1;
    settings.moves = 8;
}
