// Rollback: the pages the player went through, each kept as the records a save made on that
// page would store, so that going back to one is loading it; and the backlog as each page had it.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "text/MessageWindow.h"

class CScript;

class CRollback {
public:
    static constexpr size_t kPages = kBacklogSize;   // as far back as the backlog reaches

    struct Page {
        std::vector<uint8_t> state, script;   // the save records
        std::vector<BacklogEntry> filed;      // pages filed since the page before this one
        uint64_t filedAt = 0;                 // pages filed in all when this one was kept
        // the answers given so far are in the records: rolling forward repeats them
    };

    // Once a frame, with the story object on the screen: keeps its page once it waits (a save
    // could be made then), and drops the pages ahead when the story goes on by itself. A
    // story object the rollback did not make is a new play: what was kept goes.
    void Observe(CScript& s);
    void Clear();

    // The page a step back, a step forward, or the one whose text the backlog shows at
    // `depth`; -1 when there is none. `s` is the story object on the screen.
    int Back(const CScript& s) const;
    int Forward(const CScript& s) const;
    int BacklogPage(const CScript& s, int depth) const;
    const Page& At(int i) const { return pages_[static_cast<size_t>(i)]; }
    size_t Count() const { return pages_.size(); }
    int OnShow() const { return showing_ ? static_cast<int>(at_) : -1; }

    // `s` is a fresh story object that page i was just restored into: its backlog is put
    // back, and the pages ahead stay until the story goes on by itself.
    void Restored(CScript& s, int i);
    size_t Bytes() const;

private:
    bool _Captured(const CScript& s) const;
    std::deque<Page> pages_;
    std::vector<BacklogEntry> base_;   // what the backlog held before the oldest kept page
    size_t at_ = 0;                    // the page on show (or the last one kept before it)
    bool showing_ = false;             // pages_[at_] is on show now
    uint64_t observed_ = 0;            // the story object looked at (its instance)
    uint64_t made_ = 0;                // the one a restore made
    uint32_t serial_ = 0;              // the page serial last looked at
    bool seen_ = false;                // that page was kept, or could not be
    uint64_t filedSeen_ = 0;           // the window's filings when the last page was kept
};
