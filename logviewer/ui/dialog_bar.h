#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QWidget>
#include <optional>

#include "logviewer/model/filter.h"

// The strip above the view: the day list with Lock below it, the six type
// boxes in two columns, and the Find and Filter boxes.
class CDialogBar : public QWidget {
    Q_OBJECT

  public:
    explicit CDialogBar(QWidget* parent = nullptr);

    QComboBox* dayList;
    QCheckBox* lock;
    QCheckBox* info;
    QCheckBox* warning;
    QCheckBox* error;
    QCheckBox* io;
    QCheckBox* system;
    QCheckBox* all;
    QComboBox* findBox;
    QComboBox* filterBox;
    QLabel* shownLines;  // how many lines pass the filter, or what went wrong
    // How the Filter box's text is read.
    QCheckBox* filterExpression;
    QCheckBox* filterCase;

    FilterFlags Flags() const;
    TextSyntax FilterSyntax() const;
    void ShowFilterSyntax(TextSyntax syntax);
    void ShowFlags(const FilterFlags& flags);
    // The five type boxes are off limits while All is on; in remote-list
    // mode so is every box of a type that was not transferred.
    void UpdateTypeBoxes();
    // The types a remote list offers; nothing outside remote-list mode.
    void OfferTypes(const std::optional<FilterFlags>& offered);

  signals:
    void FlagsToggled();
    // Enter in the Find box, or Enter in or leaving the Filter box.
    void FindEntered();
    void FilterEntered();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    std::optional<FilterFlags> offered_;
};
