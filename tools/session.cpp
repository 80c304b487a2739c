#include "tools/session.h"

#include <algorithm>

#include "app/startup.h"
#include "app/tracker_app.h"
#include "audio/offline_device.h"
#include "gfx/png_writer.h"
#include "platform/scripted_display.h"
#include "tools/cli.h"

namespace {
constexpr unsigned long CHUNK_FRAMES = 512;
} // namespace

CliSession::CliSession(const SessionOptions& options) : options_(options) {
    auto display = std::make_unique<ScriptedDisplay>();
    auto device = std::make_unique<OfflineDevice>(CHUNK_FRAMES);
    display_ = display.get();
    device_ = device.get();
    device_->setRecording(options.recordAudio);
    app_ = std::make_unique<TrackerApp>(std::move(display), std::move(device));
    app_->consolePrefix = "kopa-cli: ";
    // The standard output may carry the data (a "-" target): the program's own lines, status
    // messages included, go to stderr.
    app_->console = stderr;
}

CliSession::~CliSession() = default;

bool CliSession::run(const Script& script) {
    ScriptedDisplay& display = *display_;
    TrackerApp& app = *app_;
    bool loadFailed = false;
    if (options_.load) {
        display.queueStep([&] {
            // As the desktop program opens the song named on its command line.
            if (startSession(app, nullptr, {*options_.load}, EarlierRuns::ProgramsThatEnded)) {
                if (!options_.showLoadMessage) app.status.text.clear();
            } else {
                loadFailed = true;
                display.clearQueue();
            }
            return true;
        });
    }
    if (!script.texts.empty()) display.setDeliversText();
    if (!script.items.empty()) playItems(script);
    // An export started by F10 runs beside the loop; the session waits for its end before the
    // window closes, which would cancel it.
    display.queueStep([&app] { return !app.exportRunning(); });
    display.queueClose();

    app.run();
    std::fflush(stdout);
    return !app.startFailed && !loadFailed;
}

// One step plays the items, one per present as queued items would be, and keeps only the
// frames that a capture or the end looks at.
void CliSession::playItems(const Script& script) {
    ScriptedDisplay& display = *display_;
    OfflineDevice& device = *device_;
    size_t next = 0;
    unsigned long waited = 0;
    const auto wantedAt = [&script](size_t at) {
        return at >= script.items.size() || script.items[at].kind() == ItemKind::Capture;
    };
    display.queueStep([this, &display, &device, &script, next, waited, wantedAt]() mutable {
        if (next >= script.items.size()) return true;
        const ScriptItem& item = script.items[next];
        bool done = true;
        switch (item.kind()) {
        case ItemKind::Press:
            display.deliverKeyPressed(static_cast<int>(item.value));
            break;
        case ItemKind::Down:
            display.deliverKeyDown(static_cast<int>(item.value));
            break;
        case ItemKind::Up:
            display.deliverKeyUp(static_cast<int>(item.value));
            break;
        case ItemKind::Text:
            display.deliverText(script.texts[item.value]);
            break;
        case ItemKind::Capture:
            if (options_.onCapture) options_.onCapture(display_->lastFrame());
            break;
        case ItemKind::Wait: {
            const unsigned long frames =
                std::min<unsigned long>(item.value - waited, device.chunkFrames());
            device.pull(frames);
            waited += frames;
            done = waited == item.value;
            break;
        }
        }
        if (done) {
            ++next;
            waited = 0;
        }
        display.setFrameWanted(wantedAt(next));
        return next >= script.items.size();
    });
}

const std::vector<uint32_t>& CliSession::lastFrame() const {
    return display_->lastFrame();
}

const std::vector<uint8_t>& CliSession::recordedAudio() const {
    return device_->recorded();
}

bool writeFramePng(const OutputTarget& target, const std::vector<uint32_t>& visible) {
    auto frame = makeFrameBuffer();
    std::copy(visible.begin(), visible.end(), frame->pixels);
    std::string reason;
    if (writePng(target, *frame, reason)) return true;
    cliError("cannot write " + reason); // the reason names the file
    return false;
}
