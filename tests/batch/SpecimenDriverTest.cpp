// The real program on specimens read from images and volumes: the save and load round trip,
// images it refuses, a width that needs padded BMP rows, percolation through a stack, and
// research runs that vary the walk only.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <tiffio.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "render/Dib.h"
#include "tests/batch/DriverFixture.h"
#include "tests/specimen/ImageFixtures.h"

namespace {

using namespace batch_test;
using namespace specimen_test;

// The stream is a temporary, so it is flushed and closed before the function returns and a program
// started next reads the whole file. Binary mode keeps line ends inside image data as they are.
void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// width x height pixels, pore (white) where (x + 2y) % 5 < pores, solid (black) elsewhere.
Picture Stripes(int width, int height, int pores) {
    // Pixels go in row by row from the top. Each row shifts the pattern by two, so five
    // consecutive pixels of a row, or of a column, hold exactly `pores` white ones. With pores = 2
    // and 60 x 40 pixels that is 40 % pore; 32 x 40 gives 512 of 1280, also 40 %, because the 40
    // rows cover the five shifts equally.
    Picture picture;
    picture.width = width;
    picture.height = height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            picture.pixels.push_back(Grey((x + 2 * y) % 5 < pores ? 65535 : 0));
        }
    }
    return picture;
}

TEST_F(BatchDriver, ASavedSpecimenReproducesItsRunByteForByte) {
    // Each pass overwrites the files of the one before, so every comparison below stays within its
    // own pass. 40.5 covers a porosity that is not a whole percentage.
    for (const std::string porosity : {"50", "62", "40.5"}) {
        SCOPED_TRACE(porosity);
        const std::vector<std::string> common = {"--seed", "20261222", "--ticks", "1200", "--json"};
        std::vector<std::string> first = common;
        // The string literals are wrapped in std::string because a braced list in a range-for
        // needs one element type, and the paths are already std::string.
        for (const std::string& a :
             {std::string("--save-specimen"), (dir / "s.png").string(), std::string("--csv"),
              (dir / "a.csv").string(), std::string("--bmp"), (dir / "a.bmp").string()}) {
            first.push_back(a);
        }
        // At 50 the first run leaves the option out while the second still passes it, so equal
        // output also shows that 50 is what the program takes by default.
        if (porosity != "50") {
            first.insert(first.end(), {"--porosity", porosity});
        }
        const Outcome random = Run(first);
        // Stop here on failure: the second run reads the s.png that this run saves.
        ASSERT_EQ(random.status, 0) << random.err;

        std::vector<std::string> second = common;
        for (const std::string& a :
             {std::string("--porosity"), porosity, std::string("--specimen"),
              (dir / "s.png").string(), std::string("--csv"), (dir / "b.csv").string(),
              std::string("--bmp"), (dir / "b.bmp").string()}) {
            second.push_back(a);
        }
        const Outcome specimen = Run(second);
        ASSERT_EQ(specimen.status, 0) << specimen.err;
        // The JSON has to match as well, so nothing in it may depend on whether the lattice was
        // drawn at random or read from an image.
        EXPECT_EQ(specimen.out, random.out);
        EXPECT_EQ(ReadFile(dir / "b.csv"), ReadFile(dir / "a.csv"));
        EXPECT_EQ(ReadFile(dir / "b.bmp"), ReadFile(dir / "a.bmp"));
        // Two empty outputs would also compare equal; finding a result field shows that the runs
        // reported something.
        EXPECT_NE(random.out.find("\"exits\":"), std::string::npos);
    }
}

