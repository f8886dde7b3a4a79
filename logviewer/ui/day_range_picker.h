#pragma once

#include <QObject>

class QComboBox;

// Shift-click in the day box's list chooses the days from the one shown to
// the one clicked, to be shown as one view; a plain click still chooses one.
class CDayRangePicker : public QObject {
    Q_OBJECT

  public:
    explicit CDayRangePicker(QComboBox* dayList);

  signals:
    // Indices of the list, newest first: newest <= oldest.
    void RangeChosen(int newest, int oldest);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QComboBox* dayList_;
};
