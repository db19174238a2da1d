#include "resource/GraphicArchive.h"

#include <memory>
#include <string>

#include "config/Config.h"
#include "platform/Platform.h"

static std::unique_ptr<CArcFile> g_graphicArc;

void OpenArchives()
{
    if (g_graphicArc || !g_config)
        return;
    auto arc = std::make_unique<CArcFile>();
    if (arc->Open(g_config->DataFile("graphic.arc"))) {
        if (!arc->Damage().empty() && CPlatform::Exists())
            CPlatform::Get().Trace(("OpenArchives -> " + arc->Damage() + "\n").c_str());
        g_graphicArc = std::move(arc);
        return;
    }
    // the reader stays absent; every picture load then reports its own failure
    if (CPlatform::Exists())
        CPlatform::Get().TraceUtf8(("OpenArchives -> " + arc->Error() + "\n").c_str());
}

void CloseArchives() { g_graphicArc.reset(); }

CArcFile* GraphicArchive() { return g_graphicArc.get(); }

CArcStream* OpenGraphicFile(const char* name)
{
    if (!g_graphicArc || !name)
        return nullptr;
    return g_graphicArc->OpenMember(name, nullptr);
}

void CloseGraphicFile(CArcStream* stream)
{
    // a stream outlives the reader that handed it out, so it is closed either way
    if (g_graphicArc)
        g_graphicArc->CloseMember(stream);
    else
        delete stream;
}
