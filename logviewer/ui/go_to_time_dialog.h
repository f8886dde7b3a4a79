#pragma once

#include <QDialog>
#include <cstdint>
#include <optional>

class QLineEdit;
class QPushButton;

// "Go to Time": a time of day, "HH:MM" or "HH:MM:SS"; OK is offered only
// while the text is one.
class CGoToTimeDialog : public QDialog {
    Q_OBJECT

  public:
    explicit CGoToTimeDialog(QWidget* parent = nullptr);
    // Seconds since midnight, once accepted.
    std::optional<std::int64_t> Time() const;
    QLineEdit* TimeBox() const { return time_; }

  private:
    QLineEdit* time_;
    QPushButton* ok_;
};
