#include <gtest/gtest.h>

#include "app/ReportError.h"

TEST(ReportError, LogLineFormats)
{
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 2;   // March
    t.tm_mday = 4;
    t.tm_hour = 5;
    t.tm_min = 6;
    t.tm_sec = 7;
    struct Case {
        const char *t1, *t2, *t3;
        std::string tail;
    } cases[] = {
        {"a", nullptr, nullptr, "a"},
        {"a", "b", nullptr, "a  b"},
        {"a", "b", "c", "a  b  c"},
        {"a", nullptr, "c", "a"},   // text3 only counts after text2
    };
    for (const Case& c : cases) {
        std::string line = FormatErrorLine(t, c.t1, c.t2, c.t3);
        EXPECT_EQ(line, std::string("2026/03/04(05:06:07)\x81\x46") + c.tail + "\r\n");
    }
}

TEST(ReportError, LongTextsAreCutNotOverrun)
{
    std::tm t{};
    std::string big(600, 'x');
    std::string line = FormatErrorLine(t, big.c_str(), big.c_str(), big.c_str());
    EXPECT_LE(line.size(), 513u);
    EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
}