TEST_F(BatchDriver, ImagesItCannotUseExitTwoAndWriteNothing) {
    const std::string png = Png(Stripes(60, 40, 2), PngKind::Grey, 8);
    Picture three = Stripes(60, 40, 2);
    three.pixels[7] = Grey(30000);
    TiffLayout pages;
    pages.pages = 3;
    const std::string raw(std::size_t{40 * 20 * 3}, '\xff');
    using Arguments = std::vector<std::string>;
    const struct {
        const char* name;
        std::string bytes;
        Arguments arguments;
        const char* refusal;
    } cases[] = {
        {"truncated", png.substr(0, png.size() - 30), {}, "endommagée"},
        {"three levels", Png(three, PngKind::Grey, 8), {}, "--threshold"},
        {"too many rows", Pnm(Stripes(20, 2049, 2), "P5"), {}, "1 à 2048"},
        {"too narrow", Pnm(Stripes(10, 40, 2), "P5"), {}, "11 à 2039"},
        {"TIFF pages of two sizes",
         Tiff(std::vector<Picture>{Stripes(60, 40, 2), Stripes(60, 41, 2)}, {}),
         {},
         "la page 2 a 60 × 41 pixels"},
        {"raw volume cut short", raw.substr(1), {"--raw-size", "40x20x3"}, "fichier tronqué"},
        {"raw volume of another size", raw, {"--raw-size", "40x20x2"}, "en demande 1600"},
        {"volume past 1024³ cells", raw, {"--raw-size", "2048x1024x1024"}, "1073741824 (1024³)"},
        {"another count of layers",
         Tiff(Stripes(60, 40, 2), pages),
         {"--layers", "4"},
         "--layers 4 alors que l'éprouvette a 3 couches"},
        {"moves of a plane lattice",
         Tiff(Stripes(60, 40, 2), pages),
         {"--moves", "8"},
         "plusieurs couches (6 ou 26)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        // A line end in the name stays out of the one-line message.
        WriteFile(dir / "image\n1", c.bytes);
        Arguments arguments = {"--specimen",      (dir / "image\n1").string(),
                               "--seed",          "1",
                               "--ticks",         "10",
                               "--csv",           (dir / "a.csv").string(),
                               "--save-specimen", (dir / "s.png").string(),
                               "--json"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const Outcome outcome = Run(arguments);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_TRUE(outcome.out.empty()) << outcome.out;
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
        EXPECT_NE(outcome.err.find(c.refusal), std::string::npos) << outcome.err;
        EXPECT_NE(outcome.err.find("image\\n1 » : "), std::string::npos) << outcome.err;
        EXPECT_EQ(FilesInDir(), std::vector<std::string>{"image\n1"});
    }
    const Outcome missing = Run({"--specimen", (dir / "none.png").string()});
    EXPECT_EQ(missing.status, 1) << missing.err;
    const Outcome frame = Run({"--specimen", (dir / "image\n1").string(), "--bmp",
                               (dir / "f.bmp").string(), "--ticks", "10"});
    EXPECT_EQ(frame.status, 2);
    EXPECT_NE(frame.err.find("--bmp ne s'applique qu'à un réseau d'une couche"), std::string::npos)
        << frame.err;
}

// Only a regular file is read: a folder or a device is refused, saying so, a pipe without
// waiting for a writer, and a file past the size limit without reading it.
TEST_F(BatchDriver, OnlyARegularFileOfAtMost256MiBIsRead) {
    fs::create_directories(dir / "folder");
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    // Sparse: a size past the limit that costs no disk.
    std::ofstream(dir / "large.png", std::ios::binary) << "\x89PNG";
    fs::resize_file(dir / "large.png", (std::uintmax_t{1} << 28) + 1);
    const struct {
        fs::path path;
        const char* refusal;
    } cases[] = {
        {dir / "folder", "ce n'est pas un fichier ordinaire mais un dossier"},
        {"/dev/null", "ce n'est pas un fichier ordinaire mais un périphérique"},
        {dir / "pipe", "ce n'est pas un fichier ordinaire mais un tube"},
        {dir / "large.png", "fichier de plus de 256 Mio"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        const Outcome outcome = Run({"--specimen", c.path.string(), "--ticks", "10"});
        EXPECT_EQ(outcome.status, 2);
        EXPECT_TRUE(outcome.out.empty()) << outcome.out;
        EXPECT_NE(outcome.err.find(c.refusal), std::string::npos) << outcome.err;
    }
}

// The pages of a saved volume, one after the other: the raw volume of the same specimen.
std::string RawOfTiff(const fs::path& path) {
    // A file that cannot be opened gives an empty string, which the caller's size check then
    // reports.
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    std::string raw;
    if (tiff == nullptr) {
        return raw;
    }
    // Opening the file already reads the first page's directory, hence a do loop: handle the
    // current page, then step to the next until there is none.
    do {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
        // The buffer has one byte per pixel, so the function requires pages with a single 8-bit
        // sample per pixel.
        std::string row(width, '\0');
        for (std::uint32_t y = 0; y < height; ++y) {
            TIFFReadScanline(tiff, row.data(), y, 0);
            raw += row;
        }
    } while (TIFFReadDirectory(tiff) == 1);
    TIFFClose(tiff);
    return raw;
}

// A random volume saved as a TIFF stack, then read back as the specimen, from the TIFF and
// from the raw volume of its pages: the same run, byte for byte.
TEST_F(BatchDriver, ASavedVolumeReproducesItsRunByteForByte) {
    // Shared by all four runs. The moves have to be the same in each, since they shape the walk as
    // much as the seed does.
    const std::vector<std::string> common = {"--seed",  "20261222", "--ticks", "1500",
                                             "--moves", "26",       "--json"};
    std::vector<std::string> first = common;
    first.insert(first.end(),
                 {"--rows", "12", "--columns", "28", "--layers", "5", "--porosity", "62",
                  "--save-specimen", (dir / "s.tif").string(), "--csv", (dir / "a.csv").string()});
    const Outcome random = Run(first);
    ASSERT_EQ(random.status, 0) << random.err;
    EXPECT_NE(random.out.find("\"layers\":5"), std::string::npos) << random.out;
    const std::string raw = RawOfTiff(dir / "s.tif");
    // The pages are 19 pixels wide for 28 lattice columns: nine columns belong to the lattice and
    // not to the specimen. The size is therefore 12 x 19 x 5 = 1140 bytes.
    ASSERT_EQ(raw.size(), 12u * 19u * 5u);
    WriteFile(dir / "s.raw", raw);

    // The stack is read with its layer count taken from the pages, then with the same count
    // stated, then as raw bytes given as rows x image columns x layers.
    const std::vector<std::vector<std::string>> readings = {
        {"--specimen", (dir / "s.tif").string()},
        {"--specimen", (dir / "s.tif").string(), "--layers", "5"},
        {"--specimen", (dir / "s.raw").string(), "--raw-size", "12x19x5"},
    };
    for (const auto& reading : readings) {
        SCOPED_TRACE(reading.back());
        std::vector<std::string> second = common;
        second.insert(second.end(), reading.begin(), reading.end());
        // The nominal porosity is repeated because a run on an image otherwise takes the image's
        // own, and a random draw need not hit 62 % exactly. Saving again checks that reading and
        // writing lose nothing.
        second.insert(second.end(), {"--porosity", "62", "--csv", (dir / "b.csv").string(),
                                     "--save-specimen", (dir / "t.tif").string()});
        const Outcome specimen = Run(second);
        ASSERT_EQ(specimen.status, 0) << specimen.err;
        EXPECT_EQ(specimen.out, random.out);
        EXPECT_EQ(ReadFile(dir / "b.csv"), ReadFile(dir / "a.csv"));
        EXPECT_EQ(ReadFile(dir / "t.tif"), ReadFile(dir / "s.tif"));
    }
}

// A volume's stack is written a page at a time into the file; standard output, a FIFO and a file
// with a second name, written in place, take the same bytes.
TEST_F(BatchDriver, ASavedVolumeIsTheSameStackWhereverItGoes) {
    const std::vector<std::string> run = {"--seed",   "7", "--rows",  "20", "--columns",      "32",
                                          "--layers", "9", "--ticks", "0",  "--save-specimen"};
    const auto save = [&](const std::string& target) {
        std::vector<std::string> arguments = run;
        arguments.push_back(target);
        return Run(arguments);
    };
    const Outcome file = save((dir / "s.tif").string());
    ASSERT_EQ(file.status, 0) << file.err;
    const std::string stack = ReadFile(dir / "s.tif");
    ASSERT_EQ(RawOfTiff(dir / "s.tif").size(), 20u * 23u * 9u);

    const Outcome printed = save("-");
    EXPECT_EQ(printed.status, 0) << printed.err;
    EXPECT_EQ(printed.out, stack);

    WriteFile(dir / "linked.tif", std::string(100000, 'o'));
    fs::create_hard_link(dir / "linked.tif", dir / "twin.tif");
    const Outcome linked = save((dir / "twin.tif").string());
    EXPECT_EQ(linked.status, 0) << linked.err;
    EXPECT_EQ(ReadFile(dir / "linked.tif"), stack);

    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = ReadFile(dir / "pipe"); });
    const Outcome piped = save((dir / "pipe").string());
    reader.join();
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(received, stack);
}

// Two layers of 2 x 11 pixels whose pore joins from the first specimen column to the last
// through the edge that layer 1's column 6 and layer 2's column 7 share (face: through the
// face of column 6 in both): 26 moves cross it, 6 moves only the face.
TEST_F(BatchDriver, PercolationOnAHandMadeStackGoesThroughTheMovesInForce) {
    // Only the top row has pore, from index `from` to `to` counted from 0; the bottom row is solid
    // and offers no detour.
    const auto page = [](int from, int to) {
        Picture picture;
        picture.width = 11;
        picture.height = 2;
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 11; ++x) {
                picture.pixels.push_back(Grey(y == 0 && x >= from && x <= to ? 65535 : 0));
            }
        }
        return picture;
    };
    // Indices 5 and 6 differ by one column and one layer, a diagonal step. In the second stack
    // both pages have index 5, so a step straight between layers is enough.
    WriteFile(dir / "edge.tif", Tiff(std::vector<Picture>{page(0, 5), page(6, 10)}, {}));
    WriteFile(dir / "face.tif", Tiff(std::vector<Picture>{page(0, 5), page(5, 10)}, {}));
    const struct {
        const char* stack;
        const char* moves;
        bool percolates;
    } cases[] = {
        {"edge.tif", "6", false},
        {"edge.tif", "26", true},
        {"face.tif", "6", true},
        {"face.tif", "26", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.stack) + " " + c.moves);
        // The stack stays the same while --moves changes, so a different verdict for edge.tif can
        // come from the moves alone.
        const Outcome outcome =
            Run({"--specimen", (dir / c.stack).string(), "--moves", c.moves, "--walk", "none",
                 "--reference", "--seed", "1", "--json", "--quiet"});
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_NE(
            outcome.out.find(std::string("\"percolates\":") + (c.percolates ? "true" : "false")),
            std::string::npos)
            << outcome.out;
        EXPECT_NE(outcome.out.find("\"layers\":2"), std::string::npos) << outcome.out;
    }
}

