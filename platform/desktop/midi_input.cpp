#include "platform/desktop/midi_input.h"

#include <jack/jack.h>

#include <RtMidi.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/note_inbox.h"

namespace {

constexpr const char* PORT_NAME = "KOPA";

// What the MIDI library's thread reaches through its callback. It outlives every input that
// uses it: see ~RtMidiInput and ~JackMidiInput.
struct Relay {
    std::atomic<bool> open{true};
    NoteInbox& inbox;
    std::function<void()> wake;
};

// On the MIDI library's thread: a note-on with a velocity (one without is a note-off).
void received(double, std::vector<unsigned char>* message, void* context) {
    auto* relay = static_cast<Relay*>(context);
    if (!relay->open.load(std::memory_order_acquire)) return;
    if (message->size() < 3 || ((*message)[0] & 0xF0) != 0x90 || (*message)[2] == 0) return;
    if (relay->inbox.post((*message)[1] & 0x7F) && relay->wake) relay->wake();
}

// Errors and warnings come here instead of the console; the last one explains a failure.
void keepError(RtMidiError::Type, const std::string& text, void* last) {
    *static_cast<std::string*>(last) = text;
}

// An input port of the MIDI library, opened: "KOPA" itself (`source` empty) or connected to the
// first source port whose name holds `source` (its full name in `connected`). Null with
// `failure` set when that cannot be done.
std::unique_ptr<RtMidiIn> openLibraryInput(RtMidi::Api api, const std::string& source, Relay* relay,
                                           std::string& connected, std::string& failure) {
    std::string lastError;
    try {
        auto in = std::make_unique<RtMidiIn>(api, PORT_NAME);
        in->setErrorCallback(&keepError, &lastError);
        // Only note-ons are wanted: SysEx, timing and active sensing stay out.
        in->ignoreTypes(true, true, true);
        in->setCallback(&received, relay);
        if (source.empty()) {
            in->openVirtualPort(PORT_NAME);
            return in;
        }
        unsigned found = in->getPortCount();
        for (unsigned i = 0; i < in->getPortCount() && found == in->getPortCount(); ++i)
            if (in->getPortName(i).find(source) != std::string::npos) found = i;
        if (found == in->getPortCount()) {
            failure = "no MIDI source named " + source;
            return nullptr;
        }
        connected = in->getPortName(found);
        in->openPort(found, PORT_NAME);
        if (!in->isPortOpen()) {
            failure = lastError.empty() ? "the connection to " + connected + " failed" : lastError;
            return nullptr;
        }
        return in;
    } catch (const RtMidiError& error) {
        failure = error.getMessage();
        return nullptr;
    }
}

// The ALSA sequencer: its port costs nothing while no note comes, so it stays open.
class RtMidiInput : public MidiInput {
  public:
    RtMidiInput(std::unique_ptr<RtMidiIn> in, Relay* relay) : in_(std::move(in)), relay_(relay) {}
    ~RtMidiInput() override {
        relay_->open.store(false, std::memory_order_release);
        in_->cancelCallback();
        in_->closePort();
        in_.reset(); // no callback runs after this
        delete relay_;
    }

  private:
    std::unique_ptr<RtMidiIn> in_;
    Relay* relay_;
};

// What the watcher's callbacks, on the JACK library's notification thread, reach: they only
// raise `changed` (under the mutex) for the keeper thread. Like the relay it outlives the input,
// since the watcher's client is never closed while the server may have gone.
struct Watch {
    std::mutex mutex;
    std::condition_variable wake;
    bool changed = false;  // the ports may have changed since the keeper last looked
    bool stopping = false; // the input is going away
    std::atomic<bool> serverGone{false};

    void markChanged() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            changed = true;
        }
        wake.notify_all();
    }
};

// JACK: the library's client reads its port in JACK's process cycle, so while it exists the
// server wakes it every period, with or without notes: more than the rest of the idle program.
// It is therefore opened only while there is something to hear from: a MIDI source port of any
// client ("KOPA" itself), or the named source. A second client, active but without a process
// callback (the server leaves such a client out of its cycle), watches the ports come and go.
// The keeper thread alone opens and closes the library's input (in_) once started, looking at
// the ports through the watcher's client.
class JackMidiInput : public MidiInput {
  public:
    JackMidiInput(jack_client_t* watcher, std::string source, Relay* relay)
        : watcher_(watcher), source_(std::move(source)), relay_(relay) {}

    // Starts watching, with the library's input opened at once when a source is there now.
    // False (with `failure`) when the watcher cannot be started or the named source is not
    // there or cannot be connected to; the watcher's client is closed then.
    bool start(std::string& connected, std::string& failure);

