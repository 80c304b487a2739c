// MIDI keyboard input through RtMidi (ALSA sequencer, else JACK): an input port named "KOPA"
// that any MIDI source can be connected to, or a connection to a named source. Note-ons go to
// the application's NoteInbox from the MIDI library's thread, which then calls `wake` so that the
// main loop takes them at once.
#pragma once

#include <functional>
#include <memory>
#include <string>

class NoteInbox;

class MidiInput {
  public:
    virtual ~MidiInput() = default;

    // Opens the input; `source` empty: the "KOPA" port, else the first source port whose name
    // holds `source`. Never fails the program: without a MIDI system, or without that source,
    // it answers null. `remark` says what happened, in one line for the status line.
    static std::unique_ptr<MidiInput> open(NoteInbox& inbox, std::function<void()> wake,
                                           const std::string& source, std::string& remark);
};
