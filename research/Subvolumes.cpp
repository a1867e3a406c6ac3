/*
 * Cuts a specimen's box into blocks and into centred growing boxes, and reduces what was found on
 * the blocks to summaries. BlocksPerAxis turns the requested number into k, SubvolumeRefusal tells
 * whether the specimen can bear that k, and both box builders take it as perAxis. A plane is a box
 * of one layer throughout: it is not cut in depth, and its side is a square root instead of a cube
 * root.
 */
#include "research/Subvolumes.h"

#include "core/WalkMoves.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

namespace {

// The cells from i × n / k to (i + 1) × n / k − 1 along an axis of n: first (from 1) and count.
std::pair<int, int> Slice(int n, int k, int i) {
    // Each slice ends on the same rounded-down bound where the next begins, so no cell is lost or
    // shared: n = 10 and k = 3 give cells 1 to 3, 4 to 6 and 7 to 10.
    const int first = i * n / k;
    return {first + 1, (i + 1) * n / k - first};
}

}  // namespace

int BlocksPerAxis(int subvolumes, int layers) {
    const int dimensions = LatticeAxes(layers);
    // The floating-point root can fall just beside a whole number, hence the rounding; raising k
    // back then rejects what is no exact power: 10 in a volume rounds to 2, but 2³ = 8, so 0.
    const auto k = static_cast<int>(std::lround(std::pow(subvolumes, 1.0 / dimensions)));
    return k >= 2 && std::lround(std::pow(k, dimensions)) == subvolumes ? k : 0;
}

std::string SubvolumeRefusal(int subvolumes, const Specimen& specimen) {
    const int k = BlocksPerAxis(subvolumes, specimen.Layers());
    if (k == 0) {
        return "--subvolumes : " + std::to_string(subvolumes) + " n'est pas " +
               (specimen.Layers() > 1 ? "un cube (8, 27, 64, …) pour un volume"
                                      : "un carré (4, 9, 16, …) pour une image plane");
    }
    const int thinnest = specimen.Layers() > 1
                             ? std::min({specimen.Rows(), specimen.Width(), specimen.Layers()})
                             : std::min(specimen.Rows(), specimen.Width());
    // Slice gives a block n / k cells rounded down, or one more, so this quotient is the thinnest
    // block: 7 cells in 4 blocks give 1 and are refused, 8 give 2 and pass.
    if (thinnest / k < 2) {
        return "--subvolumes : " + std::to_string(subvolumes) + " blocs donnent des blocs de " +
               std::to_string(thinnest / k) + " cellule(s) sur le côté le plus court (" +
               std::to_string(thinnest) + "), il en faut au moins 2";
    }
    return {};
}

std::vector<SpecimenBox> SubvolumeBlocks(const SpecimenBox& whole, int perAxis) {
    const bool volume = whole.layers > 1;
    std::vector<SpecimenBox> blocks;
    for (int l = 0; l < (volume ? perAxis : 1); ++l) {
        for (int r = 0; r < perAxis; ++r) {
            for (int c = 0; c < perAxis; ++c) {
                SpecimenBox box;
                std::tie(box.row, box.rows) = Slice(whole.rows, perAxis, r);
                std::tie(box.column, box.width) = Slice(whole.width, perAxis, c);
                // Slicing a plane's single layer by k would give a first slab of 0 layers, so the
                // layer is set directly.
                std::tie(box.layer, box.layers) =
                    volume ? Slice(whole.layers, perAxis, l) : std::pair{1, 1};
                blocks.push_back(box);
            }
        }
    }
    return blocks;
}

std::vector<SpecimenBox> GrowingBoxes(const SpecimenBox& whole, int perAxis) {
    const auto centred = [perAxis](int n, int j) {
        // With n = 10 and perAxis = 3 the sizes are 3, 7 and 10, starting at 4, 2 and 1; an odd
        // margin leaves its extra cell at the far end.
        const auto size = static_cast<int>(std::lround(static_cast<double>(n) * j / perAxis));
        return std::pair{(n - size) / 2 + 1, size};
    };
    std::vector<SpecimenBox> boxes;
    for (int j = 1; j <= perAxis; ++j) {
        SpecimenBox box;
        std::tie(box.row, box.rows) = centred(whole.rows, j);
        std::tie(box.column, box.width) = centred(whole.width, j);
        std::tie(box.layer, box.layers) =
            whole.layers > 1 ? centred(whole.layers, j) : std::pair{1, 1};
        boxes.push_back(box);
    }
    return boxes;
}

SpecimenBox WholeBox(const Specimen& specimen) {
    return {1, 1, 1, specimen.Rows(), specimen.Width(), specimen.Layers()};
}

double EquivalentSide(const SpecimenBox& box) {
    const bool volume = box.layers > 1;
    if (box.rows == box.width && (!volume || box.layers == box.rows)) {
        return box.rows;
    }
    // The cast comes first so that the whole product is computed in double: 2000 cells a side make
    // 8e9, beyond a 32-bit int.
    const double cells = static_cast<double>(box.rows) * box.width * box.layers;
    return volume ? std::cbrt(cells) : std::sqrt(cells);
}

Summary BlockPorosities(const SubvolumeSurvey& survey) {
    std::vector<double> values;
    for (const SubvolumeOutcome& block : survey.blocks) {
        values.push_back(block.realisedPorosity);
    }
    return Summarize(values);
}

Summary BlockReferences(const SubvolumeSurvey& survey) {
    std::vector<double> values;
    for (const SubvolumeOutcome& block : survey.blocks) {
        // A block without a reference is left out, not counted as 0, so this summary can cover
        // fewer blocks than BlockPorosities, or none.
        if (block.reference) {
            values.push_back(*block.reference);
        }
    }
    return Summarize(values);
}
