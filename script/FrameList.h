// The script's call stack: a circular doubly linked list of call frames with independent
// forward and backward cursors. The head is the entry block's frame, the tail the current one.
#pragma once

#include <cstdint>

struct CallFrame {
    char name[20];        // block name, NUL-terminated (names are at most 16 characters)
    int32_t returnPos;    // where the caller resumes when this frame's callee returns
};
static_assert(sizeof(CallFrame) == 24);

class CFrameList {
public:
    static constexpr int kCursors = 5;

    CFrameList() = default;
    ~CFrameList() { Clear(); }
    CFrameList(const CFrameList&) = delete;
    CFrameList& operator=(const CFrameList&) = delete;

    // Appends a zeroed frame named `name` (truncated to 19 bytes); returns it.
    CallFrame* Push(const char* name);
    // Unlinks and frees `frame` (found by identity); false when it is not in the list.
    bool Remove(CallFrame* frame);
    void Clear();

    int Count() const { return count_; }
    CallFrame* Head() const { return head_ ? &head_->frame : nullptr; }
    CallFrame* Tail() const { return head_ ? &head_->prev->frame : nullptr; }
    // The frame before `frame` (towards the head); null for the head.
    CallFrame* Before(CallFrame* frame) const;

    // Forward cursor k: First from the head, Next until it would come back to the head.
    CallFrame* First(int k);
    CallFrame* Next(int k);
    // Backward cursor k: Last from the tail, Prev until the head has been passed.
    CallFrame* Last(int k);
    CallFrame* Prev(int k);

private:
    struct Node {
        CallFrame frame;
        Node* prev;
        Node* next;
    };
    static Node* _NodeOf(CallFrame* f);

    Node* head_ = nullptr;
    int count_ = 0;
    Node* forward_[kCursors] = {};
    Node* backward_[kCursors] = {};
};