// An image whose pore joins its ends only across its top and bottom edges: its top row from the
// left to the middle, its bottom row from the middle to the right. Walls keep the two apart;
// periodic sides join them, for the percolation check and the reference alike, and a line of
// periodic sides says so and merges back.
TEST_F(BatchDriver, PeriodicSidesJoinTheOppositeFaces) {
    Picture picture;
    picture.width = 11;
    picture.height = 4;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 11; ++x) {
            const bool pore = (y == 0 && x <= 5) || (y == 3 && x >= 5);
            picture.pixels.push_back(Grey(pore ? 65535 : 0));
        }
    }
    WriteFile(dir / "wrap.tif", Tiff(std::vector<Picture>{picture}, {}));
    for (const bool periodic : {false, true}) {
        SCOPED_TRACE(periodic);
        std::vector<std::string> arguments = {"--specimen",  (dir / "wrap.tif").string(),
                                              "--walk",      "none",
                                              "--reference", "--seed",
                                              "1",           "--json",
                                              "--quiet"};
        if (periodic) {
            arguments.insert(arguments.end(), {"--sides", "periodic"});
        }
        const Outcome outcome = Run(arguments);
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_NE(outcome.out.find(std::string("\"percolates\":") + (periodic ? "true" : "false")),
                  std::string::npos)
            << outcome.out;
        EXPECT_EQ(outcome.out.find("\"sides\":\"periodic\"") != std::string::npos, periodic)
            << outcome.out;
        // The reference crosses through the same faces: a coefficient only where they join.
        EXPECT_EQ(outcome.out.find("\"referenceCoefficient\":null") == std::string::npos, periodic)
            << outcome.out;
        WriteFile(dir / "line.json", outcome.out);
        const Outcome merged = Run({"merge", (dir / "line.json").string(), "--json"});
        ASSERT_EQ(merged.status, 0) << merged.err;
        EXPECT_EQ(merged.out, outcome.out);
    }
}

