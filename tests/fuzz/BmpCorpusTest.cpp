// The BMP reader on the files of fuzz/corpus/: those named ok-* are read, drawn and written
// back unchanged; those named bad-* are refused with "Read error" and leave an image that is
// still safe to draw and write. Under the ASan build a read outside a buffer fails the test.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/BmpExercise.h"
#include "render/Dib.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> CorpusFiles() {
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(QUELLANE_FUZZ_CORPUS)) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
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

INSTANTIATE_TEST_SUITE_P(Files, BmpCorpus, testing::ValuesIn(CorpusFiles()),
                         [](const testing::TestParamInfo<fs::path>& testInfo) {
                             std::string name = testInfo.param.stem().string();
                             std::replace_if(
                                 name.begin(), name.end(),
                                 [](char c) {
                                     return !std::isalnum(static_cast<unsigned char>(c));
                                 },
                                 '_');
                             return name;
                         });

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
