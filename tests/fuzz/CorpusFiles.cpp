/*
 * Lists the files of a folder and reads one whole, and turns its path into a parameterised test's
 * name.
 */
#include "tests/fuzz/CorpusFiles.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

namespace corpus_test {

namespace fs = std::filesystem;

std::vector<fs::path> CorpusFiles(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path());
        }
    }
    // A directory iterator gives no set order, so without the sort the tests' order could change
    // between machines.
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

std::string TestName(const testing::TestParamInfo<fs::path>& info) {
    std::string name = info.param.filename().string();
    // Googletest takes only letters, digits and underscores here: "bad-a.png" gives "bad_a_png".
    // The cast matters because isalnum is undefined for negative chars.
    std::replace_if(
        name.begin(), name.end(),
        [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

}  // namespace corpus_test
