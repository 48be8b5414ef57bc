// Which folder the game's pictures and sounds are read from: the current
// directory whenever it holds img/ or msc/, else the installed data folder
// beside the program, else the program's own folder, else the current
// directory all the same.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "platform/sdl/data_root.h"

namespace {

namespace fs = std::filesystem;
using platform::sdl::ChooseDataRoot;
using platform::sdl::ResolveDataPath;

// Folders under one scratch tree: "work" is the current directory, the
// program lives in "prefix/games", installed data in "prefix/share/games/orvenhal".
constexpr const char* kFromProgram = "../share/games/orvenhal";

// Builds a small folder tree for each case, makes its work folder the current directory of the
// process and compares the root that ChooseDataRoot returns with the expected one. ResolveDataPath
// is tested on plain strings, with no folders made. The two fit together through the form of the
// root: it is either empty, for the current directory, or ends in a slash, so that a path can be
// appended as it is.
enum class Root { kCurrent, kInstalled, kBesideProgram };

struct RootCase {
    const char* name;
    std::vector<std::string> folders;  // made under the scratch tree
    std::vector<std::string> files;    // empty files, made there too
    Root expected;
};

void PrintTo(const RootCase& c, std::ostream* os) {
    *os << c.name;
}

class DataRootTest : public testing::TestWithParam<RootCase> {
protected:
    void SetUp() override {
        // A folder of its own: other builds may run the same case at the same time.
        std::random_device random;
        // create_directory returns false when the folder already exists, so a name that is taken
        // leads to another random number instead of a shared folder.
        do {
            scratch_ =
                fs::temp_directory_path() / ("orvenhal-data-root-" + std::string(GetParam().name) +
                                             "-" + std::to_string(random()));
        } while (!fs::create_directory(scratch_));
        fs::create_directories(scratch_ / "work");
        fs::create_directories(scratch_ / "prefix/games");
        // The choice depends on the current directory, which belongs to the whole process, so the
        // old one is kept for TearDown.
        previous_ = fs::current_path();
        fs::current_path(scratch_ / "work");
    }
    void TearDown() override {
        // Goes back first: Windows does not remove a folder that is a process's current directory,
        // and later tests need one that exists.
        fs::current_path(previous_);
        fs::remove_all(scratch_);
    }
    std::string ProgramDir() const { return (scratch_ / "prefix/games").string() + "/"; }

    fs::path scratch_;
    fs::path previous_;
};

TEST_P(DataRootTest, ChoosesTheFirstFolderHoldingImgOrMsc) {
    const RootCase& c = GetParam();
    for (const std::string& folder : c.folders) {
        fs::create_directories(scratch_ / folder);
    }
    for (const std::string& file : c.files) {
        std::ofstream(scratch_ / file).put('x');
    }
    // The installed root keeps its ".." unresolved, as in prefix/games/../share/games/orvenhal/,
    // so the comparison is on the text and not on which folder is meant.
    const std::string expected = c.expected == Root::kInstalled ? ProgramDir() + kFromProgram + "/"
                                 : c.expected == Root::kBesideProgram ? ProgramDir()
                                                                      : "";
    EXPECT_EQ(ChooseDataRoot(ProgramDir(), kFromProgram), expected);
}

const std::vector<std::string> kInstalled = {"prefix/share/games/orvenhal/img",
                                             "prefix/share/games/orvenhal/msc"};

// Takes folders by value, so the shared kInstalled list stays as it is for the next case.
std::vector<std::string> With(std::vector<std::string> folders,
                              const std::vector<std::string>& more) {
    folders.insert(folders.end(), more.begin(), more.end());
    return folders;
}

// Cases with kInstalled plus another folder fix the order of preference: work/img wins over the
// installed data, which wins over prefix/games/img. Either img or msc alone is enough, a plain
// file of that name does not count, and another game's folder under share is ignored.
INSTANTIATE_TEST_SUITE_P(
    Folders, DataRootTest,
    testing::Values(
        RootCase{"CurrentWithBoth", With(kInstalled, {"work/img", "work/msc"}), {}, Root::kCurrent},
        RootCase{"CurrentWithImgOnly", With(kInstalled, {"work/img"}), {}, Root::kCurrent},
        RootCase{"CurrentWithMscOnly", With(kInstalled, {"work/msc"}), {}, Root::kCurrent},
        RootCase{"FilesNamedImgAndMscAreNoFolders",
                 kInstalled,
                 {"work/img", "work/msc"},
                 Root::kInstalled},
        RootCase{"Installed", kInstalled, {}, Root::kInstalled},
        RootCase{"InstalledWithMscOnly", {"prefix/share/games/orvenhal/msc"}, {}, Root::kInstalled},
        RootCase{
            "InstalledBeforeBeside", With(kInstalled, {"prefix/games/img"}), {}, Root::kInstalled},
        RootCase{
            "BesideProgram", {"prefix/games/img", "prefix/games/msc"}, {}, Root::kBesideProgram},
        RootCase{"NothingAnywhere", {"prefix/share/games/other/img"}, {}, Root::kCurrent}),
    [](const testing::TestParamInfo<RootCase>& info) { return std::string(info.param.name); });

// Joined to an empty program folder, the relative data path would be looked up from the current
// directory, so the answer must be empty instead.
TEST(DataRootUnknownProgram, KeepsTheCurrentDirectory) {
    EXPECT_EQ(ChooseDataRoot("", kFromProgram), "");
}

struct ResolveCase {
    const char* name;
    const char* root;
    const char* path;
    const char* expected;
};

void PrintTo(const ResolveCase& c, std::ostream* os) {
    *os << c.name;
}

class ResolveDataPathTest : public testing::TestWithParam<ResolveCase> {};

// Joining is plain appending, with ".." left in place. An absolute path ignores the root, and a
// null path gives an empty string rather than the root alone.
TEST_P(ResolveDataPathTest, JoinsOnlyRelativePathsToARoot) {
    const ResolveCase& c = GetParam();
    EXPECT_EQ(ResolveDataPath(c.root, c.path), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ResolveDataPathTest,
    testing::Values(ResolveCase{"CurrentDirectory", "", "img/my.png", "img/my.png"},
                    ResolveCase{"UnderTheRoot", "/usr/games/../share/games/orvenhal/",
                                "msc/hametu.mp3",
                                "/usr/games/../share/games/orvenhal/msc/hametu.mp3"},
                    ResolveCase{"AbsoluteStays", "/opt/orvenhal/", "/tmp/my.png", "/tmp/my.png"},
                    ResolveCase{"NullOpensNothing", "/opt/orvenhal/", nullptr, ""}),
    [](const testing::TestParamInfo<ResolveCase>& info) { return std::string(info.param.name); });

}  // namespace
