#include "platform/Movie.h"

std::unique_ptr<CMoviePlayer> OpenMovieFile(CPlatform&, const std::string&) { return nullptr; }
