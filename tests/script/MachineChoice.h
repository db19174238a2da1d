// The script suites run twice (see tests/CMakeLists.txt): on the translated form the game uses,
// and with TB_SCRIPT_MACHINE=plain on the plain interpreter that defines it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "script/Script.h"

class CMachineChoice : public ::testing::Environment {
public:
    void SetUp() override
    {
        const char* m = std::getenv("TB_SCRIPT_MACHINE");
        CScript::SetThreadedCode(!(m && std::strcmp(m, "plain") == 0));
    }
};

inline ::testing::Environment* const g_machineChoice = ::testing::AddGlobalTestEnvironment(new CMachineChoice);
