// The fuzz driver without libFuzzer, on every target: the starting corpus and every input that
// once broke a promise (tests/fuzz/regressions) go through the same calls and checks as under the
// fuzzer. Each input's digest is written to fuzz-digests.txt, so the targets can be compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/hook_driver.h"
#include "probe/probe_access.h"
#include "fuzz/starting_corpus.h"

namespace {

std::vector<CorpusInput> RegressionInputs() {
    std::vector<CorpusInput> inputs;
    for (const auto &entry : std::filesystem::directory_iterator(ZEK_FUZZ_REGRESSIONS_DIR)) {
        if (!entry.is_regular_file() || entry.path().extension() == ".md") continue;
        std::ifstream file(entry.path(), std::ios::binary);
        inputs.push_back({entry.path().filename().string(),
                          {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()}});
    }
    std::sort(inputs.begin(), inputs.end(), [](const CorpusInput &a, const CorpusInput &b) { return a.name < b.name; });
    return inputs;
}

class FuzzReplayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { driver = new HookDriver(ProbePluginPath()); }
    static void TearDownTestSuite() {
        delete driver;
        driver = nullptr;
    }
    void SetUp() override { ASSERT_EQ(driver->loadFailure(), ""); }

    static void ExpectEveryPromiseKept(const std::vector<CorpusInput> &inputs) {
        for (const CorpusInput &input : inputs) {
            SCOPED_TRACE(input.name);
            EXPECT_EQ(driver->Run(input.bytes.data(), input.bytes.size()).failure, "");
        }
    }

    static HookDriver *driver;
};

HookDriver *FuzzReplayTest::driver = nullptr;

TEST_F(FuzzReplayTest, StartingCorpusKeepsEveryPromise) { ExpectEveryPromiseKept(StartingCorpus()); }

// A corpus that never gets past the guard's gates would leave the fuzzer far from the placement
// test and the warning.
TEST_F(FuzzReplayTest, StartingCorpusReachesTheBlockAndTheWarning) {
    for (const CorpusInput &input : StartingCorpus()) {
        if (input.name != "blocked-then-allowed") continue;
        const RunOutcome outcome = driver->Run(input.bytes.data(), input.bytes.size());
        EXPECT_EQ(outcome.attacksCleared, 3);
        EXPECT_EQ(outcome.warningsSent, 2);
        return;
    }
    FAIL() << "no input blocked-then-allowed";
}

// The slot's newcomers, a bot on the marked entity and then a human, are blocked; the leaving
// player's last attack is not looked at.
TEST_F(FuzzReplayTest, StartingCorpusBlocksTheNewcomersOnATakenOverSlot) {
    for (const CorpusInput &input : StartingCorpus()) {
        if (input.name != "slot-taken-over") continue;
        const RunOutcome outcome = driver->Run(input.bytes.data(), input.bytes.size());
        EXPECT_EQ(outcome.failure, "");
        EXPECT_EQ(outcome.attacksCleared, 4);
        EXPECT_EQ(outcome.warningsSent, 2);  // to the first player and the human, not the bot
        return;
    }
    FAIL() << "no input slot-taken-over";
}

TEST_F(FuzzReplayTest, EveryRegressionInputKeepsEveryPromise) {
    const std::vector<CorpusInput> inputs = RegressionInputs();
    ASSERT_FALSE(inputs.empty()) << "no inputs in " << ZEK_FUZZ_REGRESSIONS_DIR;
    ExpectEveryPromiseKept(inputs);
}

// The fuzzer relies on each input starting from the same state: forwards and backwards, every
// input gives the same digest.
TEST_F(FuzzReplayTest, AnInputGivesTheSameAnswersWhateverRanBefore) {
    std::vector<CorpusInput> inputs = StartingCorpus();
    const std::vector<CorpusInput> regressions = RegressionInputs();
    inputs.insert(inputs.end(), regressions.begin(), regressions.end());
    std::vector<std::uint64_t> forwards;
    for (const CorpusInput &input : inputs) forwards.push_back(driver->Run(input.bytes.data(), input.bytes.size()).digest);
    for (std::size_t i = inputs.size(); i-- > 0;) {
        SCOPED_TRACE(inputs[i].name);
        EXPECT_EQ(driver->Run(inputs[i].bytes.data(), inputs[i].bytes.size()).digest, forwards[i]);
    }

    std::ofstream digests("fuzz-digests.txt", std::ios::binary | std::ios::trunc);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        char line[32];
        std::snprintf(line, sizeof line, "%016llx", static_cast<unsigned long long>(forwards[i]));
        digests << line << ' ' << inputs[i].name << '\n';
    }
    EXPECT_TRUE(digests.good());
}

}  // namespace
