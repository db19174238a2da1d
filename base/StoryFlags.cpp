/*
 * Ends skipping through the shared story flags.
 */
#include "base/StoryFlags.h"

void StopSkipping()
{
    skipAll = false;
    skipRead = false;
    // Left set, this alone keeps IsSkipping() true.
    skipActive = false;
}
