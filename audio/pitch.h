// Note pitch: the frequency of a cell's note number.
#pragma once

#include <cstdint>

// Equal temperament around A = 441 Hz (note 45). Always finite and positive.
float noteFrequency(int32_t note);
