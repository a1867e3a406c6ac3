#pragma once

#include <string>
#include <string_view>

// What one BMP stream did to CDib.
struct BmpExercise {
    bool accepted = false;
    // Empty when every check held; otherwise what went wrong.
    std::string fault;
};

// Feeds bytes to CDib::ReadBmp, then uses whatever image that left: draws it clipped and at
// its own size through Draw and StretchNearest, reads pixels with PixelColor and writes it
// with WriteBmp. An accepted image must draw the same pixels through both paths, write, read
// back from what it wrote and write the same bytes again. Memory errors are left to the
// sanitizers.
BmpExercise ExerciseBmp(std::string_view bytes);
