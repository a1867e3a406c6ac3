// Volumes read from their files a page at a time: the three directions of the flow, reads kept
// within the size the file had when opened, and the memory a large volume takes.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "specimen/RawVolume.h"
#include "specimen/SpecimenFile.h"
#include "specimen/TiffFile.h"
#include "tests/specimen/ImageFixtures.h"
#include "tests/specimen/SpecimenMarks.h"

namespace {

namespace fs = std::filesystem;
using namespace specimen_test;

const SpecimenLimits AnyVolume = {1, 4096, 1, 4096, 4096, 0};

// A page of black (solid) and white (pore) pixels, top row first, "/" between rows.
Picture Page(const std::string& rows) {
    Picture picture;
    for (std::size_t start = 0; start <= rows.size();) {
        const std::size_t end = std::min(rows.find('/', start), rows.size());
        picture.width = static_cast<int>(end - start);
        ++picture.height;
        for (std::size_t k = start; k < end; ++k) {
            picture.pixels.push_back(Grey(rows[k] == '1' ? 65535 : 0));
        }
        start = end + 1;
    }
    return picture;
}

class VolumeFiles : public testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("quellane-stream-test-" + std::to_string(::getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string Write(const std::string& name, const std::string& bytes) const {
        const fs::path path = dir / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

    fs::path dir;
};

// Two pages of 3 x 2 pixels. Along y each page turns a quarter; along z the stack turns a
// quarter about the pages' vertical axis: the pages become the columns, the pages' right-most
// column layer 1.
TEST_F(VolumeFiles, AHandMadeStackAlongEachDirection) {
    const std::vector<Picture> stack = {Page("100/110"), Page("001/011")};
    const std::string tiff = Write("stack.tif", Tiff(stack, {}));
    const std::string raw =
        Write("stack.raw", std::string("\xff\0\0\xff\xff\0\0\0\xff\0\xff\xff", 12));
    const struct {
        FlowDirection direction;
        int rows, width, layers;
        const char* marks;
    } cases[] = {
        {FlowDirection::X, 2, 3, 2, "100/110|001/011"},
        {FlowDirection::Y, 3, 2, 2, "00/01/11|11/01/00"},
        {FlowDirection::Z, 2, 2, 3, "01/01|00/11|10/10"},
    };
    const SpecimenRead alongX = LoadSpecimen(tiff, {}, FlowDirection::X, AnyVolume);
    ASSERT_TRUE(alongX.specimen) << alongX.error;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.marks);
        for (const std::optional<RawSize>& size :
             {std::optional<RawSize>{}, std::optional<RawSize>{RawSize{2, 3, 2}}}) {
            const SpecimenRead read =
                LoadSpecimen(size ? raw : tiff, {}, c.direction, AnyVolume, size);
            ASSERT_TRUE(read.specimen) << read.error;
            EXPECT_EQ(read.specimen->Rows(), c.rows);
            EXPECT_EQ(read.specimen->Width(), c.width);
            EXPECT_EQ(read.specimen->Layers(), c.layers);
            EXPECT_EQ(Marks(*read.specimen), c.marks);
        }
        EXPECT_EQ(Marks(Oriented(*alongX.specimen, c.direction)), c.marks);
        // The darker phase as pore: every cell swapped, the count of pores too.
        const SpecimenRead dark =
            LoadSpecimen(tiff, {true, std::nullopt, {}}, c.direction, AnyVolume);
        ASSERT_TRUE(dark.specimen) << dark.error;
        EXPECT_EQ(dark.specimen->PoreCount(), 6);
        EXPECT_DOUBLE_EQ(dark.specimen->Porosity(), 0.5);
    }
}

// A random volume of odd sides with three levels, split by a threshold: each direction's reading
// is the x reading turned, and z is refused for a single image.
TEST_F(VolumeFiles, EachDirectionIsTheXReadingTurned) {
    std::mt19937 draw(5);
    const int width = 13;
    const int height = 7;
    const int pages = 5;
    std::string voxels;
    for (int k = 0; k < width * height * pages; ++k) {
        voxels += static_cast<char>(std::uniform_int_distribution<int>(0, 2)(draw) * 100);
    }
    const std::string raw = Write("v.raw", voxels);
    const RawSize size = {height, width, pages};
    const PhaseRule rule = {false, 150, {}};
    const SpecimenRead alongX = LoadSpecimen(raw, rule, FlowDirection::X, AnyVolume, size);
    ASSERT_TRUE(alongX.specimen) << alongX.error;
    for (const FlowDirection direction : {FlowDirection::Y, FlowDirection::Z}) {
        const SpecimenRead read = LoadSpecimen(raw, rule, direction, AnyVolume, size);
        ASSERT_TRUE(read.specimen) << read.error;
        EXPECT_EQ(Marks(*read.specimen), Marks(Oriented(*alongX.specimen, direction)));
    }
    const std::string png = Write("one.png", Png(Page("10/01"), PngKind::Grey, 8));
    const SpecimenRead refused = LoadSpecimen(png, {}, FlowDirection::Z, AnyVolume);
    EXPECT_FALSE(refused.specimen);
    EXPECT_NE(refused.error.find("z est pour un volume"), std::string::npos) << refused.error;
}

// The readers take the size the file had when it was opened and never read past it: bytes the
// file holds beyond that size are not seen, and a TIFF cut short at that size is damaged even
// though the file holds its end.
TEST_F(VolumeFiles, ReadsStopAtTheSizeGiven) {
    const std::vector<Picture> stack = {Page("100/110"), Page("001/011")};
    const std::string tiffBytes = Tiff(stack, {});
    const std::string rawBytes("\xff\0\0\xff\xff\0\0\0\xff\0\xff\xff", 12);
    const std::string tiff = Write("stack.tif", tiffBytes + "trailing bytes");
    const std::string raw = Write("stack.raw", rawBytes + "trailing bytes");
    const struct {
        const std::string* path;
        std::uint64_t size;
        const char* expected;  // the marks, or a fragment of the refusal
    } cases[] = {
        {&tiff, tiffBytes.size(), "100/110|001/011"},
        {&tiff, tiffBytes.size() - 1, "image TIFF endommagée"},
        {&raw, rawBytes.size(), "100/110|001/011"},
        {&raw, rawBytes.size() - 1, "volume brut de 11 octets"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(*c.path + " " + std::to_string(c.size));
        const int fd = open(c.path->c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        SpecimenBuilder builder({}, FlowDirection::X);
        const auto sizeCheck = [&builder](int width, int height, int pages) {
            builder.Begin(width, height, pages);
            return std::string();
        };
        const auto addPage = [&builder](const GreyImage& page) { builder.AddPage(page); };
        const ImageBytes bytes = ImageBytes::OfFile(fd, c.size);
        const std::string error = c.path == &raw
                                      ? ReadRawPages(bytes, {2, 3, 2}, sizeCheck, addPage)
                                      : ReadTiffPages(bytes, sizeCheck, addPage);
        close(fd);
        const std::string got = error.empty() ? Marks(*builder.Finish().specimen) : error;
        EXPECT_NE(got.find(c.expected), std::string::npos) << got;
    }
    // The whole file, trailing bytes and all, is no raw volume of that size.
    const SpecimenRead longer =
        LoadSpecimen(raw, {}, FlowDirection::X, AnyVolume, RawSize{2, 3, 2});
    EXPECT_NE(longer.error.find("volume brut de 26 octets"), std::string::npos) << longer.error;
}

// The layers a process of a shared solve holds, from 0, in its slots: -1 stands for the last
// layer, and no layer named for every one.
const struct {
    const char* name;
    std::vector<int> layers;
} Windows[] = {
    {"whole", {}},      {"middle with halos", {1, 2, 3, 4}}, {"wrapped round", {-1, 0, 1}},
    {"one layer", {2}}, {"one halo twice", {1, 0, 1}},
};

std::vector<int> LayersOf(const std::vector<int>& window, int layers) {
    std::vector<int> kept(window);
    if (kept.empty()) {
        kept.resize(static_cast<std::size_t>(layers));
        std::iota(kept.begin(), kept.end(), 0);
    }
    std::ranges::replace(kept, -1, layers - 1);
    return kept;
}

// Layer by layer, the kept specimen is the whole one's layers named, phases and all.
void ExpectLayersOf(const Specimen& whole, const std::vector<int>& keep, const Specimen& kept) {
    ASSERT_EQ(kept.Rows(), whole.Rows());
    ASSERT_EQ(kept.Width(), whole.Width());
    ASSERT_EQ(kept.Layers(), static_cast<int>(keep.size()));
    EXPECT_EQ(kept.Phases(), whole.Phases());
    for (std::size_t k = 0; k < keep.size(); ++k) {
        SCOPED_TRACE("slot " + std::to_string(k));
        const Specimen ours =
            Cropped(kept, {1, 1, static_cast<int>(k) + 1, kept.Rows(), kept.Width(), 1});
        const Specimen theirs = Cropped(whole, {1, 1, keep[k] + 1, whole.Rows(), whole.Width(), 1});
        EXPECT_EQ(ours.Cells(), theirs.Cells());
        EXPECT_EQ(ours.PhaseCells(), theirs.PhaseCells());
    }
}

// The same refusal, word for word, and the same account of it.
void ExpectSameRefusal(const SpecimenRead& read, const SpecimenRead& whole) {
    EXPECT_FALSE(read.specimen);
    EXPECT_EQ(read.error, whole.error);
    EXPECT_EQ(read.unreadable, whole.unreadable);
    EXPECT_EQ(read.ambiguous, whole.ambiguous);
}

// Random voxels of 5 x 4 pixels on 6 pages, one byte each, page after page.
std::string RandomVoxels(unsigned seed, std::initializer_list<int> levels) {
    std::mt19937 draw(seed);
    const std::vector<int> choice(levels);
    std::string voxels;
    for (int k = 0; k < 5 * 4 * 6; ++k) {
        voxels += static_cast<char>(
            choice[std::uniform_int_distribution<std::size_t>(0, choice.size() - 1)(draw)]);
    }
    return voxels;
}

// The TIFF stack of those voxels, as the program writes one.
std::string TiffOf(const std::string& voxels, int width, int height, int pages) {
    const auto pageBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    return WriteGreyTiff(width, height, pages, [&](int page, std::uint8_t* pixels) {
        std::copy_n(voxels.data() + static_cast<std::size_t>(page) * pageBytes, pageBytes, pixels);
    });
}

// Every window of each volume, along each direction, from a TIFF stack and a raw volume, under
// each rule, is the whole reading's layers, or its refusal. Which level is pore is decided on
// the whole image: a volume of three levels, whose third (100) is one pixel of layer 0 in every
// direction, is ambiguous and its level 100 unnamed even through windows that never hold it.
TEST_F(VolumeFiles, TheLayersKeptAreTheWholeReadingsLayers) {
    std::string twoLevels = RandomVoxels(7, {60, 180});
    twoLevels[0] = static_cast<char>(180);  // the first pixel the brighter, pore
    std::string threeLevels = RandomVoxels(8, {0, 200});
    threeLevels[4] = static_cast<char>(100);  // top right pixel of the first page
    const PhaseRule named = {
        false, std::nullopt, {{0, "solide", 0.0}, {100, "gel", 0.5}, {200, "pore", 1.0}}};
    const PhaseRule unnamed = {false, std::nullopt, {{0, "solide", 0.0}, {200, "pore", 1.0}}};
    const struct {
        const char* name;
        const std::string* voxels;
        PhaseRule rule;
        bool refused;
    } cases[] = {
        {"two levels", &twoLevels, {}, false},
        {"two levels, dark pore", &twoLevels, {true, std::nullopt, {}}, false},
        {"three levels, ambiguous", &threeLevels, {}, true},
        {"three levels, threshold", &threeLevels, {false, 150, {}}, false},
        {"three levels, phases", &threeLevels, named, false},
        {"three levels, a level unnamed", &threeLevels, unnamed, true},
    };
    const RawSize size = {4, 5, 6};
    for (const auto& c : cases) {
        const std::string tiff = Write("v.tif", TiffOf(*c.voxels, 5, 4, 6));
        const std::string raw = Write("v.raw", *c.voxels);
        for (const std::optional<RawSize>& rawSize : {std::optional<RawSize>{}, {size}}) {
            for (const FlowDirection direction :
                 {FlowDirection::X, FlowDirection::Y, FlowDirection::Z}) {
                const std::string& path = rawSize ? raw : tiff;
                const SpecimenRead whole =
                    LoadSpecimen(path, c.rule, direction, AnyVolume, rawSize);
                EXPECT_EQ(!whole.specimen, c.refused) << c.name << ": " << whole.error;
                for (const auto& window : Windows) {
                    SCOPED_TRACE(std::string(c.name) + ", " + (rawSize ? "raw" : "TIFF") +
                                 ", direction " + std::to_string(static_cast<int>(direction)) +
                                 ", " + window.name);
                    std::vector<int> keep;
                    std::vector<int> sizeSeen;
                    const SpecimenRead read =
                        LoadSpecimenLayers(path, c.rule, direction, AnyVolume, rawSize,
                                           [&](int rows, int width, int layers) {
                                               sizeSeen = {rows, width, layers};
                                               return keep = LayersOf(window.layers, layers);
                                           });
                    if (!whole.specimen) {
                        ExpectSameRefusal(read, whole);
                        continue;
                    }
                    ASSERT_TRUE(read.specimen) << read.error;
                    EXPECT_EQ(sizeSeen,
                              (std::vector<int>{whole.specimen->Rows(), whole.specimen->Width(),
                                                whole.specimen->Layers()}));
                    ExpectLayersOf(*whole.specimen, keep, *read.specimen);
                }
            }
        }
    }
}

// A file refused whole is refused through any window with the same line: the limits hold for
// the whole specimen, not the layers kept.
TEST_F(VolumeFiles, AWindowIsRefusedAsTheWholeIs) {
    const std::string voxels = RandomVoxels(9, {0, 255});
    const std::string tiffBytes = TiffOf(voxels, 5, 4, 6);
    const std::string truncated = Write("cut.tif", tiffBytes.substr(0, tiffBytes.size() - 9));
    const std::string raw = Write("v.raw", voxels);
    const std::string png = Write("one.png", Png(Page("10/01"), PngKind::Grey, 8));
    const SpecimenLimits fiveLayers = {1, 4096, 1, 4096, 5, 0};
    const struct {
        std::string path;
        std::optional<RawSize> rawSize;
        FlowDirection direction;
        SpecimenLimits limits;
    } cases[] = {
        {truncated, std::nullopt, FlowDirection::X, AnyVolume},
        {raw, RawSize{4, 5, 5}, FlowDirection::X, AnyVolume},
        {raw, RawSize{4, 5, 6}, FlowDirection::X, fiveLayers},
        {raw, RawSize{4, 5, 6}, FlowDirection::Y, {1, 3, 1, 4096, 4096, 0}},
        {png, std::nullopt, FlowDirection::Z, AnyVolume},
        {dir.string(), std::nullopt, FlowDirection::X, AnyVolume},
        {(dir / "none.tif").string(), std::nullopt, FlowDirection::X, AnyVolume},
    };
    for (const auto& c : cases) {
        const SpecimenRead whole = LoadSpecimen(c.path, {}, c.direction, c.limits, c.rawSize);
        SCOPED_TRACE(whole.error);
        ASSERT_FALSE(whole.error.empty());
        ExpectSameRefusal(LoadSpecimenLayers(c.path, {}, c.direction, c.limits, c.rawSize,
                                             [](int, int, int) { return std::vector<int>{0}; }),
                          whole);
    }
}

// The file with the deflated strips of the given pages overwritten, which libtiff then cannot
// inflate: their tags intact.
std::string DamagedPages(const std::string& path, std::initializer_list<int> pages) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    for (const int page : pages) {
        std::uint64_t* offsets = nullptr;
        std::uint64_t* counts = nullptr;
        if (tiff != nullptr && TIFFSetDirectory(tiff, static_cast<tdir_t>(page)) == 1 &&
            TIFFGetField(tiff, TIFFTAG_STRIPOFFSETS, &offsets) == 1 &&
            TIFFGetField(tiff, TIFFTAG_STRIPBYTECOUNTS, &counts) == 1) {
            bytes.replace(offsets[0], counts[0], counts[0], '\xff');
        }
    }
    if (tiff != nullptr) {
        TIFFClose(tiff);
    }
    return bytes;
}

// Along x and y with a threshold, the pages of the layers not kept are not decoded: a stack whose
// first and last pages are damaged reads through a window of the others as the sound stack
// does. Without a threshold every page's levels count, and along z every page holds a column of
// each layer: the damage is then found, as the whole reading finds it.
TEST_F(VolumeFiles, PagesOutsideTheWindowAreNotDecoded) {
    const std::string voxels = RandomVoxels(10, {0, 100, 200});
    const std::string sound = Write("sound.tif", TiffOf(voxels, 5, 4, 6));
    const std::string damaged = Write("damaged.tif", DamagedPages(sound, {0, 5}));
    const PhaseRule threshold = {false, 150, {}};
    const LayerChoice middle = [](int, int, int) { return std::vector<int>{1, 2, 3, 4}; };
    for (const FlowDirection direction : {FlowDirection::X, FlowDirection::Y}) {
        SCOPED_TRACE(static_cast<int>(direction));
        const SpecimenRead whole = LoadSpecimen(damaged, threshold, direction, AnyVolume);
        EXPECT_NE(whole.error.find("image TIFF endommagée"), std::string::npos) << whole.error;
        const SpecimenRead read =
            LoadSpecimenLayers(damaged, threshold, direction, AnyVolume, std::nullopt, middle);
        ASSERT_TRUE(read.specimen) << read.error;
        const SpecimenRead soundWhole = LoadSpecimen(sound, threshold, direction, AnyVolume);
        ASSERT_TRUE(soundWhole.specimen) << soundWhole.error;
        ExpectLayersOf(*soundWhole.specimen, {1, 2, 3, 4}, *read.specimen);
    }
    for (const auto& [rule, direction] :
         {std::pair{PhaseRule{}, FlowDirection::X}, std::pair{threshold, FlowDirection::Z}}) {
        ExpectSameRefusal(
            LoadSpecimenLayers(damaged, rule, direction, AnyVolume, std::nullopt, middle),
            LoadSpecimen(damaged, rule, direction, AnyVolume));
    }
}

// The address space the process has mapped, from the kernel's account of it.
rlim_t MappedBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmSize:", 0) == 0) {
            return static_cast<rlim_t>(std::stoull(line.substr(7))) * 1024;
        }
    }
    return 0;
}

