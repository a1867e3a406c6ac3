#pragma once

#include <string_view>

#include "specimen/GreyImage.h"

// The size of a raw volume, which its bytes do not say: a layer's rows (its height) and columns
// (its width), and the layers.
struct RawSize {
    int rows = 0;
    int columns = 0;
    int layers = 0;
};

// A raw volume: 8-bit grey levels, one byte a voxel, white 255, layer by layer, each layer
// row-major with its top row first: the pages of a TIFF stack one after the other, with no
// header. The file must hold exactly rows x columns x layers bytes, which are read one layer
// at a time into the sink, the layers not wanted skipped unread; answers why they cannot be, or
// "" once the sink has every layer wanted.
std::string ReadRawPages(const ImageBytes& bytes, const RawSize& size,
                         const ImageSizeCheck& sizeCheck, const PageSink& sink,
                         const PageWanted& wanted = {});

// The same, the whole volume held in memory into one image.
GreyImageRead ReadRawVolume(std::string_view bytes, const RawSize& size,
                            const ImageSizeCheck& sizeCheck);