// Stacks of 11 pages of 11 x 11 pixels whose pore crosses them along some directions only: a top
// row in every page (x and z), in the first page alone (x), a column in every page (y and z).
// A plane image has no pages for z to cross.
TEST_F(BatchDriver, PercolationOfAStackFollowsTheDirection) {
    const auto stack = [](const std::function<bool(int x, int y, int page)>& pore) {
        std::vector<Picture> pages;
        for (int page = 0; page < 11; ++page) {
            Picture picture;
            picture.width = 11;
            picture.height = 11;
            for (int y = 0; y < 11; ++y) {
                for (int x = 0; x < 11; ++x) {
                    picture.pixels.push_back(Grey(pore(x, y, page) ? 65535 : 0));
                }
            }
            pages.push_back(std::move(picture));
        }
        return Tiff(pages, {});
    };
    WriteFile(dir / "rows.tif", stack([](int, int y, int) { return y == 0; }));
    WriteFile(dir / "page.tif", stack([](int, int y, int page) { return y == 0 && page == 0; }));
    WriteFile(dir / "columns.tif", stack([](int x, int, int) { return x == 3; }));
    const struct {
        const char* stack;
        const char* direction;
        bool percolates;
    } cases[] = {
        {"rows.tif", "x", true},     {"rows.tif", "y", false},   {"rows.tif", "z", true},
        {"page.tif", "x", true},     {"page.tif", "y", false},   {"page.tif", "z", false},
        {"columns.tif", "x", false}, {"columns.tif", "y", true}, {"columns.tif", "z", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.stack) + " " + c.direction);
        const Outcome outcome =
            Run({"--specimen", (dir / c.stack).string(), "--direction", c.direction, "--walk",
                 "none", "--reference", "--seed", "1", "--json", "--quiet"});
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_NE(
            outcome.out.find(std::string("\"percolates\":") + (c.percolates ? "true" : "false")),
            std::string::npos)
            << outcome.out;
    }
    WriteFile(dir / "plane.png", Png(Stripes(20, 12, 2), PngKind::Grey, 8));
    const Outcome plane =
        Run({"--specimen", (dir / "plane.png").string(), "--direction", "z", "--ticks", "10"});
    EXPECT_EQ(plane.status, 2);
    EXPECT_NE(plane.err.find("z est pour un volume"), std::string::npos) << plane.err;
}

