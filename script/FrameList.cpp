/*
 * Keeps the frames in a ring, so the tail is the head's prev and no tail pointer is needed. Push
 * hands out pointers into its nodes, which stay valid until Remove or Clear frees the node. A
 * cursor keeps its node between calls and turns null when its walk ends; Remove and Clear null
 * cursors too, so that none is left on freed memory.
 */
#include "script/FrameList.h"

#include <cstddef>
#include <cstring>

CFrameList::Node* CFrameList::_NodeOf(CallFrame* f)
{
    // The cast below holds only while frame sits at offset 0 of the node.
    static_assert(offsetof(Node, frame) == 0);
    return reinterpret_cast<Node*>(f);
}

CallFrame* CFrameList::Push(const char* name)
{
    Node* n = new Node{};
    if (name) {
        // Copies at most 19 bytes into the zeroed array, so the last byte stays NUL.
        std::strncpy(n->frame.name, name, sizeof n->frame.name - 1);
    }
    if (!head_) {
        n->prev = n->next = n;
        head_ = n;
    } else {
        Node* tail = head_->prev;
        n->prev = tail;
        n->next = head_;
        tail->next = n;
        head_->prev = n;
    }
    ++count_;
    return &n->frame;
}

bool CFrameList::Remove(CallFrame* frame)
{
    if (!head_ || !frame) {
        return false;
    }
    Node* n = head_;
    do {
        if (&n->frame == frame) {
            break;
        }
        n = n->next;
    } while (n != head_);
    // The loop also stops on coming back to the head, so this test tells found from not found.
    if (&n->frame != frame) {
        return false;
    }
    // a cursor standing on the removed frame has nothing left to walk from
    for (int k = 0; k < kCursors; ++k) {
        if (forward_[k] == n) {
            forward_[k] = nullptr;
        }
        if (backward_[k] == n) {
            backward_[k] = nullptr;
        }
    }
    if (n->next == n) {
        head_ = nullptr;
    } else {
        n->prev->next = n->next;
        n->next->prev = n->prev;
        if (head_ == n) {
            head_ = n->next;
        }
    }
    delete n;
    --count_;
    return true;
}

void CFrameList::Clear()
{
    if (head_) {
        Node* n = head_->next;
        while (n != head_) {
            Node* next = n->next;
            delete n;
            n = next;
        }
        delete head_;
    }
    head_ = nullptr;
    count_ = 0;
    for (int k = 0; k < kCursors; ++k) {
        forward_[k] = backward_[k] = nullptr;
    }
}

CallFrame* CFrameList::Before(CallFrame* frame) const
{
    // The frame must belong to this list, as no search is made; the head is refused because its
    // prev is the tail.
    if (!frame || !head_ || _NodeOf(frame) == head_) {
        return nullptr;
    }
    return &_NodeOf(frame)->prev->frame;
}

CallFrame* CFrameList::First(int k)
{
    if (k < 0 || k >= kCursors) {
        return nullptr;
    }
    forward_[k] = head_;
    return head_ ? &head_->frame : nullptr;
}

CallFrame* CFrameList::Next(int k)
{
    if (k < 0 || k >= kCursors || !forward_[k]) {
        return nullptr;
    }
    Node* n = forward_[k]->next;
    forward_[k] = (n == head_) ? nullptr : n;
    return forward_[k] ? &forward_[k]->frame : nullptr;
}

CallFrame* CFrameList::Last(int k)
{
    if (k < 0 || k >= kCursors) {
        return nullptr;
    }
    backward_[k] = head_ ? head_->prev : nullptr;
    return backward_[k] ? &backward_[k]->frame : nullptr;
}

CallFrame* CFrameList::Prev(int k)
{
    if (k < 0 || k >= kCursors || !backward_[k]) {
        return nullptr;
    }
    // The head is tested before stepping, since its prev is the tail: frames A, B, C give C, B, A,
    // null.
    backward_[k] = (backward_[k] == head_) ? nullptr : backward_[k]->prev;
    return backward_[k] ? &backward_[k]->frame : nullptr;
}
