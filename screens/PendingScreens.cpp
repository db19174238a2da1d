// Screens that are not built yet. Each one closes at once (the dialog answers "no", the
// overlays close, the modes hand back to the title) so that the program stays usable; they
// are replaced one by one by their real implementations.
#include "platform/Platform.h"
#include "screens/App.h"
#include "screens/Overlays.h"

