#include "script/Rollback.h"

#include <algorithm>

#include "script/Script.h"
#include "script/ScriptSave.h"

namespace {
// The newest n entries of a window's backlog ring, oldest first.
std::vector<BacklogEntry> Newest(const CMessageWindow& w, uint64_t n)
{
    std::vector<BacklogEntry> out;
    n = std::min<uint64_t>(n, static_cast<uint64_t>(w.backlogCount));
    for (uint64_t j = n; j-- > 0;) {
        const BacklogEntry* e = w.BacklogAt(static_cast<int>((w.backlogNewest - static_cast<int>(j) + kBacklogSize) % kBacklogSize));
        if (e)
            out.push_back(*e);
    }
    return out;
}

void KeepLast(std::vector<BacklogEntry>& v, size_t n)
{
    if (v.size() > n)
        v.erase(v.begin(), v.end() - static_cast<std::ptrdiff_t>(n));
}
}  // namespace

void CRollback::Clear()
{
    pages_.clear();
    base_.clear();
    at_ = 0;
    showing_ = false;
    observed_ = made_ = 0;
    serial_ = 0;
    seen_ = false;
    filedSeen_ = 0;
}

bool CRollback::_Captured(const CScript& s) const
{
    return showing_ && s.Instance() == observed_ && s.PageSerial() == serial_;
}

void CRollback::Observe(CScript& s)
{
    if (s.Instance() != observed_) {
        if (s.Instance() != made_)
            Clear();
        observed_ = s.Instance();
    }
    if (s.PageSerial() != serial_) {
        serial_ = s.PageSerial();
        seen_ = false;
        showing_ = false;
    }
    // the page is on show once its text runs or its choices wait; between pages the last
    // page's text result still allows a save, of a page not yet there
    if (seen_ || !s.CanSave() || (s.Substate() != CScript::kMessage && s.Substate() != CScript::kChoice))
        return;
    seen_ = true;
    Page p;
    // a page the story cannot be saved on cannot be rolled back to either
    if (!BuildScriptRecords(s, p.state, p.script))
        return;
    if (const CMessageWindow* w = s.MessageWindow()) {
        if (w->filedTotal > filedSeen_)
            p.filed = Newest(*w, w->filedTotal - filedSeen_);
        filedSeen_ = w->filedTotal;
    }
    p.filedAt = filedSeen_;
    // the story went on by itself: the pages ahead are another road now
    if (!pages_.empty())
        pages_.erase(pages_.begin() + static_cast<std::ptrdiff_t>(at_) + 1, pages_.end());
    pages_.push_back(std::move(p));
    while (pages_.size() > kPages) {
        base_.insert(base_.end(), pages_.front().filed.begin(), pages_.front().filed.end());
        KeepLast(base_, kBacklogSize);
        pages_.pop_front();
    }
    at_ = pages_.size() - 1;
    showing_ = true;
}

int CRollback::Back(const CScript& s) const
{
    if (pages_.empty() || s.Instance() != observed_)
        return -1;
    if (_Captured(s))
        return at_ > 0 ? static_cast<int>(at_) - 1 : -1;
    return static_cast<int>(at_);   // the page on show was not kept: the last one before it
}

int CRollback::Forward(const CScript& s) const
{
    return _Captured(s) && at_ + 1 < pages_.size() ? static_cast<int>(at_) + 1 : -1;
}

int CRollback::BacklogPage(const CScript& s, int depth) const
{
    const CMessageWindow* w = s.MessageWindow();
    if (!w || depth <= 0 || pages_.empty() || s.Instance() != observed_ || static_cast<uint64_t>(depth) > w->filedTotal)
        return -1;
    // the page shown was filed as number f; it was on show from its keeping until that filing
    uint64_t f = w->filedTotal - static_cast<uint64_t>(depth);
    for (size_t i = std::min(at_ + 1, pages_.size()); i-- > 0;)
        if (pages_[i].filedAt <= f)
            return static_cast<int>(i);
    return -1;
}

void CRollback::Restored(CScript& s, int i)
{
    at_ = static_cast<size_t>(i);
    showing_ = seen_ = true;
    observed_ = made_ = s.Instance();
    serial_ = s.PageSerial();
    filedSeen_ = pages_[at_].filedAt;
    if (CMessageWindow* w = s.MessageWindow()) {
        std::vector<BacklogEntry> log = base_;
        for (size_t k = 0; k <= at_; ++k) {
            log.insert(log.end(), pages_[k].filed.begin(), pages_[k].filed.end());
            KeepLast(log, kBacklogSize);
        }
        w->RefillBacklog(log, filedSeen_);
    }
}

size_t CRollback::Bytes() const
{
    size_t n = base_.size() * sizeof(BacklogEntry);
    for (const Page& p : pages_)
        n += sizeof p + p.state.capacity() + p.script.capacity() + p.filed.capacity() * sizeof(BacklogEntry);
    return n;
}
