/*
 * Checks a request, builds the generator of its kind and counts the grey levels of each page
 * filled. GeneratorRefusal comes first, since the painting code relies on the widths it checks;
 * MakeMicrostructure then picks the class, and FillPage wraps that class's Paint with the counting
 * common to all kinds.
 */
#include "generate/Microstructure.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "generate/BooleanModel.h"
#include "generate/ConcreteMeso.h"
#include "generate/GaussianField.h"
#include "generate/LatticeBall.h"

namespace {

// The shortest side of the specimen, pages only for a volume.
int ShortestSide(const GeneratorRequest& r) {
    const int side = std::min(r.width, r.height);
    return r.pages > 1 ? std::min(side, r.pages) : side;
}

std::string Length(double cells) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", cells);
    return text;
}

// Why a ball of the radius (its shell included) would meet itself across the period, or "".
std::string TooWide(const GeneratorRequest& r, double radius, const std::string& what) {
    // Radius 8 with a shell of 1 is 19 cells across. A side of exactly 19 is accepted: the ball
    // then meets its own image without overlapping it.
    const int across = 2 * HalfWidth(radius * radius, 0, 0) + 1;
    if (across <= ShortestSide(r)) {
        return "";
    }
    return what + " : " + std::to_string(across) +
           " cellules de large, plus que le plus petit côté de l'éprouvette (" +
           std::to_string(ShortestSide(r)) + ")";
}

}  // namespace

// Counts add up over calls, so a page filled twice is counted twice. Aggregate and paste share the
// levels of solid and pore, so three tests serve every kind.
void Microstructure::FillPage(int page, std::uint8_t* pixels) {
    Paint(page, pixels);
    const std::size_t cells =
        static_cast<std::size_t>(request.width) * static_cast<std::size_t>(request.height);
    for (std::size_t i = 0; i < cells; ++i) {
        counts.solid += pixels[i] == SolidLevel;
        counts.itz += pixels[i] == ItzLevel;
        counts.pore += pixels[i] == PoreLevel;
    }
    counts.cells += static_cast<std::int64_t>(cells);
}

// The range test is written as a negation so that a NaN porosity is refused too.
std::string GeneratorRefusal(const GeneratorRequest& r) {
    // A porosity of 0 or 1 leaves no germ or no pore to draw, as a sweep may ask.
    if (r.kind != GeneratorKind::Concrete && !(r.porosity >= GeneratorLimits::MinPorosity &&
                                               r.porosity <= GeneratorLimits::MaxPorosity)) {
        return "porosité " + Length(100.0 * r.porosity) + " % : un générateur tire de 0,01 à " +
               "99,99 % de pores";
    }
    switch (r.kind) {
        case GeneratorKind::Boolean:
            return TooWide(r, r.radius, "--radius " + Length(r.radius));
        case GeneratorKind::Field:
            // No width limit here: the filter wraps round the period as often as its reach
            // requires.
            return "";
        case GeneratorKind::Concrete:
            if (r.minDiameter > r.maxDiameter) {
                return "--dmin " + Length(r.minDiameter) + " dépasse --dmax " +
                       Length(r.maxDiameter);
            }
            return TooWide(r, r.maxDiameter / 2.0 + r.itz,
                           "--dmax " + Length(r.maxDiameter) + " avec --itz " + Length(r.itz));
    }
    return "";
}

std::unique_ptr<Microstructure> MakeMicrostructure(const GeneratorRequest& r) {
    switch (r.kind) {
        case GeneratorKind::Boolean:
            return std::make_unique<BooleanModel>(r);
        case GeneratorKind::Field:
            return std::make_unique<GaussianField>(r);
        case GeneratorKind::Concrete:
            return std::make_unique<ConcreteMeso>(r);
    }
    // Reached only by a value outside the enumeration.
    return nullptr;
}
