/*
 * Edits a copy of a list of highlight rules; the caller reads Rules() once the dialog is accepted.
 * The list widget shows one item per rule, rebuilt by Fill. The editors below show the current
 * rule through ShowChosen and write the user's edits straight back into rules_ through EditChosen.
 * After every change Check validates all the rules, not just the chosen one, and OK is enabled
 * only while none is empty or invalid. AddHighlightRulesCommand runs the dialog on rules decoded
 * from the stored strings and, on OK, re-encodes them and passes them to the view.
 */
#include "logviewer/ui/highlight_rules_dialog.h"

#include <QAction>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "logviewer/ui/expression_choice.h"
#include "logviewer/ui/log_view.h"

namespace {

QColor ColourOf(Rgb rgb) {
    return QColor(rgb.red, rgb.green, rgb.blue);
}

}  // namespace

CHighlightRulesDialog::CHighlightRulesDialog(const std::vector<HighlightRule>& rules,
                                             QWidget* parent)
    : QDialog(parent), rules_(rules) {
    setWindowTitle("Highlight Rules");
    list_ = new QListWidget(this);
    list_->setMinimumWidth(360);
    auto* side = new QVBoxLayout;
    const std::pair<const char*, std::function<void()>> actions[] = {
        {"&Add",
         [this] {
             // A new rule starts with no expression, in yellow, over the whole line; Check then
             // names it as having no expression, so OK stays off until one is typed.
             rules_.push_back(HighlightRule{"", {255, 255, 0}, true});
             Fill(static_cast<int>(rules_.size()) - 1);
             expression_->setFocus();
         }},
        {"&Remove",
         [this] {
             const int row = list_->currentRow();
             if (row >= 0) {
                 rules_.erase(rules_.begin() + row);
                 // The row that moved into the removed one's place stays chosen, or else the new
                 // last row: removing row 2 of 3 chooses row 1, and removing the only rule chooses
                 // -1, no row.
                 Fill(std::min(row, static_cast<int>(rules_.size()) - 1));
             }
         }},
        {"&Up", [this] { Move(-1); }},
        {"&Down", [this] { Move(1); }},
        {"Add &sample rules",
         [this] {
             for (const HighlightRule& sample : SampleRules()) {
                 rules_.push_back(sample);
             }
             Fill(static_cast<int>(rules_.size()) - 1);
         }},
    };
    for (const auto& [label, act] : actions) {
        auto* button = new QPushButton(label, this);
        // With auto-default off, Enter in the expression box does not press one of the side
        // buttons.
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, act);
        side->addWidget(button);
        // The side buttons are kept so that Button() can find them by their label, mnemonic
        // included.
        buttons_.push_back(button);
    }
    side->addStretch(1);
    auto* top = new QHBoxLayout;
    top->addWidget(list_, 1);
    top->addLayout(side);

    expression_ = new QLineEdit(this);
    colour_ = new QPushButton("Colour...", this);
    colour_->setAutoDefault(false);
    // colour_ is in buttons_ as well, so Button("Colour...") finds it.
    buttons_.push_back(colour_);
    scope_ = new QComboBox(this);
    scope_->addItems({"Whole line", "Matched text only"});
    complaint_ = new QLabel(this);
    complaint_->setStyleSheet("color: #c00000");
    // Two lines are kept for the reason, so that the dialog does not jump.
    complaint_->setWordWrap(true);
    complaint_->setMinimumHeight(2 * complaint_->fontMetrics().lineSpacing());
    complaint_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* form = new QFormLayout;
    form->addRow("E&xpression:", expression_);
    auto* looks = new QHBoxLayout;
    looks->addWidget(colour_);
    looks->addWidget(scope_, 1);
    form->addRow("Draw:", looks);
    form->addRow("", complaint_);

    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_ = box->button(QDialogButtonBox::Ok);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(form);
    layout->addWidget(box);

    connect(list_, &QListWidget::currentRowChanged, this, [this] {
        // clear and setCurrentRow inside Fill emit this signal too; filling_ holds ShowChosen back
        // until Fill has finished, and Fill then calls it once itself.
        if (!filling_) {
            ShowChosen();
        }
    });
    // textEdited and activated come only from the user's own edits, not from setText or
    // setCurrentIndex in ShowChosen, so showing a rule never writes it back.
    connect(expression_, &QLineEdit::textEdited, this, &CHighlightRulesDialog::EditChosen);
    connect(scope_, QOverload<int>::of(&QComboBox::activated), this,
            &CHighlightRulesDialog::EditChosen);
    connect(colour_, &QPushButton::clicked, this, [this] {
        const int row = list_->currentRow();
        if (row < 0) {
            return;
        }
        const QColor chosen = QColorDialog::getColor(
            ColourOf(rules_[static_cast<std::size_t>(row)].colour), this, "Highlight Colour");
        // An invalid colour means the colour dialog was cancelled; the rule keeps its colour.
        if (chosen.isValid()) {
            SetColour(Rgb{static_cast<std::uint8_t>(chosen.red()),
                          static_cast<std::uint8_t>(chosen.green()),
                          static_cast<std::uint8_t>(chosen.blue())});
        }
    });
    // An empty list starts with no row chosen, so the editors start disabled.
    Fill(rules_.empty() ? -1 : 0);
}

