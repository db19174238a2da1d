// A build without FFmpeg has no encoder for the opening movie; the demo is made without it.
#include "kit/demoassets/Output.h"

bool MakeMovie(const std::string&, std::string* error)
{
    if (error)
        *error = "op.mpg: built without FFmpeg";
    return false;
}
