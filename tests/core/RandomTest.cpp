// The per-thread rand-style generator.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/Random.h"
#include "tests/core/CoreTestSupport.h"

namespace {

// The first eight values after seeding with 1, which are also what an unseeded thread must
// produce.
const std::vector<int> SeedOneValues = {10778, 13665, 948, 15019, 8242, 19673, 16049, 9293};
const std::vector<int> Seed12345Values = {10768, 24148, 25640, 18562, 4798, 28828, 18543, 19109};

TEST(Random, SeededGeneratorsGiveTheTestVectors) {
    EXPECT_EQ(DrawsOf(1, 8), SeedOneValues);
    EXPECT_EQ(DrawsOf(12345, 8), Seed12345Values);
}

// The calling thread is first moved to another seed and position, so a worker that shared or
// inherited its state would give different values.
TEST(Random, ANewThreadStartsAsIfSeededWithOne) {
    SeedRandom(12345);
    Random();
    std::vector<int> values;
    std::thread worker([&values] {
        for (int i = 0; i < 8; ++i) {
            values.push_back(Random());
        }
    });
    // The join comes before values is read, as the worker appends to it.
    worker.join();
    EXPECT_EQ(values, SeedOneValues);
}

TEST(Random, EachThreadKeepsItsOwnState) {
    SeedRandom(12345);
    // The braces evaluate their calls from left to right, so the four values keep the order in
    // which they were drawn.
    std::vector<int> values = {Random(), Random(), Random(), Random()};
    std::thread worker([] {
        SeedRandom(99);
        for (int i = 0; i < 1000; ++i) {
            Random();
        }
    });
    worker.join();
    for (int i = 0; i < 4; ++i) {
        values.push_back(Random());
    }
    EXPECT_EQ(values, Seed12345Values);
}

TEST(Random, ValuesStayWithin0To32767) {
    SeedRandom(4242);
    // Both extremes start at the opposite end, so the first draw replaces them.
    int lowest = RandomMax;
    int highest = 0;
    for (int i = 0; i < 200000; ++i) {
        const int value = Random();
        ASSERT_GE(value, 0);
        ASSERT_LE(value, RandomMax);
        lowest = std::min(lowest, value);
        highest = std::max(highest, value);
    }
    EXPECT_EQ(RandomMax, 32767);
    // About 60 of the 200000 draws should fall within ten of either end.
    EXPECT_LT(lowest, 10);
    EXPECT_GT(highest, RandomMax - 10);
}

// Every value the generator can answer, fed to the unbiased draw of 0 to N - 1 as its first
// value: each result must come from exactly as many values, the values left over must be drawn
// again, and a draw that divides 32768 must be the plain remainder, value for value.
template <int N>
void ExpectEachResultFromAsManyValues(int expectedRedrawn) {
    SCOPED_TRACE(testing::Message() << "below " << N);
    std::vector<int> results(N, 0);
    int redrawn = 0;
    for (int value = 0; value <= RandomMax; ++value) {
        int values = 0;
        // A value drawn again is followed by 0, whose result is then that of the draw.
        const int result = UnbiasedBelow<N>([&] { return values++ == 0 ? value : 0; });
        ASSERT_LE(values, 2);
        if (values == 2) {
            ++redrawn;
            ASSERT_EQ(result, 0);
            continue;
        }
        ASSERT_EQ(result, value % N);
        ++results[static_cast<std::size_t>(result)];
    }
    EXPECT_EQ(redrawn, expectedRedrawn);
    EXPECT_EQ(results, std::vector<int>(N, (RandomMax + 1 - expectedRedrawn) / N));
}

TEST(Random, UnbiasedDrawGivesEveryResultEquallyOftenOverAllValues) {
    ExpectEachResultFromAsManyValues<4>(0);
    ExpectEachResultFromAsManyValues<8>(0);
    ExpectEachResultFromAsManyValues<6>(2);     // 32766 and 32767
    ExpectEachResultFromAsManyValues<26>(8);    // 32760 to 32767
    ExpectEachResultFromAsManyValues<100>(68);  // any modulus, not only the moves
}

TEST(Random, UnbiasedDrawTakesValuesAgainUntilOneIsBelowTheLimit) {
    const std::vector<int> values = {32767, 32766, 32760, 32759};
    std::size_t next = 0;
    const auto source = [&] { return values[next++]; };
    EXPECT_EQ(UnbiasedBelow<26>(source), 25);
    EXPECT_EQ(next, 4u);
}

}  // namespace
