#include "logviewer/ui/day_range_picker.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QMouseEvent>

#include <algorithm>

CDayRangePicker::CDayRangePicker(QComboBox* dayList) : QObject(dayList), dayList_(dayList) {
    // The box's own popup watches its list too; a filter installed later
    // sees the click first.
    dayList_->view()->viewport()->installEventFilter(this);
}

bool CDayRangePicker::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseButtonRelease && event->type() != QEvent::MouseButtonPress) {
        return QObject::eventFilter(watched, event);
    }
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (!(mouse->modifiers() & Qt::ShiftModifier) || mouse->button() != Qt::LeftButton) {
        return QObject::eventFilter(watched, event);
    }
    const QModelIndex clicked = dayList_->view()->indexAt(mouse->position().toPoint());
    if (event->type() == QEvent::MouseButtonRelease && clicked.isValid()) {
        const int shown = std::max(0, dayList_->currentIndex());
        dayList_->hidePopup();
        emit RangeChosen(std::min(shown, clicked.row()), std::max(shown, clicked.row()));
    }
    return true;  // neither press nor release picks the one day
}
