#pragma once

#include <string>
#include <string_view>

// What one byte stream did to the segmented-image reader.
struct ImageExercise {
    bool accepted = false;
    std::string refusal;
    // Empty when every check held; otherwise what went wrong.
    std::string fault;
};

// Feeds bytes to ReadGreyImage within the lattice's limits (a TIFF of several pages is read as
// a volume of at most 256^3 cells). A decoded image must hold one level per pixel of every
// page, none above its white; a refusal must be one line. Memory errors are left to the
// sanitizers.
ImageExercise ExerciseImage(std::string_view bytes);
