// The program: start-up, the frame loop and shutdown, on whatever platform is installed.
#pragma once

// Runs the game on CPlatform::Get(); returns the exit code.
int RunProgram();
