// The type colours on the palettes' backgrounds: each stands out by at
// least 4.5:1 (WCAG 2), and moves no further from its own colour than it
// must.
#include <algorithm>

#include <gtest/gtest.h>

#include "logviewer/model/type_colours.h"

namespace {

TEST(TypeColours, LuminanceAndContrastAreThoseOfWcag2) {
    EXPECT_DOUBLE_EQ(RelativeLuminance({0, 0, 0}), 0.0);
    EXPECT_DOUBLE_EQ(RelativeLuminance({255, 255, 255}), 1.0);
    EXPECT_NEAR(RelativeLuminance({128, 128, 128}), 0.2158605, 1e-6);
    EXPECT_NEAR(RelativeLuminance({255, 0, 0}), 0.2126, 1e-9);
    EXPECT_DOUBLE_EQ(ContrastRatio({0, 0, 0}, {255, 255, 255}), 21.0);
    EXPECT_DOUBLE_EQ(ContrastRatio({255, 255, 255}, {0, 0, 0}), 21.0);
    EXPECT_NEAR(ContrastRatio({255, 0, 0}, {255, 255, 255}), 3.998, 1e-3);
    EXPECT_NEAR(ContrastRatio({119, 119, 119}, {255, 255, 255}), 4.48, 1e-2);
}

TEST(TypeColours, EveryTypeStandsOutOnTheLightAndTheDarkBackgrounds) {
    const EventType types[] = {EventType::kInfo, EventType::kWarning, EventType::kError,
                               EventType::kIo,   EventType::kSystem,  EventType::kNone};
    // White, and the Base colours of common dark palettes.
    const Rgb backgrounds[] = {{255, 255, 255}, {30, 30, 30}, {35, 38, 41},
                               {42, 42, 42},    {53, 53, 53}, {0, 0, 0}};
    for (const Rgb& background : backgrounds) {
        for (EventType type : types) {
            const Rgb own = ColourOf(type);
            const Rgb drawn = TypeColourOn(type, background);
            SCOPED_TRACE(::testing::Message()
                         << "type " << static_cast<int>(type) << " on " << int{background.red}
                         << "," << int{background.green} << "," << int{background.blue});
            EXPECT_GE(ContrastRatio(drawn, background), kLegibleContrast);
            // Moved towards black on the light background, white on the dark.
            const bool light = RelativeLuminance(background) > 0.5;
            for (auto [mine, moved] : {std::pair{own.red, drawn.red},
                                       {own.green, drawn.green},
                                       {own.blue, drawn.blue}}) {
                EXPECT_TRUE(light ? moved <= mine : moved >= mine);
            }
            // Only as far as it must: a step less would not do.
            if (!(drawn.red == own.red && drawn.green == own.green && drawn.blue == own.blue)) {
                const int back = light ? 2 : -2;
                const Rgb less{static_cast<std::uint8_t>(std::clamp(drawn.red + back, 0, 255)),
                               static_cast<std::uint8_t>(std::clamp(drawn.green + back, 0, 255)),
                               static_cast<std::uint8_t>(std::clamp(drawn.blue + back, 0, 255))};
                EXPECT_LT(ContrastRatio(less, background), kLegibleContrast + 0.1);
            }
        }
    }
    // On white, the colours that had the contrast keep it unchanged.
    for (EventType type : {EventType::kError, EventType::kIo, EventType::kNone}) {
        const Rgb drawn = TypeColourOn(type, {255, 255, 255});
        const Rgb own = ColourOf(type);
        EXPECT_EQ(int{drawn.red} << 16 | int{drawn.green} << 8 | drawn.blue,
                  int{own.red} << 16 | int{own.green} << 8 | own.blue);
    }
    // Even on the greys that black and white stand out from the least.
    for (std::uint8_t level = 110; level <= 125; ++level) {
        const Rgb grey{level, level, level};
        EXPECT_GE(ContrastRatio(Legible({128, 0, 0}, grey), grey), kLegibleContrast) << int{level};
    }
}

}  // namespace
