// A deque that, once marked, notes each change so that rollback() puts it back as it was at the
// mark: a running state kept per key can undo a failed step in the time the step took, however
// long the deque is, instead of being copied before every step. Unmarked it is a plain deque.
#pragma once

#include <cstddef>
#include <deque>
#include <utility>
#include <vector>

namespace hcx {

// Empties the notes of a step once it is over; the room of a long step's notes is given back, so an
// append of many rows leaves no large journal behind on each of many keys.
template <class Notes>
void forgetNotes(Notes& notes) {
    notes.clear();
    if (notes.capacity() > 256) Notes().swap(notes);
}

template <class T>
class UndoableDeque {
public:
    bool empty() const { return items_.empty(); }
    std::size_t size() const { return items_.size(); }
    const T& front() const { return items_.front(); }
    const T& back() const { return items_.back(); }

    void push_back(T item) {
        if (marked_) journal_.push_back({Change::PushedBack, T()});
        items_.push_back(std::move(item));
    }
    void pop_back() {
        if (marked_) journal_.push_back({Change::PoppedBack, std::move(items_.back())});
        items_.pop_back();
    }
    void pop_front() {
        if (marked_) journal_.push_back({Change::PoppedFront, std::move(items_.front())});
        items_.pop_front();
    }

    // Changes from here on can be undone; notes of an earlier mark are dropped.
    void mark() {
        journal_.clear();
        marked_ = true;
    }
    // Back to the deque as it was at mark(), the latest change undone first; unmarks.
    void rollback() {
        for (auto note = journal_.rbegin(); note != journal_.rend(); ++note) {
            switch (note->change) {
                case Change::PushedBack: items_.pop_back(); break;
                case Change::PoppedBack: items_.push_back(std::move(note->item)); break;
                case Change::PoppedFront: items_.push_front(std::move(note->item)); break;
            }
        }
        commit();
    }
    // Keeps the changes and stops noting them.
    void commit() {
        marked_ = false;
        forgetNotes(journal_);
    }

private:
    enum class Change : unsigned char { PushedBack, PoppedBack, PoppedFront };
    struct Note {
        Change change;
        T item;  // what a pop took out
    };

    std::deque<T> items_;
    std::vector<Note> journal_;
    bool marked_ = false;
};

}  // namespace hcx