// Whether read answers true in a child process that may map at most headroom bytes more than
// it has when it starts.
bool SucceedsWithin(rlim_t headroom, const std::function<bool()>& read) {
    const pid_t child = fork();
    if (child == 0) {
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = MappedBytes() + headroom;
        setrlimit(RLIMIT_AS, &limit);
        bool succeeded = false;
        try {
            succeeded = read();
        } catch (...) {
        }
        _exit(succeeded ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A 256^3 volume, 16 MiB of voxels, reads in 12 MiB: its specimen of a bit a voxel (2 MiB) and
// a page at a time, where holding the file, its grey levels or a byte a voxel would not fit.
// Three of its layers, along x or z, read in less than its specimen alone would take.
TEST_F(VolumeFiles, ALargeVolumeReadsInLittleMoreThanItsSpecimen) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
#endif
    constexpr int Side = 256;
    constexpr int PageBytes = Side * Side;
    std::mt19937 draw(3);
    const auto fill = [&draw](int, std::uint8_t* pixels) {
        for (int k = 0; k < PageBytes; ++k) {
            pixels[k] = (draw() & 1) != 0 ? 255 : 0;
        }
    };
    std::string voxels(static_cast<std::size_t>(PageBytes) * Side, '\0');
    for (int page = 0; page < Side; ++page) {
        fill(page, reinterpret_cast<std::uint8_t*>(voxels.data()) +
                       static_cast<std::size_t>(page) * PageBytes);
    }
    const std::string raw = Write("large.raw", voxels);
    const std::string tiff = Write(
        "large.tif", WriteGreyTiff(Side, Side, Side, [&](int page, std::uint8_t* p) {
            std::copy_n(voxels.data() + static_cast<std::size_t>(page) * PageBytes, PageBytes, p);
        }));
    voxels = {};
    for (const std::optional<RawSize>& size :
         {std::optional<RawSize>{}, std::optional<RawSize>{RawSize{Side, Side, Side}}}) {
        SCOPED_TRACE(size ? "raw" : "TIFF");
        EXPECT_TRUE(SucceedsWithin(rlim_t{12} << 20, [&] {
            const SpecimenRead read =
                LoadSpecimen(size ? raw : tiff, {}, FlowDirection::Z, AnyVolume, size);
            return read.specimen && read.specimen->PorosityPercent() == 50;
        }));
        for (const FlowDirection direction : {FlowDirection::X, FlowDirection::Z}) {
            EXPECT_TRUE(SucceedsWithin(rlim_t{3} << 19, [&] {
                const SpecimenRead read = LoadSpecimenLayers(size ? raw : tiff, {}, direction,
                                                             AnyVolume, size, [](int, int, int) {
                                                                 return std::vector<int>{7, 8, 9};
                                                             });
                return read.specimen && read.specimen->Layers() == 3;
            }));
        }
    }
}

}  // namespace
