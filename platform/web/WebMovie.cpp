#include "platform/web/WebPlatform.h"

#ifdef __EMSCRIPTEN__

#include "platform/Movie.h"

std::unique_ptr<CMoviePlayer> OpenWebMovie(CPlatform&, const std::string&) { return nullptr; }

#endif
