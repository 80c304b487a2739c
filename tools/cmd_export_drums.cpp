// kopa-cli export-drums DIR: the four built-in drum sounds as BD.wav, SD.wav, HH.wav and CP.wav,
// the 1390 samples exactly as stored (no volume applied), 8-bit mono 22050 Hz.
#include <filesystem>
#include <string>
#include <vector>

#include "audio/drums.h"
#include "audio/wav_export.h"
#include "io/safe_writer.h"
#include "tools/cli.h"

namespace {

int runExportDrums(const std::vector<std::string>& args) {
    if (args.size() != 1) return cliUsageError("export-drums");
    const std::filesystem::path dir = args[0];
    if (!cliCreateFolder(args[0])) return 1;
    static const char* const names[4] = {"BD.wav", "SD.wav", "HH.wav", "CP.wav"};
    // All four are written before any is committed, so a folder that refuses one gets none.
    SafeFileWriter writers[4];
    std::string paths[4];
    uint8_t header[WAV_HEADER_BYTES];
    makeWavHeader(header, DRUM_SAMPLE_LENGTH);
    std::string reason;
    for (int i = 0; i < 4; ++i) {
        paths[i] = (dir / names[i]).string();
        if (!writers[i].open(paths[i], reason)) {
            cliFileError("write", paths[i], reason);
            return 1;
        }
        writers[i].write(header, sizeof header);
        writers[i].write(DRUM_SAMPLES[i].samples, DRUM_SAMPLE_LENGTH);
    }
    for (int i = 0; i < 4; ++i) {
        if (!writers[i].commit(reason)) {
            cliFileError("write", paths[i], reason);
            return 1;
        }
    }
    return 0;
}

const CliRegistrar registered{{"export-drums", "export-drums DIR",
                               "write the built-in drums as BD.wav SD.wav HH.wav CP.wav into DIR",
                               runExportDrums}};

} // namespace
