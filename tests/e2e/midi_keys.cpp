// A MIDI keyboard for the end-to-end test, through the same library KOPA listens with (RtMidi,
// JACK back end): plays notes into a port.
//
//   kopa-test-midi-keys to PORT       open the output port "keys", then, as a patchbay would,
//                                     connect it to the first input port whose name holds PORT
//                                     once there is one (within 10 s)
//   kopa-test-midi-keys virtual NAME  open an output port NAME for KOPA to connect to
//
// Then it reads lines from standard input: "note N" plays MIDI note N (note-on, 30 ms, note-off),
// "wait MS" waits; "ready" is printed once the port is open.
#include <jack/jack.h>

#include <RtMidi.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The first MIDI input port of another client whose name holds `name`, connected to `from`.
bool connectOnceThere(const std::string& from, const std::string& name) {
    jack_client_t* patchbay = jack_client_open("kopa-test-patchbay", JackNoStartServer, nullptr);
    if (!patchbay) return false;
    bool connected = false;
    for (int tries = 0; tries < 1000 && !connected; ++tries) {
        const char** ports =
            jack_get_ports(patchbay, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
        for (const char** port = ports; port && *port && !connected; ++port)
            if (std::string(*port).find(name) != std::string::npos)
                connected = jack_connect(patchbay, from.c_str(), *port) == 0;
        jack_free(ports);
        if (!connected) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    jack_client_close(patchbay);
    return connected;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kopa-test-midi-keys to PORT | virtual NAME\n");
        return 2;
    }
    const std::string mode = argv[1], name = argv[2];
    try {
        RtMidiOut out(RtMidi::UNIX_JACK, "kopa-test-keys");
        if (mode == "virtual") {
            out.openVirtualPort(name);
        } else {
            out.openVirtualPort("keys");
            if (!connectOnceThere("kopa-test-keys:keys", name)) {
                std::fprintf(stderr, "kopa-test-midi-keys: no port named %s\n", name.c_str());
                return 1;
            }
        }
        std::printf("ready\n");
        std::fflush(stdout);
        for (std::string line; std::getline(std::cin, line);) {
            std::istringstream words(line);
            std::string word;
            int value = 0;
            words >> word >> value;
            if (word == "note") {
                const std::vector<unsigned char> on = {0x90, static_cast<unsigned char>(value),
                                                       100};
                const std::vector<unsigned char> off = {0x80, static_cast<unsigned char>(value), 0};
                out.sendMessage(&on);
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                out.sendMessage(&off);
            } else if (word == "wait") {
                std::this_thread::sleep_for(std::chrono::milliseconds(value));
            }
            std::printf("done %s\n", line.c_str());
            std::fflush(stdout);
        }
    } catch (const RtMidiError& error) {
        std::fprintf(stderr, "kopa-test-midi-keys: %s\n", error.getMessage().c_str());
        return 1;
    }
    return 0;
}
