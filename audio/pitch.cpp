// Note pitch: equal temperament around A = 441 Hz, so that note 45 has a period of exactly 50
// samples at 22050 Hz and every octave's A is exact.
#include <cfloat>
#include <cmath>

#include "audio/pitch.h"

namespace {

// Base exponents beyond this put every pitch of the octave outside single precision anyway;
// clamping keeps the double arithmetic finite and non-zero.
constexpr int64_t MAX_BASE_EXPONENT = 200;

} // namespace

float noteFrequency(int32_t note) {
    int64_t octave;
    int64_t semitone;
    if (note >= 0) {
        // The octave is the note times the single-precision 1/12, floored; it equals the integer
        // quotient for every note a song can hold.
        octave = static_cast<int64_t>(
            std::floor(static_cast<double>(note) * static_cast<double>(1.0f / 12.0f)));
        semitone = note - 12 * (note / 12);
    } else {
        // Negative notes continue the scale downwards: exact floor division, semitone 0 to 11,
        // so the pitch is still 441 * 2^((note - 45) / 12). (Floor by the rounded 1/12 and the
        // truncating remainder would disagree here.)
        octave = (static_cast<int64_t>(note) - 11) / 12;
        semitone = note - 12 * octave;
    }

    // From the A of the octave for A, A# and B, from the A one octave lower for C to G#.
    int64_t baseExponent = octave - 3;
    int64_t steps = semitone - 9;
    if (semitone < 9) {
        baseExponent -= 1;
        steps = semitone + 3;
    }
    if (baseExponent > MAX_BASE_EXPONENT) baseExponent = MAX_BASE_EXPONENT;
    if (baseExponent < -MAX_BASE_EXPONENT) baseExponent = -MAX_BASE_EXPONENT;
    const double base = std::ldexp(441.0, static_cast<int>(baseExponent));
    double frequency = std::exp(std::log(base) + static_cast<double>(steps) * std::log(2.0) / 12.0);

    // Pitches beyond single precision are held at its limits (only notes far outside the
    // keyboard's 0 to 84 get there): never zero, never infinite.
    if (frequency > static_cast<double>(FLT_MAX)) frequency = FLT_MAX;
    if (frequency < static_cast<double>(FLT_TRUE_MIN)) frequency = FLT_TRUE_MIN;
    return static_cast<float>(frequency);
}
