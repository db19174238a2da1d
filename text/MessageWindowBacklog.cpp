// The backlog: a ring of the last 100 pages, paged through while the story waits.
#include <cstring>

#include "graphics/Sprite.h"
#include "text/MessageWindow.h"

// Until 100 pages are filed the ring grows by appending, so slot order is age order. After that
// the slot behind the newest is the oldest page, and it is overwritten in place: with
// backlogNewest at 99 the next page goes to (99 + 1) % 100 = slot 0.
void CMessageWindow::FilePage()
{
    int index;
    if (backlogCount < kBacklogSize) {
        backlog_.push_back(std::make_unique<BacklogEntry>());
        index = backlogCount;
        ++backlogCount;
    } else {
        index = (backlogNewest + 1) % kBacklogSize;
    }
    backlogNewest = index;
    BacklogEntry& e = *backlog_[index];
    std::memset(&e, 0, sizeof e);
    std::memcpy(e.lines, pageLines, sizeof e.lines);
    std::memcpy(e.name, name, sizeof e.name);
    std::memcpy(e.voiceName, voiceName, sizeof e.voiceName);
    e.fontIndex = fontIndex;
    // Keeps counting after backlogCount has stopped at 100.
    ++filedTotal;
}

void CMessageWindow::RefillBacklog(const std::vector<BacklogEntry>& oldestFirst, uint64_t filed)
{
    backlog_.clear();
    backlogCount = 0;
    backlogNewest = 0;
    // Given 130 pages, from is 30 and pages 30 to 129 land in slots 0 to 99. The newest is then
    // slot 99, so the next FilePage replaces slot 0, the oldest.
    size_t from = oldestFirst.size() > kBacklogSize ? oldestFirst.size() - kBacklogSize : 0;
    for (size_t i = from; i < oldestFirst.size(); ++i) {
        backlog_.push_back(std::make_unique<BacklogEntry>(oldestFirst[i]));
        backlogNewest = backlogCount++;
    }
    filedTotal = filed;
}

const BacklogEntry* CMessageWindow::BacklogAt(int index) const
{
    // The index is a slot of the ring, not an age: once the ring has wrapped, slot 0 need not be
    // the oldest page.
    if (index < 0 || index >= backlogCount)
        return nullptr;
    return backlog_[index].get();
}

void CMessageWindow::_ShowBacklogEntry(int index)
{
    // Overwrites the page on screen, so BacklogBack must have copied it to live_ before the first
    // call. The entry's font is selected before the page is redrawn.
    const BacklogEntry& e = *backlog_[index];
    std::memcpy(pageLines, e.lines, sizeof pageLines);
    std::memcpy(name, e.name, sizeof name);
    name[kNameSize - 1] = 0;
    std::memcpy(voiceName, e.voiceName, sizeof voiceName);
    voiceName[kVoiceNameSize - 1] = 0;
    SelectFont(e.fontIndex);
    RedrawPage();
    RedrawName();
}

int CMessageWindow::BacklogBack()
{
    // Returns -1 with nothing filed, 0 when no older page is left, otherwise the new depth, where
    // 1 is the newest filed page.
    if (backlogCount == 0)
        return -1;
    if (browseDepth > 0) {
        int idx = browsePos - 1;
        if (idx < 0)
            idx = kBacklogSize - 1;
        // The first test ends a ring that is not full: with 3 pages the steps go 2, 1, 0, then 99,
        // which is not below 3. The second ends a full ring, where the step comes round to the
        // newest slot again.
        if (idx >= backlogCount || idx == backlogNewest)
            return 0;   // the oldest page is on screen
        browsePos = idx;
    } else {
        // Only the first step back saves the live page and its colours. Later steps would copy a
        // backlog page over it.
        std::memcpy(live_.lines, pageLines, sizeof live_.lines);
        std::memcpy(live_.name, name, sizeof live_.name);
        std::memcpy(live_.voiceName, voiceName, sizeof live_.voiceName);
        live_.fontIndex = fontIndex;
        live_.text = slots_[kSlotText];
        live_.nameColor = slots_[kSlotName];
        browsing_ = true;
        SetTextColor(52, 254, 214);
        SetNameColor(52, 254, 214);
        browsePos = backlogNewest;
    }
    _ShowBacklogEntry(browsePos);
    ++browseDepth;
    _HideIcon();
    dirty.Add(&windowRect);
    return browseDepth;
}

int CMessageWindow::BacklogForward()
{
    if (browseDepth <= 0)
        return 0;   // not browsing: the present is on screen already
    --browseDepth;
    // Depth 0 is the live page, which comes from live_ and not from the ring.
    if (browseDepth == 0) {
        BacklogRestore();
        return 0;
    }
    browsePos = (browsePos + 1) % kBacklogSize;
    _ShowBacklogEntry(browsePos);
    dirty.Add(&windowRect);
    return browseDepth;
}

void CMessageWindow::BacklogRestore()
{
    // Without a live copy the page is left alone, and only the browse position, icon and dirty
    // area are dealt with. Each colour is put back before the text that uses it is redrawn.
    if (browsing_) {
        std::memcpy(pageLines, live_.lines, sizeof pageLines);
        std::memcpy(name, live_.name, sizeof name);
        std::memcpy(voiceName, live_.voiceName, sizeof voiceName);
        SetNameColor(live_.nameColor.r, live_.nameColor.g, live_.nameColor.b);
        RedrawName();
        SelectFont(live_.fontIndex);
        SetTextColor(live_.text.r, live_.text.g, live_.text.b);
        RedrawPage();
        browsing_ = false;
    }
    browseDepth = 0;
    browsePos = 0;
    // the icon belongs to a page that waits for a click
    if (textState == kTextWaitClick)
        _ShowIcon();
    dirty.Add(&windowRect);
}
