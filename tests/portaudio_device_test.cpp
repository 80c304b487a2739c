// Console lines of the PortAudio device, with the library's calls replaced by fakes that fail
// where a case says.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/audio_constants.h"
#include "audio/player.h"
#include "platform/desktop/portaudio_device.h"

namespace {

// The values index both CALL_NAMES and Fake::failing, so the names must keep this order.
// CALL_COUNT is the array size and also stands for "no call fails" in an OpenCase.
enum Call { INITIALIZE, OPEN, START, STOP, CLOSE, TERMINATE, CALL_COUNT };
const char* const CALL_NAMES[CALL_COUNT] = {"initialize", "open",  "start",
                                            "stop",       "close", "terminate"};

// The fakes have no context pointer, so they share this.
struct Fake {
    // What each call returns, by Call; zero is success.
    int failing[CALL_COUNT] = {};
    std::vector<std::string> calls;
    // The counts start at values the device is not expected to pass, so a check for 0 inputs
    // cannot succeed merely because open never ran.
    int inputs = -1, outputs = -1;
    unsigned long format = 0, framesPerBuffer = 99;
    double rate = 0;
    void* stream = nullptr;
};
Fake fake;
// Only its address is used, as the handle that the fake open gives out.
int streamObject;

// Records the call before returning its result, so a call that fails is in the list as well.
int result(Call call) {
    fake.calls.push_back(CALL_NAMES[call]);
    return fake.failing[call];
}

// The entries are positional and must follow the member order of PortAudioCalls. The one between
// stop and close returns 0 without being recorded, so the call lists say nothing about it.
const PortAudioCalls FAKE_CALLS{
    [] { return result(INITIALIZE); },
    [](void** stream, int inputs, int outputs, unsigned long format, double rate,
       unsigned long framesPerBuffer, void*) {
        fake.inputs = inputs;
        fake.outputs = outputs;
        fake.format = format;
        fake.rate = rate;
        fake.framesPerBuffer = framesPerBuffer;
        *stream = &streamObject;
        // The handle is stored above even when an error is returned here, so only the return value
        // tells the device that opening failed.
        return result(OPEN);
    },
    [](void* stream) {
        fake.stream = stream;
        return result(START);
    },
    [](void*) { return result(STOP); },
    [](void*) { return 0; },
    [](void*) { return result(CLOSE); },
    [] { return result(TERMINATE); },
    [](int error) {
        // Different texts for different codes let the console checks tell which call's error was
        // printed; -9999 takes the default.
        switch (error) {
        case -9985:
            return "Device unavailable";
        case -9996:
            return "Invalid device";
        default:
            return "Unanticipated host error";
        }
    },
    [](void* stream) { return stream == &streamObject ? 0.046 : -1.0; },
    [] { return false; },
};

const char* const START_LINES = "--== Starting PortAudio ==--\n\n";

// One run of open: the call that fails, the code it returns, the complete list of calls expected
// and the exact console text.
struct OpenCase {
    Call failing;
    int error;
    std::vector<std::string> calls;
    std::string console;
};

// Test names and failure messages say which call failed.
std::string openCaseName(const ::testing::TestParamInfo<OpenCase>& info) {
    // GoogleTest allows only letters, digits and underscores in these names, hence "openFails"
    // without a space.
    return info.param.failing == CALL_COUNT ? "NothingFails"
                                            : std::string(CALL_NAMES[info.param.failing]) + "Fails";
}
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// OpenCase.
void PrintTo(const OpenCase& c, std::ostream* out) {
    *out << (c.failing == CALL_COUNT ? "nothing" : CALL_NAMES[c.failing]) << " fails";
}

class PortAudioOpen : public ::testing::TestWithParam<OpenCase> {
  protected:
    // The fake is global and would otherwise carry the calls and failures of one case into the
    // next.
    void SetUp() override { fake = Fake{}; }
    // A fixture member, so it outlives the device, which is local to the test body.
    Player player;
};

} // namespace

TEST_P(PortAudioOpen, PrintsTheStartLinesAndTheFirstError) {
    const OpenCase& c = GetParam();
    // CALL_COUNT is one past the end of the array, so the case without a failure must not be
    // written to it.
    if (c.failing != CALL_COUNT) fake.failing[c.failing] = c.error;
    auto device = createPortAudioDevice(FAKE_CALLS);
    ::testing::internal::CaptureStdout();
    const bool opened = device->open(player);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.console);
    EXPECT_EQ(opened, c.failing == CALL_COUNT);
    // Compared while the device still exists, so the list holds what open did and nothing that its
    // destruction might add.
    EXPECT_EQ(fake.calls, c.calls) << "nothing is undone after a failure";
}

