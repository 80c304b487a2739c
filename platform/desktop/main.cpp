// The KOPA program: a window on SDL2 and sound through PortAudio.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/command_line.h"
#include "app/exit_signals.h"
#include "app/key_setup.h"
#include "app/recovery.h"
#include "app/startup.h"
#include "app/tracker_app.h"
#include "audio/null_device.h"
#include "edit/help_page.h"
#include "platform/desktop/midi_input.h"
#include "platform/desktop/portaudio_device.h"
#include "platform/desktop/sdl_display.h"

namespace {

// Set while the main loop runs, for keepWorkAtExit.
TrackerApp* runningApp = nullptr;
RecoveryKeeper* runningKeeper = nullptr;

// A lost X server ends the process through exit() from inside the window library; the unsaved
// work is kept on the way out.
void keepWorkAtExit() {
    if (runningApp && runningKeeper) runningKeeper->finish(*runningApp, false);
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
    case CommandLine::KEYS:
    case CommandLine::RUN:
        break;
    }
    const KeySetup keys = loadKeySetup(keyConfigPath(), line.layout);
    if (line.action == CommandLine::KEYS) {
        for (const std::string& problem : keys.problems)
            std::fprintf(stderr, "kopa: %s\n", problem.c_str());
        std::fputs(keyListing(keys.layout).c_str(), stdout);
        return 0;
    }
    // Before anything that writes a file, so that these signals are ours from the start.
    installExitSignalHandlers();
    std::atexit(keepWorkAtExit);
    std::printf("--== KOPA v1.0 ==--\n\n");
    std::fflush(stdout);
    int status = 0;
    bool workLost = false; // unsaved changes that could not be kept
    {
        std::unique_ptr<AudioDevice> device;
        if (line.noAudio)
            device = std::make_unique<NullDevice>();
        else
            device = createPortAudioDevice();
        TrackerApp app(createSdlDisplay(), std::move(device));
        app.keyLayout = keys.layout;
        // A signal wakes the loop at once instead of at its next idle pass.
        setExitSignalWaker([](void* display) { static_cast<Display*>(display)->wake(); },
                           &app.display);
        if (app.begin()) {
            for (const std::string& problem : keys.problems)
                tell(app, STATUS_ERROR, problem);
            if (line.noAudio)
                postStatus(app.status, STATUS_INFO,
                           "no audio: playback keys are silent (--no-audio)");
            // A missing MIDI system (or source) is a remark, never a reason not to start; it
            // does not push aside what the status line already says about the sound.
            std::string midiRemark;
            const std::unique_ptr<MidiInput> midi = MidiInput::open(
                app.midiNotes, [&app] { app.display.wake(); }, line.midiSource, midiRemark);
            std::printf("%s\n", midiRemark.c_str());
            std::fflush(stdout);
            if (!midi && app.status.text.empty()) postStatus(app.status, STATUS_INFO, midiRemark);
            RecoveryKeeper keeper(recoveryFolder(), autosaveDelay(), thisProgram(), true,
                                  fallbackRecoveryFolder());
            startSession(app, &keeper, {line.songPath, line.recover},
                         EarlierRuns::ProgramsThatEnded);
            app.onFrame = [&] {
                keeper.update(app, RecoveryClock::now());
                return exitSignalReceived() == 0;
            };
            runningApp = &app;
            runningKeeper = &keeper;
            while (app.runPass()) {
            }
            // q asks before changes are lost; a closed window or a signal never asks.
            if (!keeper.finish(app, app.quitRequested)) workLost = true;
            runningApp = nullptr;
            runningKeeper = nullptr;
            app.end();
        }
        setExitSignalWaker(nullptr, nullptr);
        if (app.startFailed || app.windowFailed || workLost) status = 1;
        // A sound server that died can leave the audio library with a thread that never
        // returns; its clean-up at exit could wait on it for ever. Everything of ours is done.
        if (app.audioDevice->leftBehind()) {
            std::fflush(nullptr);
            raiseExitSignalAgain();
            _exit(status);
        }
    }
    raiseExitSignalAgain();
    return status;
}
