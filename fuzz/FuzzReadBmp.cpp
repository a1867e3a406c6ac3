// libFuzzer target: any byte stream fed to CDib::ReadBmp, and whatever image it leaves drawn
// and written (see BmpExercise.h). A failed check aborts, so that the fuzzer keeps the input.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "fuzz/BmpExercise.h"
#include "render/Dib.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SetDibMessageHandler([](std::string_view) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const BmpExercise result =
        ExerciseBmp(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!result.fault.empty()) {
        std::fprintf(stderr, "BMP check failed: %s\n", result.fault.c_str());
        std::abort();
    }
    return 0;
}