QPushButton* CHighlightRulesDialog::Button(const QString& text) const {
    for (QPushButton* button : buttons_) {
        if (button->text() == text) {
            return button;
        }
    }
    // nullptr when no button has exactly this text.
    return nullptr;
}

void CHighlightRulesDialog::SetColour(Rgb colour) {
    const int row = list_->currentRow();
    if (row >= 0) {
        rules_[static_cast<std::size_t>(row)].colour = colour;
        // Fill redraws the list so that the item's background shows the new colour.
        Fill(row);
    }
}

void CHighlightRulesDialog::Fill(int current) {
    filling_ = true;
    list_->clear();
    for (const HighlightRule& rule : rules_) {
        auto* item = new QListWidgetItem(
            (rule.expression.empty() ? QString("(no expression)")
                                     : QString::fromStdString(rule.expression)) +
                (rule.wholeLine ? "" : "   [matched text]"),
            list_);
        item->setBackground(ColourOf(rule.colour));
        // Every item has black text whatever the palette, since the rule's colour is its
        // background.
        item->setForeground(Qt::black);
    }
    // -1 leaves no row current.
    list_->setCurrentRow(current);
    filling_ = false;
    ShowChosen();
}

void CHighlightRulesDialog::ShowChosen() {
    const int row = list_->currentRow();
    const bool chosen = row >= 0;
    for (QWidget* editor : std::initializer_list<QWidget*>{expression_, colour_, scope_}) {
        editor->setEnabled(chosen);
    }
    for (const char* label : {"&Remove", "&Up", "&Down"}) {
        // All three labels are created in the constructor, so Button finds each of them here.
        Button(label)->setEnabled(chosen);
    }
    if (chosen) {
        const HighlightRule& rule = rules_[static_cast<std::size_t>(row)];
        expression_->setText(QString::fromStdString(rule.expression));
        scope_->setCurrentIndex(rule.wholeLine ? 0 : 1);
    } else {
        expression_->clear();
    }
    // Check also runs with nothing chosen, so that an emptied list clears an old complaint and
    // turns OK back on.
    Check();
}

void CHighlightRulesDialog::EditChosen() {
    const int row = list_->currentRow();
    if (row < 0) {
        return;
    }
    HighlightRule& rule = rules_[static_cast<std::size_t>(row)];
    rule.expression = expression_->text().toStdString();
    rule.wholeLine = scope_->currentIndex() == 0;
    QListWidgetItem* item = list_->item(row);
    // Only this item's text is rewritten, not the whole list through Fill, which would set the
    // expression box's text again in the middle of typing.
    item->setText((rule.expression.empty() ? QString("(no expression)")
                                           : QString::fromStdString(rule.expression)) +
                  (rule.wholeLine ? "" : "   [matched text]"));
    Check();
}

// Every rule must be a valid expression: the first that is not is named.
void CHighlightRulesDialog::Check() {
    QString complaint;
    for (std::size_t i = 0; i < rules_.size() && complaint.isEmpty(); ++i) {
        if (rules_[i].expression.empty()) {
            complaint = QString("Rule %1 has no expression").arg(i + 1);
            continue;
        }
        // Rules are checked as expressions with case ignored, the same syntax the view uses when
        // it adds them to its highlighter.
        const QString why = ExpressionComplaint(rules_[i].expression, TextSyntax{true, false});
        if (!why.isEmpty()) {
            // Rules are numbered from 1: rules_[2] is named "Rule 3".
            complaint = QString("Rule %1: %2").arg(i + 1).arg(why);
        }
    }
    complaint_->setText(complaint);
    ok_->setEnabled(complaint.isEmpty());
}

void CHighlightRulesDialog::Move(int by) {
    const int row = list_->currentRow();
    const int to = row + by;
    // Moving the first rule up or the last one down is ignored, since to would be -1 or the rule
    // count.
    if (row < 0 || to < 0 || to >= static_cast<int>(rules_.size())) {
        return;
    }
    std::swap(rules_[static_cast<std::size_t>(row)], rules_[static_cast<std::size_t>(to)]);
    // The moved rule stays chosen at its new row.
    Fill(to);
}

void AddHighlightRulesCommand(QMenu* menu, QWidget* window, CLogView* view,
                              std::vector<std::string>& stored) {
    menu->addSeparator();
    QAction* action = menu->addAction("&Highlight Rules...");
    QObject::connect(action, &QAction::triggered, window, [window, view, &stored] {
        // The dialog starts from what is stored, decoded again at each opening; stored is held by
        // reference in the lambda, so it must outlive the menu action.
        CHighlightRulesDialog dialog(DecodeRules(stored), window);
        // Cancel leaves both stored and the view's rules as they were.
        if (dialog.exec() != QDialog::Accepted) {
            return;
        }
        stored = EncodeRules(dialog.Rules());
        view->SetHighlightRules(dialog.Rules());
    });
}
