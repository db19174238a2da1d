/*
 * Clears all three skip flags, so IsSkipping() is false afterwards.
 */
#include "text/StoryFlags.h"

void StopSkipping()
{
    skipAll = false;
    skipRead = false;
    skipActive = false;
}
