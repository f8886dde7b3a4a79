/*
 * Recovers the colour of anti-aliased ink on white paper, matches it to the nearest candidate
 * colour, and finds the columns of a band of rows that hold ink.
 */
#include "tests/support/screen_ink.h"

#include <algorithm>
#include <limits>

std::optional<QColor> InkColour(QRgb pixel, double least) {
    const int red = qRed(pixel);
    const int green = qGreen(pixel);
    const int blue = qBlue(pixel);
    // The smallest channel is taken as the white mixed in. Red ink at half strength,
    // (255,128,128), gives paper 128 and ink about 0.498, and unblending returns (255,0,0).
    const int paper = std::min({red, green, blue});
    const double ink = 1.0 - paper / 255.0;
    if (ink < least) {
        return std::nullopt;
    }
    auto unblend = [&](int channel) {
        return std::clamp(static_cast<int>((channel - paper) / ink + 0.5), 0, 255);
    };
    return QColor(unblend(red), unblend(green), unblend(blue));
}

int NearestColour(const QColor& colour, const std::vector<QColor>& candidates) {
    int nearest = -1;
    int best = std::numeric_limits<int>::max();
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const int red = colour.red() - candidates[i].red();
        const int green = colour.green() - candidates[i].green();
        const int blue = colour.blue() - candidates[i].blue();
        const int distance = red * red + green * green + blue * blue;
        // Uses squared RGB distance. The strict comparison keeps the first of equal candidates,
        // and -1 comes back when there are no candidates.
        if (distance < best) {
            best = distance;
            nearest = static_cast<int>(i);
        }
    }
    return nearest;
}

std::vector<std::pair<int, int>> InkRuns(const QImage& image, int top, int bottom, int gap) {
    std::vector<std::pair<int, int>> runs;
    for (int x = 0; x < image.width(); ++x) {
        bool inked = false;
        for (int y = std::max(0, top); y < std::min(bottom, image.height()) && !inked; ++y) {
            inked = InkColour(image.pixel(x, y)).has_value();
        }
        if (!inked) {
            continue;
        }
        // Merges when the paper columns in between are fewer than gap. A run [10,12) followed by
        // ink at 14 with gap 3 gives 14-12=2, so the run becomes [10,15). With gap 0, even
        // touching columns stay separate runs.
        if (!runs.empty() && x - runs.back().second < gap) {
            runs.back().second = x + 1;
        } else {
            runs.emplace_back(x, x + 1);
        }
    }
    return runs;
}
