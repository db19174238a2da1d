// The story the save target loads slots into, and the seed maker saves from: saved globals,
// block variables, a call and two pages.
#pragma once

inline constexpr char kFuzzStory[] = R"(
saved var route = 7
saved var met[2]
var scratch

block main
    route = 11
    met[1] = 4
    call side
end

block side
    var visits
    visits = 5
    > 一ページ目。
    page
    visits = 6
    > 二ページ目。
    page
    EndStory
end
)";
