#include "app/exit_signals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <semaphore.h>
#include <signal.h>
#include <thread>
#include <unistd.h>

namespace {

// Written by the handler, read by the main thread and the watchdog; lock-free, so a handler may
// store to it.
std::atomic<int> received{0};
static_assert(std::atomic<int>::is_always_lock_free);
// Posted by the handler (sem_post is one of the calls a handler may make); the watchdog waits
// on it.
sem_t arrived;

// Set by the main thread, read by the watchdog.
std::atomic<void (*)(void*)> waker{nullptr};
std::atomic<void*> wakerContext{nullptr};

constexpr int SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void noteSignal(int number) {
    received.store(number);
    sem_post(&arrived);
}

void endBy(int number) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(number, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, number);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    kill(getpid(), number);
}

void watch() {
    // The watchdog never takes a signal itself: the main thread gets them.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    while (sem_wait(&arrived) != 0 && errno == EINTR) {
    }
    if (void (*wake)(void*) = waker.load(std::memory_order_acquire))
        wake(wakerContext.load(std::memory_order_acquire));
    std::this_thread::sleep_for(EXIT_GRACE);
    // Still here: the main thread is held up somewhere.
    endBy(received.load());
}

} // namespace

void installExitSignalHandlers() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    sem_init(&arrived, 0, 0);
    std::thread(watch).detach();
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : SIGNALS)
        sigaction(number, &action, nullptr);
}

void setExitSignalWaker(void (*wake)(void*), void* context) {
    wakerContext.store(context, std::memory_order_release);
    waker.store(wake, std::memory_order_release);
}

int exitSignalReceived() {
    return received.load();
}

void raiseExitSignalAgain() {
    const int number = received.load();
    if (number == 0) return;
    endBy(number);
}
