// The KOPA program: a window on SDL2 and sound through PortAudio.
#include <cstdio>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "app/command_line.h"
#include "app/tracker_app.h"
#include "audio/portaudio_device.h"
#include "platform/sdl_display.h"

namespace {

// One key on the terminal, without echo and without waiting for Enter. When standard input is
// not a terminal nobody can press a key, so there is nothing to wait for.
void waitForKey() {
    if (!isatty(STDIN_FILENO)) return;
    termios saved;
    if (tcgetattr(STDIN_FILENO, &saved) != 0) return;
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    char key;
    (void)!read(STDIN_FILENO, &key, 1);
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

} // namespace

int main(int argc, char** argv) {
    const CommandLine line = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    switch (line.action) {
    case CommandLine::HELP:
        std::fputs(usageText(), stdout);
        return 0;
    case CommandLine::VERSION:
        std::puts("kopa 1.0");
        return 0;
    case CommandLine::USAGE_ERROR:
        std::fprintf(stderr, "kopa: %s\n%s", line.error.c_str(), usageText());
        return 2;
    case CommandLine::RUN:
        break;
    }
    std::printf("--== KOPA v1.0 ==--\n\n");
    std::fflush(stdout);
    {
        TrackerApp app(createSdlDisplay(), createPortAudioDevice());
        app.run();
        if (app.startFailed) {
            std::printf("--== PRESS ANY KEY ==--\n\n\n");
            std::fflush(stdout);
            waitForKey();
        }
    }
    return 0;
}