// Each list of a failing case ends with the call that fails: when open returns -9985, "start" must
// not appear.
INSTANTIATE_TEST_SUITE_P(
    Cases, PortAudioOpen,
    ::testing::Values(OpenCase{CALL_COUNT,
                               0,
                               {"initialize", "open", "start"},
                               std::string(START_LINES) + "--== SUCCESS ==--\n\n"},
                      OpenCase{INITIALIZE,
                               -9999,
                               {"initialize"},
                               std::string(START_LINES) +
                                   "PortAudio error: Unanticipated host error\n"},
                      OpenCase{OPEN,
                               -9985,
                               {"initialize", "open"},
                               std::string(START_LINES) + "PortAudio error: Device unavailable\n"},
                      OpenCase{START,
                               -9996,
                               {"initialize", "open", "start"},
                               std::string(START_LINES) + "PortAudio error: Invalid device\n"}),
    openCaseName);

TEST(PortAudioDevice, OpensOneMonoUnsigned8BitOutputAtTheSampleRate) {
    // A plain TEST has no fixture to reset the shared fake, so it is done here.
    fake = Fake{};
    Player player;
    auto device = createPortAudioDevice(FAKE_CALLS);
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(device->open(player));
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(fake.inputs, 0);
    EXPECT_EQ(fake.outputs, 1);
    EXPECT_EQ(fake.format, PORTAUDIO_UINT8);
    // The braces reject a narrowing conversion at compile time, so the constant must be exactly
    // representable as a double.
    EXPECT_EQ(fake.rate, double{SAMPLE_RATE});
    EXPECT_EQ(fake.framesPerBuffer, PORTAUDIO_FRAMES_UNSPECIFIED);
    EXPECT_EQ(fake.stream, &streamObject) << "the opened stream is the one started";
}

TEST(PortAudioDevice, ReportsTheOpenStreamsOutputLatency) {
    fake = Fake{};
    Player player;
    auto device = createPortAudioDevice(FAKE_CALLS);
    // The fake answers -1.0 for any handle but its own, so 0.0 shows that the device did not pass
    // on the result of asking about a missing stream.
    EXPECT_EQ(device->outputLatency(), 0.0) << "no stream yet";
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(device->open(player));
    EXPECT_EQ(device->outputLatency(), 0.046);
    device->close();
    ::testing::internal::GetCapturedStdout();
    // The fake would still answer 0.046 for the old handle, so 0.0 has to come from the device
    // having let go of it.
    EXPECT_EQ(device->outputLatency(), 0.0) << "closed";
}

TEST(PortAudioDevice, CloseRunsEveryStepAndPrintsEachError) {
    struct CloseCase {
        int stop, close, terminate;
        std::string console;
    };
    const CloseCase cases[] = {
        {0, 0, 0, ""},
        {-9999, 0, 0, "PortAudio error: Unanticipated host error\n"},
        {-9985, -9996, -9999,
         "PortAudio error: Device unavailable\nPortAudio error: Invalid device\n"
         "PortAudio error: Unanticipated host error\n"},
    };
    for (const CloseCase& c : cases) {
        fake = Fake{};
        Player player;
        auto device = createPortAudioDevice(FAKE_CALLS);
        ::testing::internal::CaptureStdout();
        ASSERT_TRUE(device->open(player));
        ::testing::internal::GetCapturedStdout();
        // Set only after open has succeeded, so that each pass closes a stream that really
        // started.
        fake.failing[STOP] = c.stop;
        fake.failing[CLOSE] = c.close;
        fake.failing[TERMINATE] = c.terminate;
        // Drops the calls made by open, leaving only those of close for the comparison below.
        fake.calls.clear();
        ::testing::internal::CaptureStdout();
        device->close();
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.console);
        // The same three calls are expected in every case: an error from stop must not keep close
        // and terminate from running. The extra parentheses keep the macro from splitting the list
        // at its commas.
        EXPECT_EQ(fake.calls, (std::vector<std::string>{"stop", "close", "terminate"}));
    }
}

// The real library on whatever this machine has: either a running stream or exactly one error
// line, and never the ALSA library's own diagnostics. A JACK server started by another test is
// kept out of reach, so that this test never takes its output.
TEST(PortAudioDevice, RealLibraryPrintsOnlyTheProgramsLines) {
    // Has to come before the library is initialized. The 1 overwrites an inherited value, and the
    // setting stays for the rest of the process.
    setenv("JACK_DEFAULT_SERVER", "kopa-test-no-server", 1);
    Player player;
    auto device = createPortAudioDevice();
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // The captures redirect the file descriptors, so output written directly by C libraries is
    // caught too.
    const bool opened = device->open(player);
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(err.find("ALSA lib"), std::string::npos) << err;
    EXPECT_EQ(err.find("jack server"), std::string::npos) << err;
    // rfind with position 0 matches only at the very start. This is an ASSERT because substr below
    // would throw if the output were shorter than the start lines.
    ASSERT_EQ(out.rfind(START_LINES, 0), 0u) << out;
    const std::string rest = out.substr(std::string(START_LINES).size());
    if (opened) {
        EXPECT_EQ(rest, "--== SUCCESS ==--\n\n");
        device->close();
    } else {
        EXPECT_EQ(rest.rfind("PortAudio error: ", 0), 0u) << rest;
        // Together with the prefix check, a single newline means that one error was reported and
        // nothing followed on a line of its own.
        EXPECT_EQ(std::count(rest.begin(), rest.end(), '\n'), 1) << rest;
    }
}