// 32 pixels make 41 lattice columns, 205 frame pixels, 615 bytes a row padded to 616; the
// image's porosity, 40 %, is the nominal one.
TEST_F(BatchDriver, AnyWidthRunsAndWritesAValidBmp) {
    WriteFile(dir / "s.pgm", Pnm(Stripes(32, 40, 2), "P5"));
    const Outcome outcome = Run({"--specimen", (dir / "s.pgm").string(), "--seed", "3", "--ticks",
                                 "300", "--bmp", (dir / "f.bmp").string(), "--json"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    // No porosity is given, so the solid share comes from the image: 100 - 40 = 60.
    EXPECT_NE(outcome.out.find("\"rows\":40,\"columns\":41,\"ionPercent\":40,\"solidPercent\":60"),
              std::string::npos)
        << outcome.out;
    const std::string bmp = ReadFile(dir / "f.bmp");
    // 54 bytes of headers, then 40 rows of 5 pixels plus a 120-pixel strip, 320 frame rows in all:
    // 54 + 616 x 320 = 197174 bytes.
    EXPECT_EQ(bmp.size(), 54u + 616u * (40u * 5u + 120u));
    std::istringstream in(bmp);
    CDib frame;
    ASSERT_TRUE(frame.ReadBmp(in));
    EXPECT_EQ(frame.Width(), 205);
    // Lattice column 37, top row: image pixel (28, 0), solid, the grey square.
    EXPECT_EQ(Stripes(32, 40, 2).At(28, 0).red, 0);
    // The centre of a 5 x 5 square. Index 36 is pixel 28 plus the 8 lattice columns that precede
    // the image; y counts from the bottom, so the top row is 39, above the 120-pixel strip.
    EXPECT_EQ(frame.PixelColor(36 * 5 + 2, 120 + 39 * 5 + 2), 0xc8c8c8u);

    // Top to bottom, the same image is 32 rows of 49 columns.
    const Outcome turned = Run({"--specimen", (dir / "s.pgm").string(), "--direction", "y",
                                "--seed", "3", "--ticks", "10", "--json", "--porosity", "45"});
    // The image's 40 rows now lie along the flow and gain the nine extra columns, giving 49. The
    // stated porosity of 45 replaces the measured 40, hence a solid share of 55.
    ASSERT_EQ(turned.status, 0) << turned.err;
    EXPECT_NE(turned.out.find("\"rows\":32,\"columns\":49,\"ionPercent\":40,\"solidPercent\":55"),
              std::string::npos)
        << turned.out;
}

// A research run on a specimen: one lattice, the run's seed, for every replica, and one
// reference; split by point and merged, the same lines as the whole run, the image's name
// (quote and line end included) read back from them.
TEST_F(BatchDriver, ResearchOnASpecimenVariesTheWalkOnlyAndMerges) {
    const fs::path image = dir / "s\n\"1.png";
    WriteFile(image, Png(Stripes(40, 30, 3), PngKind::Grey, 1));
    const std::vector<std::string> study = {
        "--specimen", image.string(),  "--seed", "77",      "--replicas", "3", "--ticks", "300",
        "--sweep",    "ions=20:40:20", "--json", "--quiet", "--reference"};
    const Outcome whole = Run(study);
    ASSERT_EQ(whole.status, 0) << whole.err;
    std::vector<std::string> walkSeeds;
    for (std::size_t at = whole.out.find("\"latticeSeed\":"); at != std::string::npos;
         at = whole.out.find("\"latticeSeed\":", at + 1)) {
        EXPECT_EQ(whole.out.substr(at, 17), "\"latticeSeed\":77,");
        const std::size_t walk = whole.out.find("\"walkSeed\":", at);
        walkSeeds.push_back(whole.out.substr(walk, whole.out.find(',', walk) - walk));
    }
    ASSERT_EQ(walkSeeds.size(), 6u) << whole.out;
    EXPECT_NE(walkSeeds[0], walkSeeds[1]);
    EXPECT_NE(walkSeeds[1], walkSeeds[2]);
    EXPECT_NE(whole.out.find("\"specimen\":\"" + dir.string() + "/s\\u000a\\\"1.png\""),
              std::string::npos)
        << whole.out;
    // One lattice: its percolation a verdict, its reference one value.
    EXPECT_NE(
        whole.out.find("\"percolationProbability\":{\"value\":1,\"ciLow\":null,\"ciHigh\":null},"
                       "\"realisedPorosity\":{\"n\":1,"),
        std::string::npos)
        << whole.out;
    EXPECT_NE(whole.out.find("\"referenceCoefficient\":{\"n\":1,"), std::string::npos) << whole.out;

    std::vector<std::string> merge = {"merge", "--json"};
    for (const std::string point : {"0", "1"}) {
        std::vector<std::string> part = study;
        part.insert(part.end(), {"--point", point});
        const fs::path lines = dir / ("point" + point + ".jsonl");
        ASSERT_EQ(Run(part, {}, lines).status, 0);
        merge.push_back(lines.string());
    }
    const Outcome merged = Run(merge);
    EXPECT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(merged.out, whole.out);
}

}  // namespace

namespace {

// A labelled image of three levels, 0, 128 and 255 (8 bits), in stripes along the flow: y % 3
// picks the level of each row.
std::string ThreeLevels() {
    Picture picture;
    picture.width = 30;
    picture.height = 21;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const int stripe = y % 3;
            picture.pixels.push_back(Grey(stripe == 0 ? 0 : stripe == 1 ? 128 * 257 : 65535));
        }
    }
    return Png(picture, PngKind::Grey, 8);
}

