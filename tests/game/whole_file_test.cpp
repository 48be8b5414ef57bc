// The whole-file reader that pictures, sounds and replays are read through:
// what it gives back, and what it refuses with a reason.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "platform/whole_file.h"

namespace {

enum class Kind { kMissing, kFolder, kFile, kSparse };

struct WholeFileCase {
    const char* name;
    Kind kind;
    std::vector<std::uint8_t> content;  // kFile: what it holds
    std::uintmax_t sparse_size;         // kSparse: its size, all zero bytes
    const char* error;                  // nullptr when it is read
};

void PrintTo(const WholeFileCase& file, std::ostream* out) {
    *out << file.name;
}

class WholeFile : public ::testing::TestWithParam<WholeFileCase> {
protected:
    void SetUp() override {
        // Its own name: other runs of these tests share the temporary folder.
        path_ = ::testing::TempDir() + "whole_" + GetParam().name + "-" +
                std::to_string(std::random_device{}());
        std::filesystem::remove_all(path_);
        switch (GetParam().kind) {
            case Kind::kMissing:
                break;
            case Kind::kFolder:
                std::filesystem::create_directory(path_);
                break;
            case Kind::kFile:
            case Kind::kSparse: {
                std::FILE* file = std::fopen(path_.c_str(), "wb");
                ASSERT_NE(file, nullptr);
                const auto& content = GetParam().content;
                if (!content.empty()) {
                    ASSERT_EQ(std::fwrite(content.data(), 1, content.size(), file), content.size());
                }
                ASSERT_EQ(std::fclose(file), 0);
                if (GetParam().kind == Kind::kSparse)
                    std::filesystem::resize_file(path_, GetParam().sparse_size);
                break;
            }
        }
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    std::string path_;
};

TEST_P(WholeFile, GivesTheBytesOrSaysWhy) {
    // Left over from an earlier read: never part of the answer.
    std::vector<std::uint8_t> bytes = {9, 9, 9};
    std::string error;
    const bool read = platform::ReadWholeFile(path_, bytes, error);
    if (GetParam().error == nullptr) {
        ASSERT_TRUE(read) << error;
        if (GetParam().kind == Kind::kSparse) {
            EXPECT_EQ(bytes.size(), GetParam().sparse_size);
        } else {
            EXPECT_EQ(bytes, GetParam().content);
        }
    } else {
        EXPECT_FALSE(read);
        EXPECT_EQ(error, GetParam().error);
        EXPECT_TRUE(bytes.empty());
    }
}

std::vector<std::uint8_t> Pattern(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Files, WholeFile,
    ::testing::Values(
        WholeFileCase{"Missing", Kind::kMissing, {}, 0, "no such file"},
        WholeFileCase{"Folder", Kind::kFolder, {}, 0, "not a regular file"},
        WholeFileCase{"Empty", Kind::kFile, {}, 0, nullptr},
        // Across the reader's 64 KiB blocks, ending inside one.
        WholeFileCase{"SeveralBlocks", Kind::kFile, Pattern(3 * 65536 + 17), 0, nullptr},
        WholeFileCase{"AtTheLimit", Kind::kSparse, {}, platform::kMaxWholeFileBytes, nullptr},
        WholeFileCase{"OneByteOver",
                      Kind::kSparse,
                      {},
                      platform::kMaxWholeFileBytes + 1,
                      "too large (over 256 MiB)"}),
    [](const ::testing::TestParamInfo<WholeFileCase>& info) {
        return std::string(info.param.name);
    });

}  // namespace
