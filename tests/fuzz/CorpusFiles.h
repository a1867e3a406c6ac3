#pragma once

// The files of a committed fuzz corpus, for the tests that replay it.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corpus_test {

// The regular files of the folder, sorted.
std::vector<std::filesystem::path> CorpusFiles(const std::filesystem::path& folder);

std::string Contents(const std::filesystem::path& path);

bool StartsWith(const std::string& text, const std::string& prefix);

// The file's name with every character but letters and digits made '_': a test's name.
std::string TestName(const testing::TestParamInfo<std::filesystem::path>& info);

}  // namespace corpus_test
