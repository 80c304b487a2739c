#include "platform/desktop/midi_input.h"

#include <jack/jack.h>

#include <RtMidi.h>

#include <atomic>
#include <unistd.h>
#include <vector>

#include "app/note_inbox.h"

namespace {

constexpr const char* PORT_NAME = "KOPA";

// What the MIDI library's thread reaches through its callback. It outlives the input: see
// ~RtMidiInput.
struct Relay {
    std::atomic<bool> open{true};
    NoteInbox& inbox;
    std::function<void()> wake;
};

class RtMidiInput : public MidiInput {
  public:
    RtMidiInput(std::unique_ptr<RtMidiIn> in, bool jack, NoteInbox& inbox,
                std::function<void()> wake)
        : in_(std::move(in)), jack_(jack), relay_(new Relay{{true}, inbox, std::move(wake)}) {
        // Only note-ons are wanted: SysEx, timing and active sensing stay out.
        in_->ignoreTypes(true, true, true);
        in_->setCallback(&RtMidiInput::received, relay_);
    }
    ~RtMidiInput() override {
        relay_->open.store(false, std::memory_order_release);
        in_->cancelCallback();
        if (jack_) {
            // Closing a JACK client whose server has gone away (killed, restarted) crashes in
            // the JACK library, and nothing tells whether it has. The input is closed only at
            // the end of the program, whose exit closes the client; the client and the relay it
            // may still call into are left to it.
            in_.release();
            return;
        }
        in_->closePort();
        in_.reset(); // no callback runs after this
        delete relay_;
    }

  private:
    // On the MIDI library's thread: a note-on with a velocity (one without is a note-off).
    static void received(double, std::vector<unsigned char>* message, void* context) {
        auto* relay = static_cast<Relay*>(context);
        if (!relay->open.load(std::memory_order_acquire)) return;
        if (message->size() < 3 || ((*message)[0] & 0xF0) != 0x90 || (*message)[2] == 0) return;
        if (relay->inbox.post((*message)[1] & 0x7F) && relay->wake) relay->wake();
    }

    std::unique_ptr<RtMidiIn> in_;
    bool jack_;
    Relay* relay_;
};

// RtMidi prints its errors on the console before it throws them; the ALSA sequencer's device is
// looked at first, so that a machine without one gets the status line's remark alone.
bool alsaSequencerThere() {
    return ::access("/dev/snd/seq", R_OK | W_OK) == 0;
}

// RtMidi's JACK back end does not survive a missing server (it goes on with no client), so the
// server is asked first.
bool jackServerRuns() {
    jack_status_t status;
    jack_client_t* client = jack_client_open("kopa-probe", JackNoStartServer, &status);
    if (!client) return false;
    jack_client_close(client);
    return true;
}

// Errors and warnings come here instead of the console; the last one explains a failure.
void keepError(RtMidiError::Type, const std::string& text, void* last) {
    *static_cast<std::string*>(last) = text;
}

} // namespace

std::unique_ptr<MidiInput> MidiInput::open(NoteInbox& inbox, std::function<void()> wake,
                                           const std::string& source, std::string& remark) {
    std::string failure = "no MIDI system (ALSA sequencer or JACK)";
    std::string lastError;
    for (const RtMidi::Api api : {RtMidi::LINUX_ALSA, RtMidi::UNIX_JACK}) {
        if (api == RtMidi::LINUX_ALSA && !alsaSequencerThere()) continue;
        if (api == RtMidi::UNIX_JACK && !jackServerRuns()) continue;
        try {
            auto in = std::make_unique<RtMidiIn>(api, PORT_NAME);
            in->setErrorCallback(&keepError, &lastError);
            const std::string system = api == RtMidi::LINUX_ALSA ? "ALSA" : "JACK";
            if (source.empty()) {
                in->openVirtualPort(PORT_NAME);
                remark = std::string("MIDI in: port ") + PORT_NAME + " (" + system + ")";
            } else {
                unsigned found = in->getPortCount();
                for (unsigned i = 0; i < in->getPortCount() && found == in->getPortCount(); ++i)
                    if (in->getPortName(i).find(source) != std::string::npos) found = i;
                if (found == in->getPortCount()) {
                    failure = "no MIDI source named " + source;
                    continue;
                }
                const std::string name = in->getPortName(found);
                in->openPort(found, PORT_NAME);
                if (!in->isPortOpen()) {
                    failure =
                        lastError.empty() ? "the connection to " + name + " failed" : lastError;
                    continue;
                }
                remark = "MIDI in: " + name + " (" + system + ")";
            }
            return std::make_unique<RtMidiInput>(std::move(in), api == RtMidi::UNIX_JACK, inbox,
                                                 std::move(wake));
        } catch (const RtMidiError& error) {
            failure = error.getMessage();
        }
    }
    remark = "no MIDI input: " + failure;
    return nullptr;
}
