// The segmented-image reader on the files of fuzz/image-corpus/, fed as the fuzz target feeds
// them: those named bad-* are refused with one line, the others read, and every image read
// keeps the reader's promises. Under the ASan build a read outside a buffer fails the test.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/ImageExercise.h"
#include "tests/fuzz/CorpusFiles.h"

namespace {

namespace fs = std::filesystem;
using namespace corpus_test;

std::vector<fs::path> ImageCorpusFiles() {
    return CorpusFiles(QUELLANE_IMAGE_CORPUS);
}

class ImageCorpus : public testing::TestWithParam<fs::path> {};

TEST_P(ImageCorpus, IsReadOrRefusedAsItsNameSays) {
    const ImageExercise result = ExerciseImage(Contents(GetParam()));
    EXPECT_EQ(result.fault, "");
    if (StartsWith(GetParam().filename().string(), "bad-")) {
        EXPECT_FALSE(result.accepted);
    } else {
        EXPECT_TRUE(result.accepted) << result.refusal;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, ImageCorpus, testing::ValuesIn(ImageCorpusFiles()), TestName);

TEST(ImageCorpusFolder, HoldsFilesOfBothOutcomes) {
    const std::vector<fs::path> files = ImageCorpusFiles();
    const auto bad = [](const fs::path& p) { return StartsWith(p.filename().string(), "bad-"); };
    EXPECT_TRUE(std::any_of(files.begin(), files.end(), bad));
    EXPECT_FALSE(std::all_of(files.begin(), files.end(), bad));
}

}  // namespace
