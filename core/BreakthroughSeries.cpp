#include "core/BreakthroughSeries.h"

#include "core/SimSettings.h"
#include "core/WalkMoves.h"

RunScale ComputeRunScale(const SimSettings& settings) {
    const double porosity = settings.PorosityFraction();
    const double tortuosity = (1.0 - porosity) * 3.8 + porosity;
    const int thickness = SpecimenThickness(settings.columns);

    // The run is expected to last L^2 / D ticks, D = p x 0.38 / g, 0.38 standing for the eight
    // moves' free coefficient and scaled by the free coefficient of other moves; a solid
    // specimen (p = 0) has no diffusion at all and gets an empty series rather than an
    // infinite one.
    RunScale scale;
    const double walkRate = 0.38 * (FreeDiffusivity(settings.moves) / FreeDiffusivity(8));
    const double divisor = ((porosity * walkRate) / tortuosity) * TicksPerSample;
    if (divisor > 0.0) {
        scale.expectedSamples = static_cast<std::int32_t>((thickness * thickness) / divisor);
    }
    // The cross-section R x L of a volume takes the place of the R rows of a plane lattice.
    scale.fullScale = static_cast<std::int32_t>(
        static_cast<double>(thickness * settings.CrossSection() * settings.ionPercent) *
        tortuosity * 0.01);
    return scale;
}

std::int64_t ExpectedTicks(const SimSettings& settings) {
    return std::int64_t{ComputeRunScale(settings).expectedSamples} * TicksPerSample;
}
