/*
 * Both functions ignore their arguments and report success, producing nothing.
 */
#include "demo/tools/Output.h"
bool MakeSounds(const std::string&, std::string*) { return true; }
bool MakeMovie(const std::string&, std::string*) { return true; }
