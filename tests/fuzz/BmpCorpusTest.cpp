// The BMP reader on the files of fuzz/corpus/: those named ok-* are read, drawn and written
// back unchanged; those named bad-* are refused with "Read error" and leave an image that is
// still safe to draw and write. Under the ASan build a read outside a buffer fails the test.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/BmpExercise.h"
#include "render/Dib.h"
#include "tests/fuzz/CorpusFiles.h"

namespace {

namespace fs = std::filesystem;
using namespace corpus_test;

std::vector<fs::path> CorpusFiles() {
    return corpus_test::CorpusFiles(QUELLANE_FUZZ_CORPUS);
}

class BmpCorpus : public testing::TestWithParam<fs::path> {
  protected:
    void SetUp() override {
        SetDibMessageHandler([this](std::string_view text) { messages.emplace_back(text); });
    }
    void TearDown() override { SetDibMessageHandler(nullptr); }

    std::vector<std::string> messages;
};

TEST_P(BmpCorpus, IsReadOrRefusedAsItsNameSays) {
    const std::string name = GetParam().filename().string();
    ASSERT_TRUE(StartsWith(name, "ok-") || StartsWith(name, "bad-"))
        << "corpus files say in their name whether the reader must accept them";

    const BmpExercise result = ExerciseBmp(Contents(GetParam()));
    EXPECT_EQ(result.fault, "");
    if (StartsWith(name, "ok-")) {
        EXPECT_TRUE(result.accepted);
        EXPECT_EQ(messages, std::vector<std::string>{});
    } else {
        EXPECT_FALSE(result.accepted);
        // The image left behind writes nothing and may say so.
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages.front(), "Read error");
    }
}

INSTANTIATE_TEST_SUITE_P(Files, BmpCorpus, testing::ValuesIn(CorpusFiles()), TestName);

TEST(BmpCorpusFiles, AreFoundWithBothOutcomes) {
    const std::vector<fs::path> files = CorpusFiles();
    const auto named = [&files](const std::string& prefix) {
        return std::any_of(files.begin(), files.end(), [&prefix](const fs::path& p) {
            return StartsWith(p.filename().string(), prefix);
        });
    };
    EXPECT_TRUE(named("ok-"));
    EXPECT_TRUE(named("bad-"));
}

}  // namespace
