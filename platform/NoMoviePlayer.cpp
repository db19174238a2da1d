// The movie player of a build without FFmpeg: no movie opens, so the opening goes on as when
// the file cannot be played.
#include "platform/Movie.h"

std::unique_ptr<CMoviePlayer> OpenMovieFile(CPlatform&, const std::string&) { return nullptr; }

const bool kMoviePlayerBuiltIn = false;
