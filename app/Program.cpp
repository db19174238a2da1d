#include "app/Program.h"

#include "platform/Platform.h"

int RunProgram()
{
    CPlatform& p = CPlatform::Get();
    if (!p.AcquireSingleInstance("Tamberin"))
        return 0;
    CWindow& w = p.Window();
    if (!w.Create("Tamberin"))
        return 0;
    int depth = 0;
    if (!p.Display().Open(true, 0, &depth))
        return 0;
    w.SetProc([&](uint32_t msg, uintptr_t wp, intptr_t lp) -> intptr_t {
        if (msg == WM_DESTROY) {
            p.Display().Close();
            w.PostQuit(0);
            return 0;
        }
        if (msg == WM_CLOSE)
            return w.DefProc(msg, wp, 0);
        return w.DefProc(msg, wp, lp);
    });
    CMessage m;
    for (;;) {
        if (w.Peek()) {
            if (!w.Get(m))
                break;
            w.Dispatch(m);
            continue;
        }
        p.Sleep(1);
        if (p.Display().BackBuffer() && p.Display().PresentCount() == 0)
            p.Display().Present();
    }
    return static_cast<int>(m.wParam);
}
