// The screens' test bed: a headless platform with an open display, the settings, a graphic
// archive holding every picture the overlays load (plain colours, sizes as the demo data has
// them), the effect and system-voice archives, the sound manager, the save data and the
// compositor.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/Config.h"
#include "platform/Platform.h"
#include "tests/support/TestSupport.h"

// Solid colours of the fixture pictures (0xRRGGBB).
constexpr uint32_t kPanelColour = 0x20A040;      // sg006, alpha 128 everywhere
constexpr uint32_t kSaveBackColour = 0x304050;   // sg013 / sg015
constexpr uint32_t kSettingsBackColour = 0x506070;

// A "CM" 24-bit picture of one colour, or an "AM" one with one alpha value.
std::string SolidPicture(int w, int h, uint32_t rgb);
// The same with a black top-left pixel (the colour key of keyed pictures).
std::string KeyedPicture(int w, int h, uint32_t rgb);
std::string SolidAlphaPicture(int w, int h, uint32_t rgb, uint8_t alpha);

// How often RepostMousePosition ran (the application shell's is not linked here).
int RepostCount();

class ScreensFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    CHeadlessPlatform& Platform() { return scope->Platform(); }
    // What the sound manager's system channels hold now ("" when nothing).
    std::string SystemSe();
    std::string SystemVoice();
    // Window messages posted since the last call.
    std::vector<CMessage> TakeMessages();
    // A slot file as the script writes one: saved at the given time with the in-game day.
    void WriteSlot(int slot, int year, int month, int day, int hour, int minute, uint8_t dayTens,
                   uint8_t dayUnits, uint8_t dayIndex);

    CTempDir dir;
    std::unique_ptr<CHeadlessScope> scope;
    CConfig config;
};
