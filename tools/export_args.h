// The export options that render and digest take on the command line:
//   --format u8|s16  --rate 22050|44100  --from M  --to N  --voices LIST  --stems
// Measures are counted from 1, voices from 1 to 4; LIST is "all" or numbers with commas ("1,3").
#pragma once

#include <string>
#include <vector>

#include "audio/wav_export.h"

// Splits `args` of `command` into its options and the words that are not options. Returns 0, or
// the exit status of a usage error, with its line printed (2). Options `command` does not take
// (stems, unless `stems` is allowed) are usage errors.
int parseExportArgs(const char* command, const std::vector<std::string>& args, bool stems,
                    ExportOptions& options, std::vector<std::string>& words);

// The part of the usage line for these options.
#define KOPA_EXPORT_ARGS_USAGE                                                                     \
    "[--format u8|s16] [--rate 22050|44100] [--from M] [--to N] [--voices LIST]"
