/*
 * Gathers commands while static objects are constructed; the function-local list is created on
 * first use, whatever the file order.
 */
#include "kit/KitCommand.h"

static std::vector<const CKitCommand*>& Registry()
{
    static std::vector<const CKitCommand*> commands;
    return commands;
}

CKitCommand::CKitCommand(const char* n, const char* u, Fn r) : name(n), usage(u), run(r)
{
    Registry().push_back(this);
}

const std::vector<const CKitCommand*>& CKitCommand::All() { return Registry(); }
