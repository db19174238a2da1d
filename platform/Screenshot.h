// Screenshots the player takes: the presented frame as a PNG in the desktop's pictures folder.
#pragma once

#include <ctime>
#include <string>

class CPixelSurface;

// The game's folder in $XDG_PICTURES_DIR, else in the XDG_PICTURES_DIR line of the user-dirs
// file, else in ~/Pictures (always ends in '/'): "Tamberin/" for the game "tamberin", the id
// for every other game.
std::string ScreenshotDir(const std::string& gameId = "tamberin");

// Writes `frame` into `dir` (created when missing) as "YYYY-MM-DD_hh-mm-ss.png" by the local
// time `when`; a second shot in the same second gets "-2", "-3"... The full path, or "" with
// *error set.
std::string SaveScreenshot(const CPixelSurface& frame, const std::string& dir, std::time_t when,
                           std::string* error = nullptr);
