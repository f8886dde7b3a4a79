#pragma once

#include <QColor>
#include <QImage>
#include <optional>
#include <utility>
#include <vector>

// What text drawn on white left in a grabbed picture, judged the same way
// whatever the font: a thin anti-aliased font paints few or no pixels of the
// exact text colour, but every pixel it paints is that colour blended with
// the white behind it.

// The colour a pixel was blended from, when at least `least` (0 to 1) of it
// is ink; nothing for paper. Exact for colours with one channel at 0 (every
// type colour, and black).
std::optional<QColor> InkColour(QRgb pixel, double least = 0.3);

// The nearest of the candidates to a colour.
int NearestColour(const QColor& colour, const std::vector<QColor>& candidates);

// The columns [from, to) holding ink in rows [top, bottom), merged where the
// paper between two of them is narrower than `gap` pixels.
std::vector<std::pair<int, int>> InkRuns(const QImage& image, int top, int bottom, int gap);
