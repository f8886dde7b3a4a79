#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "logviewer/model/highlight_rules.h"

class CLogView;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;

// "Highlight Rules": the user's list, in the order drawn (a later rule over
// an earlier one). A rule is added, removed, moved up or down, and edited
// below the list: its expression, its colour, the whole line or only the
// text matched. An expression that is not valid is shown with the reason
// and keeps OK off.
class CHighlightRulesDialog : public QDialog {
    Q_OBJECT

  public:
    CHighlightRulesDialog(const std::vector<HighlightRule>& rules, QWidget* parent = nullptr);
    std::vector<HighlightRule> Rules() const { return rules_; }

    QListWidget* List() const { return list_; }
    QLineEdit* Expression() const { return expression_; }
    QPushButton* Button(const QString& text) const;
    // The colour of the rule chosen (the colour dialog sets it too).
    void SetColour(Rgb colour);

  private:
    void Fill(int current);
    void ShowChosen();
    void EditChosen();
    void Check();
    void Move(int by);

    std::vector<HighlightRule> rules_;
    QListWidget* list_;
    QLineEdit* expression_;
    QPushButton* colour_;
    QComboBox* scope_;
    QLabel* complaint_;
    QPushButton* ok_;
    std::vector<QPushButton*> buttons_;
    bool filling_ = false;
};

// View > "Highlight Rules...": the dialog on the view's rules; on OK the
// view draws the new ones and stored (the HighlightRules setting's entries)
// takes them, to be written with the other settings.
void AddHighlightRulesCommand(QMenu* menu, QWidget* window, CLogView* view,
                              std::vector<std::string>& stored);
