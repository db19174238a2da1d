// tamberin-kit check DIR: a game's data folder read as the program reads it. One line per
// problem on standard output, a summary line, exit status 0 when clean and 1 when not.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kit/KitCommand.h"
#include "kit/check/DataCheck.h"

static int Check(const std::vector<std::string>& args)
{
    std::string dir;
    bool quiet = false, bad = false;
    for (const std::string& a : args) {
        if (a == "-q" || a == "--quiet")
            quiet = true;
        else if (a.size() > 1 && a[0] == '-')
            bad = true;
        else if (dir.empty())
            dir = a;
        else
            bad = true;
    }
    if (dir.empty() || bad) {
        std::fprintf(stderr, "usage: tamberin-kit check [-q] DIR\n");
        return 2;
    }
    // progress goes to a terminal only, so that logs hold the problems and the summary alone
    const bool tty = !quiet && isatty(2);
    std::string lastStage;
    DataCheckProgress progress = [&](const std::string& stage, int done, int total) {
        if (!tty)
            return;
        if (stage != lastStage && !lastStage.empty())
            std::fputc('\n', stderr);
        lastStage = stage;
        std::fprintf(stderr, "\rchecking %s: %d/%d", stage.c_str(), done, total);
        std::fflush(stderr);
    };
    DataCheckReport r = CheckDataFolder(dir, progress);
    if (tty && !lastStage.empty())
        std::fputc('\n', stderr);
    for (const DataProblem& p : r.problems)
        std::printf("%s\n", p.Format().c_str());
    size_t n = r.problems.size();
    if (n)
        std::printf("%s: %zu problem%s (%d files and members checked)\n", dir.c_str(), n, n == 1 ? "" : "s", r.checked);
    else
        std::printf("%s: no problems (%d files and members checked)\n", dir.c_str(), r.checked);
    return n ? 1 : 0;
}

static CKitCommand g_check("check", "check [-q] DIR                        a game's data folder, as the program reads it",
                           Check);
