#include "core/BreakthroughSeries.h"

#include "core/SimSettings.h"

RunScale ComputeRunScale(const SimSettings& settings) {
    const double porosity = (100 - settings.solidPercent) * 0.01;
    const double tortuosity = (1.0 - porosity) * 3.8 + porosity;
    const int thickness = SpecimenThickness(settings.columns);

    // The run is expected to last L^2 / D0 ticks, D0 = p x 0.38 / g; a solid specimen (p = 0)
    // has no diffusion at all and gets an empty series rather than an infinite one.
    RunScale scale;
    const double divisor = ((porosity * 0.38) / tortuosity) * TicksPerSample;
    if (divisor > 0.0) {
        scale.expectedSamples = static_cast<std::int32_t>((thickness * thickness) / divisor);
    }
    scale.fullScale = static_cast<std::int32_t>(
        ((thickness * settings.rows) * settings.ionPercent) * tortuosity * 0.01);
    return scale;
}

std::int64_t ExpectedTicks(const SimSettings& settings) {
    return std::int64_t{ComputeRunScale(settings).expectedSamples} * TicksPerSample;
}
