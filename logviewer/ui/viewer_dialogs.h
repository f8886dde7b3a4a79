#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "logviewer/model/filter.h"

class QCheckBox;
class QComboBox;
class QRadioButton;

// "Find": the text (from the Find box's list) and the direction.
class CFindDialog : public QDialog {
    Q_OBJECT

  public:
    CFindDialog(const std::vector<std::string>& entries, const std::string& text,
                QWidget* parent = nullptr);
    std::string Text() const;
    bool Down() const;

  private:
    QComboBox* what_;
    QRadioButton* down_;
};

// "Filter": the six type boxes and a text that starts empty.
class CFilterDialog : public QDialog {
    Q_OBJECT

  public:
    CFilterDialog(const FilterFlags& flags, const std::vector<std::string>& entries,
                  QWidget* parent = nullptr);
    FilterFlags Flags() const;
    std::string Text() const;

  private:
    QCheckBox* boxes_[6];
    QComboBox* text_;
};
