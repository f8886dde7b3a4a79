#pragma once

#include <QComboBox>

#include <cstdint>
#include <optional>
#include <span>

#include "settings/setting.h"

// A combo box that offers the meanings of an enumerated value, in the
// schema's order, each labelled as this applet names it. The box holds each
// item's stored number, so the order of the items is no part of what is
// stored.

struct ChoiceLabel {
    std::uint32_t value;
    const char* label;
};

// One item for each meaning that has a label.
void AddChoices(QComboBox* box, std::span<const settings::Meaning> meanings,
                std::span<const ChoiceLabel> labels);

// Shows the item of a stored number; none for a number the applet does not
// know.
void ShowChoice(QComboBox* box, std::uint32_t value);

// The number of the item shown; nothing when none is.
std::optional<std::uint32_t> ChosenValue(const QComboBox* box);
