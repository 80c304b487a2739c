// A fixture that drives the editor key by key, as a window delivers the keys, with no loop
// running: `Owner` is Editor itself, or TrackerApp where a test looks at what the screen shows.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "audio/playback.h"
#include "audio/player.h"
#include "edit/editor.h"
#include "edit/keys.h"

using Keys = std::initializer_list<int>;

template <class Owner> class EditorKeysTest : public testing::Test {
  protected:
    template <class... Args>
    explicit EditorKeysTest(Args&&... args) : editor(std::forward<Args>(args)...) {
        editor.resetEditor();
    }

    void press(int key) { editor.handleKey(key); }
    void press(std::initializer_list<int> keys) {
        for (int key : keys)
            press(key);
    }
    void shiftPress(int key) {
        editor.shiftDown = true;
        press(key);
        editor.shiftDown = false;
    }
    void controlPress(int key) {
        editor.controlDown = true;
        press(key);
        editor.controlDown = false;
    }
    // What the main loop does with a pending action on its next pass.
    void nextPass() { editor.carryOutPendingAction(); }

    void setMeasures(int count) { song().measures.assign(count, Measure{}); }
    void placeCursor(int measure, int voice, int step) {
        editor.setCursorMeasure(measure);
        editor.cursorVoice = voice;
        editor.cursorStep = step;
    }
    Song& song() { return editor.song(); }
    Cell& cell(int measure, int voice, int step) {
        return song().measures[measure].at(voice, step);
    }
    int cursorMeasure() const { return editor.cursorMeasure(); }
    // The callback's output for `frames` samples, in calls of 512 as a stream would make them.
    std::vector<uint8_t> pull(size_t frames) {
        std::vector<uint8_t> out(frames);
        for (size_t at = 0; at < frames; at += 512)
            playerCallback(editor.player, out.data() + at, std::min<size_t>(512, frames - at));
        return out;
    }

    Owner editor;
};

using EditKeysTest = EditorKeysTest<Editor>;
