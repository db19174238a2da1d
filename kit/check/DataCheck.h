// The data check: a game's data folder read the way the program reads it, before a player
// meets a missing or misshapen member. Every archive the program opens; every member the
// screens load (DataContract.h) at the kind and size they expect; every picture, sound and
// voice the two scripts name; the read-marks file against the story; the opening movie.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct DataProblem {
    std::string where;   // the file, and the member in it: "graphic.arc: sg017"
    std::string text;    // what is wrong, and who needs it
    std::string Format() const { return where + ": " + text; }
};

struct DataCheckReport {
    std::vector<DataProblem> problems;
    int checked = 0;   // files and members looked at
    bool Clean() const { return problems.empty(); }
};

// Called as the check goes: the stage ("graphic.arc", "main.sct" ...), and how far it is in it.
using DataCheckProgress = std::function<void(const std::string& stage, int done, int total)>;

DataCheckReport CheckDataFolder(const std::string& dir, const DataCheckProgress& progress = {});
