/*
 * Checks, while the user types in a dialog's combo box, whether the text is a valid regular
 * expression under the chosen syntax, and disables the dialog's OK button while it is not. Both
 * check boxes and the text box feed the one Check slot. Check reads Syntax() from the boxes, asks
 * ExpressionComplaint for the reason, shows it in the red label and turns OK on only when the
 * reason is empty.
 */
#include "logviewer/ui/expression_choice.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

QString ExpressionComplaint(const std::string& text, TextSyntax syntax) {
    // Plain text and an empty text are never compiled, so they raise no complaint whatever they
    // hold.
    if (!syntax.expression || text.empty()) {
        return QString();
    }
    const RegularExpression expression(text, syntax.matchCase);
    if (expression.Valid()) {
        return QString();
    }
    return "Not a valid expression: " + QString::fromStdString(expression.Complaint());
}

CExpressionChoice::CExpressionChoice(QComboBox* text, QPushButton* ok, TextSyntax syntax,
                                     QWidget* parent)
    : QWidget(parent), text_(text), ok_(ok) {
    expression_ = new QCheckBox("Regular e&xpression", this);
    expression_->setToolTip("Read the text as a Perl-compatible regular expression");
    expression_->setChecked(syntax.expression);
    matchCase_ = new QCheckBox("Match &case", this);
    matchCase_->setToolTip("Tell capitals from small letters (expressions only)");
    matchCase_->setChecked(syntax.matchCase);
    complaint_ = new QLabel(this);
    complaint_->setStyleSheet("color: #c00000");
    // Two lines are kept for the reason, so that the dialog does not jump.
    complaint_->setWordWrap(true);
    complaint_->setMinimumHeight(2 * complaint_->fontMetrics().lineSpacing());
    complaint_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(expression_);
    layout->addWidget(matchCase_);
    layout->addWidget(complaint_);
    connect(expression_, &QCheckBox::toggled, this, &CExpressionChoice::Check);
    connect(matchCase_, &QCheckBox::toggled, this, &CExpressionChoice::Check);
    connect(text_, &QComboBox::editTextChanged, this, &CExpressionChoice::Check);
    // Run once here so that OK and the label match the starting text and syntax before any signal
    // arrives.
    Check();
}

TextSyntax CExpressionChoice::Syntax() const {
    // Match case counts only with Regular expression ticked: both ticked gives {true, true}, while
    // Match case alone gives {false, false}.
    return TextSyntax{expression_->isChecked(),
                      expression_->isChecked() && matchCase_->isChecked()};
}

QString CExpressionChoice::Complaint() const {
    return complaint_->text();
}

void CExpressionChoice::Check() {
    // Match case is greyed out for plain text, where Syntax() ignores it.
    matchCase_->setEnabled(expression_->isChecked());
    const QString complaint = ExpressionComplaint(text_->currentText().toStdString(), Syntax());
    complaint_->setText(complaint);
    ok_->setEnabled(complaint.isEmpty());
}
