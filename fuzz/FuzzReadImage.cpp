// libFuzzer target: any byte stream fed to the segmented-image reader (see ImageExercise.h). A
// failed check aborts, so that the fuzzer keeps the input.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "fuzz/ImageExercise.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ImageExercise result =
        ExerciseImage(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!result.fault.empty()) {
        std::fprintf(stderr, "image check failed: %s\n", result.fault.c_str());
        std::abort();
    }
    return 0;
}
