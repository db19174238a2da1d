// The graphic archive ("graphic.arc" in the data directory), opened by the application at
// start-up, and the picture loaders' only access to it.
#pragma once

#include "resource/ArcFile.h"

// Opens the graphic archive when no reader exists yet; a failed open leaves the reader
// absent (null) and traces why.
void OpenArchives();
void CloseArchives();
// The reader, or null when it is absent.
CArcFile* GraphicArchive();

// A member of the graphic archive, or null when the archive is absent or name is null.
CArcStream* OpenGraphicFile(const char* name);
// Closes a stream from OpenGraphicFile; null is ignored.
void CloseGraphicFile(CArcStream* stream);
