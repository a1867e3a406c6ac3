#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "analysis/WorkerPool.h"
#include "generate/Microstructure.h"

// A correlated random field thresholded to a porosity: white Gaussian noise, one number a cell,
// smoothed on the period of the specimen by a Gaussian filter of standard deviation ℓ (three
// 1-D passes: along rows, along columns, across pages; truncated at 4ℓ), so that the field's
// correlation is exp(-r² / 4ℓ²). Pore is the round(porosity · N) cells of lowest value, ties
// taken in the order of the pages: the porosity asked for to a cell. The field is computed a
// page at a time, holding the filtered planes within 4ℓ of it (8ℓ + 1 pages of 4 bytes a cell
// at most, and never more than the volume's pages), three times over: to count its values, to
// find the level among them, and to write.
class GaussianField final : public Microstructure {
  public:
    explicit GaussianField(const GeneratorRequest& request);

    std::int64_t PreparationWork() const override;
    std::string Prepare(const GenerateProgress& progress) override;

  private:
    void Paint(int page, std::uint8_t* pixels) override;
    // The field on page z, pages taken in order from 0 after Restart.
    const std::vector<float>& FieldPage(int z);
    void Restart();
    // Plane z's noise filtered along its rows and columns.
    std::vector<float> FilteredPlane(int plane);
    // Every value of the field, page by page, to visit(key of the value).
    template <typename Visit>
    void EveryValue(const GenerateProgress& progress, std::int64_t& done, const Visit& visit);

    int kernelReach;
    std::vector<float> weights;  // of offsets 0 to kernelReach
    WorkerPool pool;
    std::map<int, std::vector<float>> planes;
    std::vector<float> field;
    std::vector<float> columnPass;
    std::int64_t poreTarget;
    // Pore: a value whose key is below levelKey, or equal to it among the first equalPore such.
    std::uint32_t levelKey = 0;
    std::int64_t equalPore = 0;
    std::int64_t equalSeen = 0;
};