// The JSON line less its "phases" member.
std::string WithoutPhases(std::string line) {
    const std::size_t start = line.find(",\"phases\":[");
    if (start != std::string::npos) {
        line.erase(start, line.find(']', start) + 1 - start);
    }
    return line;
}

TEST_F(BatchDriver, PhasesOfSolidAndPoreAloneRunAsPoreAndSolidDo) {
    const fs::path image = dir / "two.png";
    WriteFile(image, Png(Stripes(40, 24, 3), PngKind::Grey, 8));
    // A research run's line names the phases; a plain run's result has no place for them.
    for (const std::vector<std::string>& walk :
         {std::vector<std::string>{"--walk", "tracer", "--walkers", "320"},
          std::vector<std::string>{"--replicas", "2", "--ticks", "300"},
          std::vector<std::string>{"--ticks", "1200"},
          std::vector<std::string>{"--walk", "none", "--reference"}}) {
        std::vector<std::string> args = {"--specimen", image.string(), "--seed",
                                         "5",          "--json",       "--quiet"};
        args.insert(args.end(), walk.begin(), walk.end());
        const Outcome plain = Run(args);
        args.insert(args.end(), {"--phases", "0=solid:0,255=pore:1"});
        const Outcome phased = Run(args);
        ASSERT_EQ(phased.status, 0) << phased.err;
        const bool research = walk.front() != "--ticks";
        EXPECT_EQ(phased.out != plain.out, research) << walk.front();
        EXPECT_EQ(WithoutPhases(phased.out), plain.out) << walk.front();
    }
    EXPECT_NE(Run({"--specimen", image.string(), "--seed", "5", "--json", "--ticks", "1200"})
                  .out.find("\"coefficient\":0."),
              std::string::npos);
}

