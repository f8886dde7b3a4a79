#include "setup/ui/spin_field.h"

#include <algorithm>

namespace {

// What may be typed: six digits, with a sign where the limits go below zero.
constexpr int kTypedMost = 999999;

}  // namespace

SpinField::SpinField() = default;

void SpinField::SetLimits(int lowest, int highest, int value) {
    lowest_ = lowest;
    highest_ = highest;
    setRange(std::min(lowest < 0 ? -kTypedMost : 0, value), std::max(kTypedMost, value));
    setValue(value);
}

// Only ever asked for a step that stepEnabled allows.
void SpinField::stepBy(int steps) {
    setValue(std::clamp(value() + steps, lowest_, highest_));
}

QAbstractSpinBox::StepEnabled SpinField::stepEnabled() const {
    StepEnabled enabled = StepNone;
    if (value() < highest_) {
        enabled |= StepUpEnabled;
    }
    if (value() > lowest_) {
        enabled |= StepDownEnabled;
    }
    return enabled;
}
