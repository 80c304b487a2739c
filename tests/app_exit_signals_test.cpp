// SIGTERM, SIGINT and SIGHUP end the program whatever its main thread waits for: each case runs
// in a child process that installs the handlers and then waits in its own way.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/exit_signals.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Ending {
    bool bySignal;
    int signal;
    Clock::duration after; // from the signal sent
    std::string told;      // what the child wrote to its pipe
};

// Forks; the child installs the handlers, says it is ready, and runs `wait`. The parent sends
// `number` and waits (at most 10 s) for the child to end.
template <typename Wait> Ending endingOf(int number, Wait wait) {
    int pipeFds[2];
    EXPECT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        installExitSignalHandlers();
        (void)!::write(pipeFds[1], "r", 1);
        wait(pipeFds[1]);
        std::_Exit(0);
    }
    ::close(pipeFds[1]);
    char ready = 0;
    EXPECT_EQ(::read(pipeFds[0], &ready, 1), 1);
    const Clock::time_point sent = Clock::now();
    ::kill(child, number);
    int status = 0;
    for (int i = 0; i < 1000 && ::waitpid(child, &status, WNOHANG) == 0; ++i)
        ::usleep(10000);
    Ending ending{WIFSIGNALED(status), WIFSIGNALED(status) ? WTERMSIG(status) : 0,
                  Clock::now() - sent, ""};
    if (::waitpid(child, &status, WNOHANG) == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        ending.bySignal = false;
    }
    char buffer[64];
    for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        ending.told.append(buffer, static_cast<size_t>(got));
    ::close(pipeFds[0]);
    return ending;
}

// A main thread held up where no loop can notice the signal: in a read that never returns (as
// `kopa /proc/kmsg` once waited for the next kernel message), here of a pipe whose only writer
// is the reader itself. The watchdog ends the process by the signal once the grace is up.
TEST(ExitSignals, EndTheProgramWhateverItWaitsFor) {
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer holds a signal back until the thread leaves the blocking call, so the
    // handler itself never runs here.
    GTEST_SKIP() << "signals are held back inside blocking calls under ThreadSanitizer";
#endif
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(::strsignal(number));
        const Ending ending = endingOf(number, [](int) {
            int never[2];
            if (::pipe(never) != 0) return;
            char byte;
            (void)!::read(never[0], &byte, 1);
        });
        EXPECT_TRUE(ending.bySignal);
        EXPECT_EQ(ending.signal, number);
        EXPECT_GE(ending.after, EXIT_GRACE) << "the program had its grace to end in order";
    }
}

// A main loop that notices the note ends by the same signal, in order, and the waker has told
// it at once.
TEST(ExitSignals, TheLoopIsWokenAndEndsInOrder) {
    const Ending ending = endingOf(SIGTERM, [](int out) {
        // As a window's wait for events: it returns only when woken.
        static std::atomic<bool> woken{false};
        static int told;
        told = out;
        setExitSignalWaker(
            [](void*) {
                (void)!::write(told, "w", 1);
                woken.store(true);
            },
            nullptr);
        while (!woken.load())
            ::usleep(1000);
        if (exitSignalReceived() == SIGTERM) (void)!::write(out, "e", 1);
        raiseExitSignalAgain();
    });
    EXPECT_TRUE(ending.bySignal);
    EXPECT_EQ(ending.signal, SIGTERM);
    // The order is the proof, not the clock: a loaded machine can take longer than the grace.
    EXPECT_EQ(ending.told, "we") << "woken, then ended in order";
}

} // namespace
