// Notes from a MIDI keyboard on their way from the MIDI library's thread to the main loop.
//
// Who owns what: one producer thread (the MIDI input's callback) writes notes_ at head_ and
// publishes head_ with release; the main thread alone reads from tail_ up to head_ (acquire) and
// publishes tail_ with release, which tells the producer the slots are free again (acquire).
// Neither side blocks or allocates; a note that finds the ring full is dropped and counted.
#pragma once

#include <atomic>
#include <cstdint>

class NoteInbox {
  public:
    // Producer: false (and the note dropped) when the main loop has fallen that far behind.
    bool post(uint8_t midiNote) {
        const uint32_t head = head_.load(std::memory_order_relaxed);
        if (head - tail_.load(std::memory_order_acquire) == CAPACITY) {
            dropped_.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        notes_[head % CAPACITY] = midiNote;
        head_.store(head + 1, std::memory_order_release);
        return true;
    }

    // Main thread: `take(note)` for every note posted so far, oldest first.
    template <typename Take> void takeAll(Take take) {
        uint32_t tail = tail_.load(std::memory_order_relaxed);
        const uint32_t head = head_.load(std::memory_order_acquire);
        for (; tail != head; ++tail) {
            take(static_cast<int>(notes_[tail % CAPACITY]));
            tail_.store(tail + 1, std::memory_order_release);
        }
    }

    // Notes dropped for want of room, since the start (main thread, for the status line).
    uint32_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

  private:
    static constexpr uint32_t CAPACITY = 256;
    uint8_t notes_[CAPACITY] = {};
    std::atomic<uint32_t> head_{0};
    std::atomic<uint32_t> tail_{0};
    std::atomic<uint32_t> dropped_{0};
};
