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

// Feeds bytes to ReadGreyImage within limits of its own, below the lattice's so that a fuzzed
// header cannot ask for gigabytes (sides up to 1000, a volume of at most 2^24 cells). A decoded image must hold one level per pixel of every
// page, none above its white; a refusal must be one line. Memory errors are left to the
// sanitizers.
ImageExercise ExerciseImage(std::string_view bytes);
