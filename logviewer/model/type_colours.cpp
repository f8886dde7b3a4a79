#include "logviewer/model/type_colours.h"

#include <algorithm>
#include <cmath>

namespace {

double Linear(std::uint8_t channel) {
    const double value = channel / 255.0;
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

std::uint8_t Mix(std::uint8_t from, std::uint8_t to, double share) {
    return static_cast<std::uint8_t>(std::lround(from + (to - from) * share));
}

Rgb Mix(Rgb from, Rgb to, double share) {
    return {Mix(from.red, to.red, share), Mix(from.green, to.green, share),
            Mix(from.blue, to.blue, share)};
}

}  // namespace

double RelativeLuminance(Rgb colour) {
    return 0.2126 * Linear(colour.red) + 0.7152 * Linear(colour.green) +
           0.0722 * Linear(colour.blue);
}

double ContrastRatio(Rgb first, Rgb second) {
    const double a = RelativeLuminance(first);
    const double b = RelativeLuminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

Rgb Legible(Rgb colour, Rgb background, double contrast) {
    if (ContrastRatio(colour, background) >= contrast) {
        return colour;
    }
    const Rgb black{0, 0, 0};
    const Rgb white{255, 255, 255};
    const Rgb towards =
        ContrastRatio(black, background) >= ContrastRatio(white, background) ? black : white;
    // Black or white stands out from any background by at least 4.58:1 (the
    // square root of 21). The contrast grows with the share of it: the
    // least share that reaches the contrast, found by halving.
    double low = 0;
    double high = 1;
    for (int step = 0; step < 20; ++step) {
        const double middle = (low + high) / 2;
        (ContrastRatio(Mix(colour, towards, middle), background) >= contrast ? high : low) = middle;
    }
    return Mix(colour, towards, high);
}
