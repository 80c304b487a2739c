#include "app/exit_signals.h"

#include <csignal>
#include <signal.h>

namespace {

volatile std::sig_atomic_t received = 0;

constexpr int SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void noteSignal(int number) {
    received = number;
}

} // namespace

void installExitSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : SIGNALS)
        sigaction(number, &action, nullptr);
}

int exitSignalReceived() {
    return received;
}

void raiseExitSignalAgain() {
    const int number = received;
    if (number == 0) return;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(number, &action, nullptr);
    std::raise(number);
}
