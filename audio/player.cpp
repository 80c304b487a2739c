/*
 * Publishes the newest Player through an atomic pointer and frees what is left in a player when it
 * goes. Main-thread queries compare the callback's published word with the record of the latest
 * post, so a fresh start shows before the callback has run. The destructor looks in both
 * mailboxes, the two playing slots and the retired list for job copies.
 */
#include "audio/player.h"

namespace {

std::atomic<Player*> currentPlayer{nullptr};

// Only its address is used.
InstalledJob stopRequestMark;

} // namespace

int freeRetiredJobs(InstalledJob* list) {
    int freed = 0;
    while (list) {
        InstalledJob* next = list->nextRetired;
        delete list;
        ++freed;
        list = next;
    }
    return freed;
}

InstalledJob* const STOP_REQUEST = &stopRequestMark;

Player::Player()
    : playing(packPlaying(0, NO_PLAYBACK)), lastPublished(packPlaying(0, NO_PLAYBACK)) {
    currentPlayer.store(this, std::memory_order_release);
}

Player::~Player() {
    Player* self = this;
    // Withdraws the pointer only if it still names this player, so destroying an older one leaves
    // a newer one registered. A failed exchange overwrites its first argument, hence the local
    // copy.
    currentPlayer.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
    InstalledJob* posted = mailbox.exchange(nullptr, std::memory_order_acquire);
    // The stop mark is a static object, not an allocation.
    if (posted != STOP_REQUEST) delete posted;
    delete previewMailbox.exchange(nullptr, std::memory_order_acquire);
    delete job;
    delete preview;
    freeRetiredJobs(retired.exchange(nullptr, std::memory_order_acquire));
}

Player* globalPlayer() {
    return currentPlayer.load(std::memory_order_acquire);
}

void setWakeHook(Player& player, WakeHook hook, void* context) {
    player.wakeHook = hook;
    player.wakeContext = context;
}

void setDemandHook(Player& player, DemandHook hook, void* context) {
    player.demandHook = hook;
    player.demandContext = context;
}

int32_t playingMeasure(const Player& player) {
    const uint64_t published = player.playing.load(std::memory_order_acquire);
    // Until the callback has taken up the latest posted job, what it publishes belongs to an
    // older one.
    if (static_cast<uint32_t>(published >> 32) != player.startSerial) return player.startMeasure;
    return static_cast<int32_t>(static_cast<uint32_t>(published));
}

bool isPlaying(const Player& player) {
    return playingMeasure(player) != NO_PLAYBACK;
}
