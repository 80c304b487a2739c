/*
 * Turns a command's argument list into an ExportOptions and a list of plain words. One pass checks
 * and stores each value, and stops at the first bad one with its message already printed. The rule
 * that ties stems to 16 bits waits until that pass is over, so the two options may come in either
 * order. Options that are not given keep the values the caller passed in, except that stems sets
 * the format.
 */
#include "tools/export_args.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "tools/cli.h"

namespace {

// The digits must run to the end of the text, so "12x" fails at the x. value is written even when
// the result is false.
bool parseNumber(const std::string& text, long low, long high, long& value) {
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && text[0] != '+' && text[0] != '-' && *end == '\0' && value >= low &&
           value <= high;
}

bool parseVoices(const std::string& text, uint8_t& voices) {
    if (text == "all") {
        voices = ALL_VOICES;
        return true;
    }
    voices = 0;
    size_t start = 0;
    // With <= a trailing comma still gets its turn: "1," leaves start at 2, the text's size, and
    // the empty item fails in parseNumber.
    while (start <= text.size()) {
        const size_t comma = text.find(',', start);
        const std::string item =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        long voice = 0;
        if (!parseNumber(item, 1, VOICE_COUNT, voice)) return false;
        // Voice n is bit n - 1, so "1,3" gives 1 | 4 = 5; a repeated voice sets the same bit
        // again.
        voices |= static_cast<uint8_t>(1u << (voice - 1));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return voices != 0;
}

int badValue(const char* command, const std::string& option, const std::string& wanted,
             const std::string& value) {
    cliError(std::string(command) + ": " + option + " wants " + wanted + ", not '" + value + "'");
    return 2;
}

} // namespace

int parseExportArgs(const char* command, const std::vector<std::string>& args, bool stems,
                    ExportOptions& options, std::vector<std::string>& words) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--stems" && stems) {
            options.stems = true;
            continue;
        }
        const bool takesValue = arg == "--format" || arg == "--rate" || arg == "--from" ||
                                arg == "--to" || arg == "--voices";
        if (!takesValue) {
            // A lone "-" is kept as a word, since cliOutput takes it for the standard output.
            if (arg.size() > 1 && arg[0] == '-') return cliUsageError(command);
            words.push_back(arg);
            continue;
        }
        if (i + 1 == args.size()) return cliUsageError(command);
        // arg stays bound to the option while i moves on to its value, so the loop won't read the
        // value as an option.
        const std::string& value = args[++i];
        long number = 0;
        if (arg == "--format") {
            if (value == "u8")
                options.format = SampleFormat::U8;
            else if (value == "s16")
                options.format = SampleFormat::S16;
            else
                return badValue(command, arg, "u8 or s16", value);
        } else if (arg == "--rate") {
            if (value != "22050" && value != "44100")
                return badValue(command, arg, "22050 or 44100", value);
            options.rate = std::atoi(value.c_str());
        } else if (arg == "--from" || arg == "--to") {
            // Measures are stored from 0: --from 5 stores 4.
            if (!parseNumber(value, 1, MAX_MEASURES, number))
                return badValue(command, arg, "a measure number from 1", value);
            (arg == "--from" ? options.firstMeasure : options.lastMeasure) =
                static_cast<int32_t>(number - 1);
        } else if (!parseVoices(value, options.voices)) {
            return badValue(command, arg, "voices 1 to 4 with commas (1,3) or all", value);
        }
    }
    // Stems are 16-bit files; a format asked for beside them must be that one.
    if (options.stems) {
        // The arguments are searched again because options.format can't tell a format that was
        // asked for from the caller's own.
        for (size_t i = 0; i + 1 < args.size(); ++i)
            if (args[i] == "--format" && args[i + 1] != "s16") {
                cliError(std::string(command) + ": stems are written in 16 bits (--format s16)");
                return 2;
            }
        options.format = SampleFormat::S16;
    }
    return 0;
}