TEST_F(BatchDriver, ThreePhasesGiveTheirFractionsWalkAndRefuseTheReference) {
    const fs::path image = dir / "three.png";
    WriteFile(image, ThreeLevels());
    const std::string table = "0=solid:0,128=gel:0.0025,255=pore:1";
    const Outcome none = Run({"--specimen", image.string(), "--phases", table, "--walk", "none",
                              "--seed", "2", "--json"});
    ASSERT_EQ(none.status, 0) << none.err;
    // A row in three is solid; the gel and pore rows join the faces.
    EXPECT_NE(none.out.find("\"phases\":[{\"level\":0,\"name\":\"solid\",\"diffusivity\":0,"
                            "\"fraction\":0.3333333333333333,\"connectedFraction\":0},"),
              std::string::npos)
        << none.out;
    WriteFile(dir / "none.json", none.out);
    const Outcome merged = Run({"merge", (dir / "none.json").string()});
    EXPECT_EQ(merged.status, 0) << merged.err;
    EXPECT_NE(merged.out.find("phases : solid 0.333333 (connectée 0.000000), gel"),
              std::string::npos)
        << merged.out;

    // The breakthrough walk goes through the gel, the plain run's and a research run's alike.
    for (const std::vector<std::string>& walk :
         {std::vector<std::string>{"--ticks", "300"},
          std::vector<std::string>{"--replicas", "2", "--ticks", "300"}}) {
        std::vector<std::string> args = {"--specimen", image.string(), "--phases", table, "--seed",
                                         "2",          "--json"};
        args.insert(args.end(), walk.begin(), walk.end());
        const Outcome walked = Run(args);
        EXPECT_EQ(walked.status, 0) << walked.err;
        EXPECT_NE(walked.out.find("\"ticks\":300"), std::string::npos) << walked.out;
    }
    // The reference goes through the gel, along every axis too: across the rows, the solid ones
    // block it.
    const Outcome reference = Run({"--specimen", image.string(), "--phases", table, "--walk",
                                   "none", "--reference", "--direction", "all", "--json"});
    ASSERT_EQ(reference.status, 0) << reference.err;
    EXPECT_NE(reference.out.find("\"reference\":"), std::string::npos) << reference.out;
    const Outcome unnamed =
        Run({"--specimen", image.string(), "--phases", "0=solid:0,255=pore:1", "--walk", "none"});
    EXPECT_EQ(unnamed.status, 2);
    EXPECT_NE(unnamed.err.find("three.png » : le niveau de gris 128 de l'image"), std::string::npos)
        << unnamed.err;

    // A table file is read only when it is a regular file: a pipe would block, a device flood.
    const fs::path pipe = dir / "table.fifo";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    for (const std::string& file : {pipe.string(), std::string("/dev/zero")}) {
        const Outcome outcome = Run({"--specimen", image.string(), "--phases", "@" + file, "--walk",
                                     "none", "--seed", "1"});
        EXPECT_EQ(outcome.status, 2) << file;
        EXPECT_NE(outcome.err.find("n'est pas un fichier ordinaire"), std::string::npos)
            << outcome.err;
    }
}

}  // namespace
