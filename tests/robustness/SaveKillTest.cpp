// A save killed at any moment of its write leaves the old file or the new one, never a torn
// one: a child process writes slots and the system record without pause, and is killed with
// SIGKILL at a random moment, 200 times; after each kill every slot loads and is one whole
// generation, and the system record's checksum holds.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "config/Config.h"
#include "platform/Files.h"
#include "save/SaveData.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr int kSlots[] = {0, 1, 2, kResumeSlot};

// Every byte of a generation's records follows from (generation, slot); the script record's
// length changes with the generation, so a file mixing two writes shows.
std::vector<uint8_t> StateOf(uint32_t gen, int slot)
{
    std::vector<uint8_t> v(kSlotStateSize);
    std::memcpy(v.data(), &gen, 4);
    for (size_t i = 4; i < v.size(); ++i)
        v[i] = uint8_t(gen * 31 + slot * 7 + i);
    return v;
}
std::vector<uint8_t> ScriptOf(uint32_t gen, int slot)
{
    std::vector<uint8_t> v(1000 + (gen * 977) % 9000);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = uint8_t(gen + slot + i * 3);
    return v;
}

[[noreturn]] void SaveForever(uint32_t firstGen)
{
    CSaveData save;
    for (uint32_t gen = firstGen;; ++gen) {
        for (int s : kSlots)
            save.WriteSlot(s, StateOf(gen, s), ScriptOf(gen, s));
        save.SetFlagBits(gen);
        save.WriteSystem();
    }
}

struct SaveKill : ::testing::Test {
    CTempDir dir;
    CHeadlessScope scope{dir};
    CConfig config;
    void SetUp() override
    {
        g_config = &config;
        config.SetDataPath((dir.Path() + "game").c_str());
        config.SetSavePath((dir.Path() + "save").c_str());
        CPlatform::Get().Files().MakeDirs(dir.Path() + "save");
    }
    void TearDown() override { g_config = nullptr; }
};

}  // namespace

TEST_F(SaveKill, EverySlotIsOldOrNewAfterAKillAtAnyMoment)
{
    {
        CSaveData first;   // generation 1 on disk before the first kill
        for (int s : kSlots)
            ASSERT_TRUE(first.WriteSlot(s, StateOf(1, s), ScriptOf(1, s)));
        first.SetFlagBits(1);
    }
    std::mt19937 rng(20240611);
    uint32_t lastSeen[kSlotCount] = {};
    uint32_t nextGen = 2;
    int killedMidWrite = 0;
    int stalled = 0;   // rounds in a row that saw no newer save: a loaded machine needs longer
    for (int round = 0; round < 200; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            SaveForever(nextGen);
        usleep(200 + rng() % 4000 + 2000 * std::min(stalled, 10));
        ASSERT_EQ(kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saver ended by itself";

        CSaveData check;
        const uint32_t genBefore = nextGen;
        for (int s : kSlots) {
            std::vector<uint8_t> state, script;
            ASSERT_TRUE(check.ReadSlot(s, state, script)) << "round " << round << " slot " << s;
            uint32_t gen = 0;
            std::memcpy(&gen, state.data(), 4);
            ASSERT_EQ(state, StateOf(gen, s)) << "round " << round << " slot " << s << ": torn state";
            ASSERT_EQ(script, ScriptOf(gen, s)) << "round " << round << " slot " << s << ": torn script";
            ASSERT_GE(gen, lastSeen[s]) << "a slot went back to an older save";
            lastSeen[s] = gen;
            nextGen = std::max(nextGen, gen + 1);
        }
        stalled = nextGen > genBefore ? 0 : stalled + 1;
        // the system record loaded with a good checksum: the flag bits are a generation
        EXPECT_GE(check.FlagBits(), 1u) << "round " << round << ": the system record was lost";
        const std::string tmp = dir.Path() + "save/" + CSaveData::SlotFileName(0) + ".tmp";
        if (access(tmp.c_str(), F_OK) == 0)
            ++killedMidWrite;
        check.SetFlagBits(check.FlagBits());   // the check's own write-back is a save too
    }
    // the kills must have hit writes in progress, or the test shows nothing
    EXPECT_GT(killedMidWrite, 0);
    EXPECT_GT(nextGen, 20u);
}
