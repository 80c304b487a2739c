// kopa-cli export-drums DIR: the four built-in drum sounds as BD.wav, SD.wav, HH.wav and CP.wav,
// the 1390 samples exactly as stored (no volume applied), 8-bit mono 22050 Hz.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "audio/render.h"
#include "song/safe_file.h"
#include "tools/cli.h"

namespace {

void putLe(uint8_t* at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// RIFF WAVE header of an 8-bit unsigned mono PCM file holding `dataSize` samples.
void wavHeader(uint8_t header[44], uint32_t dataSize) {
    std::memcpy(header, "RIFF\0\0\0\0WAVEfmt \0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0data", 40);
    putLe(header + 4, dataSize + 36, 4);
    putLe(header + 16, 16, 4);
    putLe(header + 20, 1, 2); // PCM
    putLe(header + 22, 1, 2); // mono
    putLe(header + 24, SAMPLE_RATE, 4);
    putLe(header + 28, SAMPLE_RATE, 4); // bytes per second
    putLe(header + 32, 1, 2);           // bytes per frame
    putLe(header + 34, 8, 2);           // bits per sample
    putLe(header + 40, dataSize, 4);
}

int runExportDrums(const std::vector<std::string>& args) {
    if (args.size() != 1) return cliUsageError("export-drums");
    const std::filesystem::path dir = args[0];
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) {
        std::fprintf(stderr, "kopa-cli: cannot create %s: %s\n", dir.c_str(),
                     error.message().c_str());
        return 1;
    }
    static const char* const names[4] = {"BD.wav", "SD.wav", "HH.wav", "CP.wav"};
    // All four are written before any is committed, so a folder that refuses one gets none.
    std::unique_ptr<SafeFileWriter> writers[4];
    uint8_t header[44];
    wavHeader(header, DRUM_SAMPLE_LENGTH);
    for (int i = 0; i < 4; ++i) {
        const std::string path = (dir / names[i]).string();
        std::string reason;
        writers[i] = std::make_unique<SafeFileWriter>();
        if (!writers[i]->open(path, reason)) {
            std::fprintf(stderr, "kopa-cli: cannot write %s: %s\n", path.c_str(), reason.c_str());
            return 1;
        }
        writers[i]->write(header, sizeof header);
        writers[i]->write(DRUM_SAMPLES[i].samples, DRUM_SAMPLE_LENGTH);
    }
    for (int i = 0; i < 4; ++i) {
        const std::string path = (dir / names[i]).string();
        std::string reason;
        if (!writers[i]->commit(reason)) {
            std::fprintf(stderr, "kopa-cli: cannot write %s: %s\n", path.c_str(), reason.c_str());
            return 1;
        }
    }
    return 0;
}

const CliRegistrar registered{{"export-drums", "export-drums DIR",
                               "write the built-in drums as BD.wav SD.wav HH.wav CP.wav into DIR",
                               runExportDrums}};

} // namespace
