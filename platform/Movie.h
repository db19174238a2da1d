// The opening movie, drawn over the window. (Filled in with the screens.)
#pragma once

#include <memory>
#include <string>

class CPlatform;

class CMoviePlayer {
public:
    virtual ~CMoviePlayer() = default;
};

std::unique_ptr<CMoviePlayer> OpenMovieFile(CPlatform& platform, const std::string& path);
