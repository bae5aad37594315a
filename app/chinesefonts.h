#pragma once

// The forms ask for Windows font families by their Chinese names. Maps each of them to an
// installed Simplified Chinese face so that the texts keep their glyphs on Linux desktops.
void installChineseFontSubstitutes();
