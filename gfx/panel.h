// A titled box of character cells framed by a double line.
#pragma once

#include <string_view>

#include "gfx/draw.h"

// Fills width x height cells from (column, row) with `background`, draws the outer and inner
// lines in `foreground`, then the title from column + 2 of the first row, which breaks the top
// lines behind its cells.
void drawPanel(Canvas& canvas, int column, int row, int width, int height, std::string_view title,
               int foreground, int background);
