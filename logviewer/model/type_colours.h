#pragma once

#include "logviewer/model/event_type.h"

// Legible type colours on any background, light or dark: the relative
// luminance and contrast ratio of WCAG 2, and each type's colour moved
// only as far towards black (on a light background) or white (on a dark
// one) as it takes to stand out from the background by kLegibleContrast.

inline constexpr double kLegibleContrast = 4.5;

// 0 for black to 1 for white, from the linear light of each sRGB channel.
double RelativeLuminance(Rgb colour);
// (lighter + 0.05) / (darker + 0.05): 1 to 21.
double ContrastRatio(Rgb first, Rgb second);
// The colour itself when it has the contrast already, else the nearest mix
// of it with black or white (whichever the background stands further
// from) that has it. A contrast above 4.58 may not be reached.
Rgb Legible(Rgb colour, Rgb background, double contrast = kLegibleContrast);
// The colour a line of a type is drawn in on a background.
inline Rgb TypeColourOn(EventType type, Rgb background) {
    return Legible(ColourOf(type), background);
}
