#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "generate/Microstructure.h"

// The Boolean model on the lattice: every cell is a germ with probability p, independently, and
// the solid is the union of the balls of radius r about the germs (discs on a plane, spheres in
// a volume), on the period of the specimen. A cell is pore when no germ lies within r of it:
// probability (1 - p)^V, V the ball's cells, so p = 1 - porosity^(1/V) gives the porosity
// asked for in expectation; about exp(-nV/N) with n = pN germs over N cells, the continuum's
// law. With grainsArePores the union is pore instead.
class BooleanModel final : public Microstructure {
  public:
    explicit BooleanModel(const GeneratorRequest& request);

    std::string Prepare(const GenerateProgress&) override { return ""; }
    double GermProbability() const { return germProbability; }
    std::int64_t BallVolume() const { return ballCells; }

  private:
    void Paint(int page, std::uint8_t* pixels) override;
    // The germs of plane z, cells y · width + x: gaps between germs drawn from the plane's own
    // stream, each geometric with parameter p.
    std::vector<std::uint32_t> DrawGerms(int plane) const;
    const std::vector<std::uint32_t>& Germs(int plane);

    int reach;       // the most whole cells a ball reaches from its germ
    int planeReach;  // the same across pages: 0 on a plane
    std::int64_t ballCells;
    double germProbability;
    std::map<int, std::vector<std::uint32_t>> window;  // the germs of the planes in reach
};
