// Trace and error texts reach the trace file and "errmes.log" once each, correctly encoded: the
// log keeps the engine's Shift-JIS, the trace is UTF-8, and file paths (UTF-8 already) are not
// converted a second time.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <vector>

#include "platform/Encoding.h"
#include "tests/support/TestSupport.h"

namespace {

std::vector<std::string> Lines(const std::string& text, const std::string& end)
{
    std::vector<std::string> out;
    size_t at = 0;
    for (size_t next; (next = text.find(end, at)) != std::string::npos; at = next + end.size())
        out.push_back(text.substr(at, next - at));
    return out;
}

}  // namespace

// A data folder whose name is not ASCII and holds no game: the archive failure names the folder
// as it is, and every missing picture is one log line and one trace line with the same text.
TEST(TraceText, PathsAndReportsReadBackAsWritten)
{
    CTempDir d;
    const std::string data = d.Path() + "ゲーム";
    std::filesystem::create_directories(data);
    WriteFileBytes(d.File("in.txt"), "wait 1500\nquit\n");
    std::string cmd = PlayPath() + " --data '" + data + "' --config '" + d.Path() + "config' --save '" + d.Path() +
                      "save' --out '" + d.Path() + "out' --input '" + d.File("in.txt") + "' --trace '" +
                      d.File("trace.txt") + "'";
    std::string out;
    ASSERT_EQ(RunCommand(cmd, &out), 0) << out;
    std::string trace = ReadFileBytes(d.File("trace.txt"));
    std::vector<std::string> traced = Lines(trace, "\n");

    int archive = 0;
    std::vector<std::string> reports;
    for (const std::string& line : traced) {
        if (line == "OpenArchives -> " + data + "/graphic.arc: no such file")
            ++archive;
        if (line.rfind("ReportError -> ", 0) == 0)
            reports.push_back(line.substr(15));
    }
    EXPECT_EQ(archive, 1) << trace;

    std::vector<std::string> logged = Lines(ReadFileBytes(data + "/errmes.log"), "\r\n");
    ASSERT_FALSE(logged.empty());
    ASSERT_EQ(logged.size(), reports.size()) << trace;
    const std::string colon = "\x81\x46";   // the full-width colon after the time stamp
    for (size_t i = 0; i < logged.size(); ++i) {
        size_t at = logged[i].find(colon);
        ASSERT_NE(at, std::string::npos) << logged[i];
        std::string sjis = logged[i].substr(at + colon.size());
        std::string utf8;
        ASSERT_TRUE(SjisToUtf8(sjis, utf8)) << "the log is Shift-JIS";
        EXPECT_EQ(reports[i], utf8);
    }
    EXPECT_EQ(reports[0], "グラフィックの読み込みに失敗しました。  sg004");
}
