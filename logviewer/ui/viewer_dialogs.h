#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "logviewer/model/filter.h"
#include "logviewer/model/regular_expression.h"

class CExpressionChoice;
class QCheckBox;
class QComboBox;
class QRadioButton;

// "Find": the text (from the Find box's list), how it is read, and the
// direction.
class CFindDialog : public QDialog {
    Q_OBJECT

  public:
    CFindDialog(const std::vector<std::string>& entries, const std::string& text,
                QWidget* parent = nullptr, TextSyntax syntax = {});
    std::string Text() const;
    bool Down() const;
    TextSyntax Syntax() const;

  private:
    QComboBox* what_;
    QRadioButton* down_;
    CExpressionChoice* syntax_;
};

// "Filter": the six type boxes and a text that starts empty.
class CFilterDialog : public QDialog {
    Q_OBJECT

  public:
    CFilterDialog(const FilterFlags& flags, const std::vector<std::string>& entries,
                  QWidget* parent = nullptr, TextSyntax syntax = {});
    FilterFlags Flags() const;
    std::string Text() const;
    TextSyntax Syntax() const;

  private:
    QCheckBox* boxes_[6];
    QComboBox* text_;
    CExpressionChoice* syntax_;
};