    ~JackMidiInput() override {
        {
            std::lock_guard<std::mutex> lock(watch_->mutex);
            watch_->stopping = true;
        }
        watch_->wake.notify_all();
        if (keeper_.joinable()) keeper_.join();
        relay_->open.store(false, std::memory_order_release);
        // Closing a JACK client whose server has gone away (killed, restarted) crashes in the
        // JACK library, and nothing reliable tells whether it has. The clients are closed by the
        // end of the program; they, the relay and the watch they may still call into are left
        // to it.
        if (in_) in_->cancelCallback();
        static_cast<void>(in_.release());
    }

  private:
    bool sourceThere();
    void keep();

    static void portChanged(jack_port_id_t, int, void* watch) {
        static_cast<Watch*>(watch)->markChanged();
    }
    static void serverGone(void* context) {
        auto* watch = static_cast<Watch*>(context);
        watch->serverGone.store(true, std::memory_order_release);
        watch->markChanged();
    }

    jack_client_t* watcher_;
    const std::string source_;
    Relay* relay_;
    Watch* watch_ = new Watch;
    std::unique_ptr<RtMidiIn> in_;
    std::thread keeper_;
};

bool JackMidiInput::start(std::string& connected, std::string& failure) {
    jack_on_shutdown(watcher_, &JackMidiInput::serverGone, watch_);
    bool started =
        jack_set_port_registration_callback(watcher_, &JackMidiInput::portChanged, watch_) == 0 &&
        jack_activate(watcher_) == 0;
    if (!started) {
        failure = "the JACK server refused a client";
    } else if (sourceThere()) {
        in_ = openLibraryInput(RtMidi::UNIX_JACK, source_, relay_, connected, failure);
        started = in_ != nullptr;
    } else if (!source_.empty()) {
        failure = "no MIDI source named " + source_;
        started = false;
    }
    if (!started) {
        // The server answered just now; no callback comes after the close.
        jack_client_close(watcher_);
        return false;
    }
    keeper_ = std::thread([this] { keep(); });
    return true;
}

// Any MIDI output port (the library's own client has only an input), or the named one.
bool JackMidiInput::sourceThere() {
    const char** ports =
        jack_get_ports(watcher_, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
    bool there = false;
    for (const char** port = ports; port && *port && !there; ++port)
        there = source_.empty() || std::string(*port).find(source_) != std::string::npos;
    jack_free(ports);
    return there;
}

void JackMidiInput::keep() {
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(watch_->mutex);
            watch_->wake.wait(lock, [&] { return watch_->changed || watch_->stopping; });
            if (watch_->stopping) return;
            watch_->changed = false;
        }
        // After the server has gone nothing of it may be touched again (see the destructor).
        if (watch_->serverGone.load(std::memory_order_acquire)) return;
        const bool there = sourceThere();
        if (there && !in_) {
            std::string connected, failure;
            in_ = openLibraryInput(RtMidi::UNIX_JACK, source_, relay_, connected, failure);
            if (!in_) {
                std::printf("no MIDI input: %s\n", failure.c_str());
                std::fflush(stdout);
            }
        } else if (!there && in_) {
            // The server has just told of the port's end, so it is there to close the client.
            in_->cancelCallback();
            in_->closePort();
            in_.reset();
        }
    }
}

// RtMidi prints its errors on the console before it throws them; the ALSA sequencer's device is
// looked at first, so that a machine without one gets the status line's remark alone.
bool alsaSequencerThere() {
    return ::access("/dev/snd/seq", R_OK | W_OK) == 0;
}

} // namespace

std::unique_ptr<MidiInput> MidiInput::open(NoteInbox& inbox, std::function<void()> wake,
                                           const std::string& source, std::string& remark) {
    std::string failure = "no MIDI system (ALSA sequencer or JACK)";
    std::string connected;
    const auto said = [&](const char* system) {
        return "MIDI in: " + (source.empty() ? std::string("port ") + PORT_NAME : connected) +
               " (" + system + ")";
    };
    if (alsaSequencerThere()) {
        auto* relay = new Relay{{true}, inbox, wake};
        if (auto in = openLibraryInput(RtMidi::LINUX_ALSA, source, relay, connected, failure)) {
            remark = said("ALSA");
            return std::make_unique<RtMidiInput>(std::move(in), relay);
        }
        delete relay;
    }
    // RtMidi's JACK back end does not survive a missing server (it goes on with no client), so
    // the watcher's client, which asks without starting one, comes first.
    jack_status_t status;
    if (jack_client_t* watcher = jack_client_open("KOPA-watch", JackNoStartServer, &status)) {
        auto input = std::make_unique<JackMidiInput>(watcher, source,
                                                     new Relay{{true}, inbox, std::move(wake)});
        if (input->start(connected, failure)) {
            remark = said("JACK");
            return input;
        }
    }
    remark = "no MIDI input: " + failure;
    return nullptr;
}
