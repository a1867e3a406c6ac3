// The real program on specimens read from images: the save and load round trip, images it
// refuses, a width that needs padded BMP rows, and research runs that vary the walk only.

#include <gtest/gtest.h>

#include <tiffio.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "render/Dib.h"
#include "tests/batch/DriverFixture.h"
#include "tests/specimen/ImageFixtures.h"

namespace {

using namespace batch_test;
using namespace specimen_test;

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// width x height pixels, pore (white) where (x + 2y) % 5 < pores, solid (black) elsewhere.
Picture Stripes(int width, int height, int pores) {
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
    for (const std::string porosity : {"50", "62"}) {
        SCOPED_TRACE(porosity);
        const std::vector<std::string> common = {"--seed", "20261222", "--ticks", "1200", "--json"};
        std::vector<std::string> first = common;
        for (const std::string& a :
             {std::string("--save-specimen"), (dir / "s.png").string(), std::string("--csv"),
              (dir / "a.csv").string(), std::string("--bmp"), (dir / "a.bmp").string()}) {
            first.push_back(a);
        }
        if (porosity != "50") {
            first.insert(first.end(), {"--porosity", porosity});
        }
        const Outcome random = Run(first);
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
        EXPECT_EQ(specimen.out, random.out);
        EXPECT_EQ(ReadFile(dir / "b.csv"), ReadFile(dir / "a.csv"));
        EXPECT_EQ(ReadFile(dir / "b.bmp"), ReadFile(dir / "a.bmp"));
        EXPECT_NE(random.out.find("\"exits\":"), std::string::npos);
    }
}

TEST_F(BatchDriver, ImagesItCannotUseExitTwoAndWriteNothing) {
    const std::string png = Png(Stripes(60, 40, 2), PngKind::Grey, 8);
    Picture three = Stripes(60, 40, 2);
    three.pixels[7] = Grey(30000);
    TiffLayout pages;
    pages.pages = 2;
    const struct {
        const char* name;
        std::string bytes;
        const char* refusal;
    } cases[] = {
        {"truncated", png.substr(0, png.size() - 30), "endommagée"},
        {"three levels", Png(three, PngKind::Grey, 8), "--threshold"},
        {"too many rows", Pnm(Stripes(20, 1001, 2), "P5"), "1 à 1000"},
        {"too narrow", Pnm(Stripes(10, 40, 2), "P5"), "11 à 991"},
        {"multi-page TIFF", Tiff(Stripes(60, 40, 2), pages), "volume"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        // A line end in the name stays out of the one-line message.
        WriteFile(dir / "image\n1", c.bytes);
        const Outcome outcome =
            Run({"--specimen", (dir / "image\n1").string(), "--seed", "1", "--ticks", "10", "--csv",
                 (dir / "a.csv").string(), "--bmp", (dir / "a.bmp").string(), "--save-specimen",
                 (dir / "s.png").string(), "--json"});
        EXPECT_EQ(outcome.status, 2);
        EXPECT_TRUE(outcome.out.empty()) << outcome.out;
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
        EXPECT_NE(outcome.err.find(c.refusal), std::string::npos) << outcome.err;
        EXPECT_NE(outcome.err.find("image\\n1 » : "), std::string::npos) << outcome.err;
        EXPECT_EQ(FilesInDir(), std::vector<std::string>{"image\n1"});
    }
    const Outcome missing = Run({"--specimen", (dir / "none.png").string()});
    EXPECT_EQ(missing.status, 1) << missing.err;
}

// 32 pixels make 41 lattice columns, 205 frame pixels, 615 bytes a row padded to 616; the
// image's porosity, 40 %, is the nominal one.
TEST_F(BatchDriver, AnyWidthRunsAndWritesAValidBmp) {
    WriteFile(dir / "s.pgm", Pnm(Stripes(32, 40, 2), "P5"));
    const Outcome outcome = Run({"--specimen", (dir / "s.pgm").string(), "--seed", "3", "--ticks",
                                 "300", "--bmp", (dir / "f.bmp").string(), "--json"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("\"rows\":40,\"columns\":41,\"ionPercent\":40,\"solidPercent\":60"),
              std::string::npos)
        << outcome.out;
    const std::string bmp = ReadFile(dir / "f.bmp");
    EXPECT_EQ(bmp.size(), 54u + 616u * (40u * 5u + 120u));
    std::istringstream in(bmp);
    CDib frame;
    ASSERT_TRUE(frame.ReadBmp(in));
    EXPECT_EQ(frame.Width(), 205);
    // Lattice column 37, top row: image pixel (28, 0), solid, the grey square.
    EXPECT_EQ(Stripes(32, 40, 2).At(28, 0).red, 0);
    EXPECT_EQ(frame.PixelColor(36 * 5 + 2, 120 + 39 * 5 + 2), 0xc8c8c8u);

    // Top to bottom, the same image is 32 rows of 49 columns.
    const Outcome turned = Run({"--specimen", (dir / "s.pgm").string(), "--direction", "y",
                                "--seed", "3", "--ticks", "10", "--json", "--porosity", "45"});
    ASSERT_EQ(turned.status, 0) << turned.err;
    EXPECT_NE(turned.out.find("\"rows\":32,\"columns\":49,\"ionPercent\":40,\"solidPercent\":55"),
              std::string::npos)
        << turned.out;
}

// A research run on a specimen: one lattice, the run's seed, for every replica; split by point
// and merged, the same lines as the whole run, the image's name (quote and line end included)
// read back from them.
TEST_F(BatchDriver, ResearchOnASpecimenVariesTheWalkOnlyAndMerges) {
    const fs::path image = dir / "s\n\"1.png";
    WriteFile(image, Png(Stripes(40, 30, 3), PngKind::Grey, 1));
    const std::vector<std::string> study = {
        "--specimen", image.string(), "--seed",        "77",     "--replicas", "3", "--ticks",
        "300",        "--sweep",      "ions=20:40:20", "--json", "--quiet"};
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
