/*
 * Fills, sets and reads combo boxes whose items carry the stored numbers as their item data.
 */
#include "setup/ui/choice_box.h"

void AddChoices(QComboBox* box, std::span<const settings::Meaning> meanings,
                std::span<const ChoiceLabel> labels) {
    for (const settings::Meaning& meaning : meanings) {
        for (const ChoiceLabel& label : labels) {
            // The meanings give the order; a meaning without a matching label adds no item.
            if (label.value == meaning.value) {
                box->addItem(label.label, QVariant::fromValue(meaning.value));
            }
        }
    }
}

void ShowChoice(QComboBox* box, std::uint32_t value) {
    // findData gives -1 for an unknown number, and index -1 shows no item.
    box->setCurrentIndex(box->findData(QVariant::fromValue(value)));
}

std::optional<std::uint32_t> ChosenValue(const QComboBox* box) {
    if (box->currentIndex() < 0) {
        return std::nullopt;
    }
    return box->currentData().value<std::uint32_t>();
}
