#pragma once

#include <QWidget>

#include "logviewer/model/regular_expression.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

// "Regular expression" and "Match case" under a dialog's text box, and why
// the text is not a valid expression, shown while it is typed; the dialog's
// OK button is off meanwhile, so an invalid expression is never applied.
class CExpressionChoice : public QWidget {
    Q_OBJECT

  public:
    CExpressionChoice(QComboBox* text, QPushButton* ok, TextSyntax syntax,
                      QWidget* parent = nullptr);
    TextSyntax Syntax() const;
    // Empty while the text is fine.
    QString Complaint() const;

  private:
    void Check();

    QComboBox* text_;
    QPushButton* ok_;
    QCheckBox* expression_;
    QCheckBox* matchCase_;
    QLabel* complaint_;
};

// Why a text is not a valid expression: "Not a valid expression: missing
// closing parenthesis at offset 4". Empty when it is one (or not read as one).
QString ExpressionComplaint(const std::string& text, TextSyntax syntax);
