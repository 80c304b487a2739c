// Where a click lands on the editing screen: cells, the octave's signs, the measure number and
// the menu column's keys, at their edges, for the written and the piano layout.
#include <gtest/gtest.h>

#include "app/screen_layout.h"

namespace {

ScreenHit cell(int voice, int step) {
    return {HIT_CELL, voice, step, ACTION_NONE};
}
ScreenHit action(KeyAction a) {
    return {HIT_ACTION, 0, 0, a};
}

TEST(ScreenHit, WhatAClickPointsAt) {
    const struct {
        int x, y;
        ScreenHit hit;
    } cases[] = {
        // Voice rows 6, 8, 10, 12; step s from column 10 + 3 s, three columns wide.
        {80, 96, cell(0, 0)},
        {80 + 23, 96 + 15, cell(0, 0)},
        {80 + 24, 96, cell(0, 1)},
        {8 * 57 + 7, 16 * 12 + 8, cell(3, 15)},
        {8 * 58, 16 * 12, {}},
        {79, 96, {}},
        {100, 16 * 7, {}}, // the playhead row under voice 1
        {100, 16 * 8, cell(1, 0)},
        // The octave's - and + on row 23; the digits between do nothing.
        {8 * 25, 16 * 23, action(ACTION_OCTAVE_DOWN)},
        {8 * 47 + 7, 16 * 23 + 15, action(ACTION_OCTAVE_UP)},
        {8 * 26, 16 * 23, {}},
        // The measure number's halves: the measure before and after.
        {8 * 47, 16, action(ACTION_PREVIOUS_MEASURE)},
        {8 * 52 - 1, 16, action(ACTION_NEXT_MEASURE)},
        {8 * 52, 16, {}},
        // Menu keys: the box, its name, a box of two keys by its halves.
        {8 * 61, 16 * 19, action(ACTION_PLAY_MEASURE)},
        {8 * 68, 16 * 19, action(ACTION_PLAY_MEASURE)},
        {8 * 61, 16 * 20, action(ACTION_PLAY_SONG)},
        {8 * 70, 16 * 3, action(ACTION_SAVE)},
        {8 * 69, 16 * 3, action(ACTION_NEW)},
        {8 * 62, 16 * 10, action(ACTION_PREVIOUS_MEASURE)},
        {8 * 70, 16 * 10, action(ACTION_NEXT_MEASURE)},
        {8 * 75, 16 * 10, action(ACTION_PREVIOUS_MEASURE)},
        {8 * 62, 16 * 18, action(ACTION_LOOP_MEASURE)},
        {8 * 67, 16 * 18, action(ACTION_LOOP_SONG)},
        {8 * 61, 16 * 5, action(ACTION_HELP)},
        {8 * 61, 16 * 23, action(ACTION_EXPORT)},
        {8 * 61, 16 * 6, {}},
        // Off the frame.
        {-1, 100, {}},
        {640, 100, {}},
        {100, 400, {}},
    };
    for (const auto& c : cases) {
        const ScreenHit hit = screenHit(c.x, c.y);
        EXPECT_EQ(hit, c.hit) << c.x << "," << c.y << " kind " << int(hit.kind) << " action "
                              << int(hit.action) << " cell " << hit.voice << "/" << hit.step;
    }
}

} // namespace
