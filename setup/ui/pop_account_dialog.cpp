/*
 * Edits one pop collection entry in a dialog, with the account fields on the left and the ordered
 * list of routing fields on the right. The dialog keeps entry_ as it was given, and Entry() builds
 * the result afresh from the controls. Wherever a field still shows a value unchanged, Entry()
 * reuses entry_'s own value, so stored data the fields cannot show survives. Edits run
 * CheckChanges, which enables OK only for a complete account and may warn about leaving mail for
 * ever. accept validates only the server and days, and only when they were edited.
 */
#include "setup/ui/pop_account_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "setup/model/routing_field.h"
#include "setup/model/setting_limits.h"
#include "setup/ui/choice_box.h"
#include "setup/ui/routing_info_dialog.h"
#include "setup/ui/spin_field.h"
#include "setup/ui/stored_text.h"

namespace {

// Each label is matched to a schema meaning by its number, not by its place in this list.
constexpr ChoiceLabel kLoginMethodLabels[] = {{settings::kLoginUserPass, "User + Pass"},
                                              {settings::kLoginApop, "APOP"},
                                              {settings::kLoginAuthMsn, "AUTH MSN"},
                                              {settings::kLoginOAuth2, "OAuth 2.0"}};
constexpr ChoiceLabel kPopSecurityLabels[] = {{settings::kPopPlain, "None"},
                                              {settings::kPopStls, "STLS"},
                                              {settings::kPopImplicitTls, "TLS (port 995)"}};

// Turns one stored routing string into a checkable row: the shown text in column 0, the enabled
// flag as its check state, and the raw field text under Qt::UserRole, so StoredField can tell when
// the shown text was left alone.
QTreeWidgetItem* RoutingItem(const std::string& stored) {
    const RoutingRow row = RoutingRowFor(stored);
    auto* item = new QTreeWidgetItem({ShownText(row.field)});
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, row.enabled ? Qt::Checked : Qt::Unchecked);
    item->setData(0, Qt::UserRole, QByteArray::fromStdString(row.field));
    return item;
}

// Rebuilds the stored string from a row: the shown text goes through StoredText against the
// original kept in the item data, and is then joined with the check state.
std::string StoredField(const QTreeWidgetItem* item) {
    const std::string original = item->data(0, Qt::UserRole).toByteArray().toStdString();
    return StoredRoutingField(
        {StoredText(item->text(0), original), item->checkState(0) == Qt::Checked});
}

}  // namespace

CPopAccountDlg::CPopAccountDlg(const CCollectionEntry& entry, QWidget* parent)
    : CCSDialog(parent),
      entry_(entry),
      account_(Named(new QLineEdit, "account")),
      password_(Named(new QLineEdit, "password")),
      server_(Named(new QLineEdit, "server")),
      enabled_(Named(new QCheckBox("Enabled"), "enabled")),
      loginMethod_(Named(new QComboBox, "loginMethod")),
      tokenCommand_(Named(new QLineEdit, "tokenCommand")),
      security_(Named(new QComboBox, "security")),
      leaveDays_(Named(new SpinField, "leaveDays")),
      routing_(Named(new QTreeWidget, "routing")),
      addField_(Named(new QPushButton("Add..."), "addField")),
      editField_(Named(new QPushButton("Edit..."), "editField")),
      deleteField_(Named(new QPushButton("Delete"), "deleteField")),
      fieldUp_(Named(new QToolButton, "fieldUp")),
      fieldDown_(Named(new QToolButton, "fieldDown")),
      filter_(Named(new QPlainTextEdit, "filter")),
      removeString_(Named(new QLineEdit, "removeString")),
      mapping_(Named(new QLineEdit, "mapping")),
      portWarning_(Named(new QLabel, "portWarning")) {
    setWindowTitle("POP Collection");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(TextLabel("Set pop account and routing details for email collection."));
    auto* columns = new QHBoxLayout;
    // The stretch factors 3 and 2 give the account fields three fifths of any extra width.
    columns->addWidget(AccountFields(), 3);
    columns->addWidget(RoutingFields(), 2);
    layout->addLayout(columns);
    buttons_ = MakeButtons(
        "One pop account: where to collect from, how to log in, how long to leave mail on "
        "the server, and how the collector finds each message's recipients.");
    layout->addWidget(buttons_);
    // ShowEntry runs before the connects below, so filling the fields triggers none of them; it
    // calls CheckChanges and ShowPortWarning itself.
    ShowEntry();

    // Edits to these fields, to the days and to the login method run CheckChanges again.
    for (QLineEdit* field : {account_, password_, server_, tokenCommand_}) {
        connect(field, &QLineEdit::textChanged, this, &CPopAccountDlg::CheckChanges);
    }
    connect(leaveDays_, &SpinField::valueChanged, this, &CPopAccountDlg::CheckChanges);
    // A new login method first switches which of the password and token command fields is enabled,
    // then checks completeness.
    connect(loginMethod_, &QComboBox::currentIndexChanged, this, [this] {
        EnableLogInFields();
        CheckChanges();
    });
    // Both the server text and the security choice affect the port warning.
    connect(server_, &QLineEdit::textChanged, this, &CPopAccountDlg::ShowPortWarning);
    connect(security_, &QComboBox::currentIndexChanged, this, &CPopAccountDlg::ShowPortWarning);
    connect(addField_, &QPushButton::clicked, this, &CPopAccountDlg::AddRoutingField);
    connect(editField_, &QPushButton::clicked, this, &CPopAccountDlg::EditRoutingField);
    connect(routing_, &QTreeWidget::itemDoubleClicked, this, &CPopAccountDlg::EditRoutingField);
    connect(deleteField_, &QPushButton::clicked, this, &CPopAccountDlg::DeleteRoutingField);
    connect(fieldUp_, &QToolButton::clicked, this, [this] { MoveRoutingField(-1); });
    connect(fieldDown_, &QToolButton::clicked, this, [this] { MoveRoutingField(1); });
    connect(routing_, &QTreeWidget::itemSelectionChanged, this,
            &CPopAccountDlg::EnableRoutingButtons);
}

QWidget* CPopAccountDlg::AccountFields() {
    auto* fields = new QWidget;
    auto* form = new QFormLayout(fields);
    form->setContentsMargins(0, 0, 0, 0);
    password_->setEchoMode(QLineEdit::Password);
    AddChoices(loginMethod_, settings::kLoginMethodMeanings, kLoginMethodLabels);
    AddChoices(security_, settings::kPopSecurityMeanings, kPopSecurityLabels);
    auto* days = new QHBoxLayout;
    days->addWidget(leaveDays_);
    days->addWidget(new QLabel("days"));
    days->addStretch();
    for (QWidget* field : std::initializer_list<QWidget*>{account_, password_, server_, filter_,
                                                          removeString_, mapping_, tokenCommand_}) {
        // Each wide field is at least about 30 average characters of its own font wide.
        field->setMinimumWidth(field->fontMetrics().averageCharWidth() * 30);
    }
    // Tab moves the focus on instead of typing a tab into the filter box.
    filter_->setTabChangesFocus(true);
    // Four text lines plus 12 pixels: at a line spacing of 16 pixels that makes 76 pixels.
    filter_->setFixedHeight(filter_->fontMetrics().lineSpacing() * 4 + 12);
    form->addRow("Pop &account:", account_);
    form->addRow("Pop pass&word:", password_);
    form->addRow("Pop ser&ver:", server_);
    form->addRow("", enabled_);
    form->addRow("&Login method:", loginMethod_);
    form->addRow("To&ken command:", tokenCommand_);
    form->addRow("Se&curity:", security_);
    // An empty-labelled row for the port warning, which ShowPortWarning hides when there is
    // nothing to say.
    form->addRow("", portWarning_);
    form->addRow(FieldLabel("Leave &email on server for:", leaveDays_), days);
    form->addRow("Address &filter\npattern(s):", filter_);
    form->addRow("Remove &occurances of:", removeString_);
    form->addRow("Address &map:", mapping_);

    Explain(account_, "The user name of the mailbox on the pop server.");
    Explain(password_, "The mailbox's password. It is stored scrambled and never shown.");
    Explain(server_,
            "The pop server's name or address, with \":port\" after it when the server does "
            "not listen on port 110.");
    Explain(enabled_, "Untick this to skip the account without deleting it.");
    Explain(loginMethod_,
            "How to log in: user name and password in the clear (User + Pass), a digest of "
            "the password (APOP), the MSN security package (AUTH MSN), or an OAuth 2.0 "
            "access token (OAuth 2.0), which Microsoft 365 and Gmail want.");
    Explain(tokenCommand_,
            "For OAuth 2.0: the command the collector runs before each log-in, without a "
            "shell; the first line it prints is the access token, and the password is not "
            "used. For example: gannet-oauth2 token /var/lib/gannet/ann.token");
    Explain(security_,
            "How the connection to the pop server is secured: not at all (None), by STLS "
            "before the log-in (the server must offer it, or the account is not collected), "
            "or with TLS from the start (port 995 unless the server names another). Most "
            "mail providers want TLS.");
    Explain(leaveDays_,
            "0 deletes each message from the server once it is delivered; 1 to 30 leaves it "
            "there for that many days; -1 leaves it there for ever.");
    Explain(filter_,
            "Only recipients that match one of these patterns are delivered to; * matches any "
            "text and ? any one character. Put one pattern on each line (blanks also "
            "separate them); * takes every address.");
    Explain(removeString_,
            "Text removed from every recipient address before it is matched, such as a "
            "domain the provider adds.");
    Explain(mapping_,
            "Rewrites recipient addresses before delivery; leave it empty to deliver to the "
            "addresses as found.");
    return fields;
}

QWidget* CPopAccountDlg::RoutingFields() {
    auto* fields = new QWidget;
    auto* grid = new QGridLayout(fields);
    grid->setContentsMargins(0, 0, 0, 0);
    routing_->setColumnCount(1);
    routing_->setHeaderLabels({"Field"});
    routing_->setRootIsDecorated(false);
    // With single selection, currentItem is the one row that the routing buttons act on.
    routing_->setSelectionMode(QAbstractItemView::SingleSelection);
    fieldUp_->setArrowType(Qt::UpArrow);
    fieldDown_->setArrowType(Qt::DownArrow);
    auto* arrows = new QVBoxLayout;
    arrows->addWidget(fieldUp_);
    arrows->addWidget(fieldDown_);
    arrows->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(addField_);
    buttons->addWidget(editField_);
    buttons->addWidget(deleteField_);
    grid->addWidget(FieldLabel("&Routing:", routing_), 0, 0);
    grid->addWidget(routing_, 1, 0);
    grid->addLayout(arrows, 1, 1);
    grid->addLayout(buttons, 2, 0);

    Explain(routing_,
            "The header fields the collector takes a message's recipients from, tried from "
            "the top; the first that gives an address wins. Untick a field to keep it in the "
            "list but not use it.");
    Explain(addField_, "Adds a routing field at the end of the list.");
    Explain(editField_, "Changes the selected routing field.");
    Explain(deleteField_, "Removes the selected routing field.");
    Explain(fieldUp_, "Moves the selected routing field one place up, so it is tried earlier.");
    Explain(fieldDown_, "Moves the selected routing field one place down.");
    return fields;
}

// Fills every control from entry_ once. This relies on AccountFields having already filled the
// combo boxes, since ShowChoice can only find items that exist.
void CPopAccountDlg::ShowEntry() {
    account_->setText(ShownText(entry_.account));
    password_->setText(ShownText(entry_.password));
    server_->setText(ShownText(entry_.server));
    enabled_->setChecked(entry_.enabled != 0);
    ShowChoice(loginMethod_, entry_.loginMethod);
    // An entry without a token command shows an empty field; cursor position 0 shows the start of
    // a long command.
    tokenCommand_->setText(ShownText(entry_.tokenCommand.value_or("")));
    tokenCommand_->setCursorPosition(0);
    // Placed after the login method is shown, because it reads the method through Entry().
    EnableLogInFields();
    ShowChoice(security_, entry_.popSecurity);
    leaveDays_->SetLimits(-1, 30, entry_.leaveDays);
    filter_->setPlainText(ShownText(FilterBoxText(entry_.filter)));
    removeString_->setText(ShownText(entry_.removeString));
    mapping_->setText(ShownText(entry_.mapping));
    for (const std::string& field : entry_.routing) {
        routing_->addTopLevelItem(RoutingItem(field));
    }
    // Selecting the first row enables the routing buttons at the start; with no rows they start
    // disabled.
    if (routing_->topLevelItemCount() > 0) {
        routing_->setCurrentItem(routing_->topLevelItem(0));
    }
    EnableRoutingButtons();
    // CheckChanges tests daysWarning_ before using it, and it is set only here, from the days as
    // shown.
    daysWarning_.emplace(leaveDays_->value());
    CheckChanges();
    ShowPortWarning();
}

void CPopAccountDlg::ShowPortWarning() {
    // When no security item is shown, for a stored number without a label, the stored number is
    // used instead.
    const std::string warning = PlainToTlsPortWarning(
        server_->text().toStdString(), ChosenValue(security_).value_or(entry_.popSecurity));
    portWarning_->setText(QString::fromStdString(warning));
    // The whole row goes, so that no gap stays where the warning was.
    auto* form = qobject_cast<QFormLayout*>(portWarning_->parentWidget()->layout());
    // Assumes that portWarning_'s parent is laid out by a QFormLayout, as AccountFields arranges.
    form->setRowVisible(portWarning_, !warning.empty());
}

// The server and an edited number of days must be usable; a number stored
// by hand beyond the arrows and left alone stays.
void CPopAccountDlg::accept() {
    const CCollectionEntry shown = Entry();
    std::string problem;
    QWidget* field = nullptr;
    // The server comes first: when it has a problem the days are not checked, and the message and
    // the focus go to the server.
    if (shown.server != entry_.server) {
        problem = ServerProblem("Pop server", shown.server);
        field = server_;
    }
    if (problem.empty() && shown.leaveDays != entry_.leaveDays) {
        problem = NumberProblem(kLeaveDaysLimit, shown.leaveDays);
        field = leaveDays_;
    }
    // On a problem the dialog stays open with the offending field focused.
    if (!problem.empty()) {
        QMessageBox::warning(this, windowTitle(), QString::fromStdString(problem));
        field->setFocus(Qt::OtherFocusReason);
        return;
    }
    CCSDialog::accept();
}

void CPopAccountDlg::CheckChanges() {
    // OK follows AccountComplete on the whole entry as it would be stored.
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(AccountComplete(Entry()));
    // The warning box appears each time Check answers true for the current days.
    if (daysWarning_ && daysWarning_->Check(leaveDays_->value())) {
        QMessageBox::warning(this, kLeaveForeverTitle, kLeaveForeverWarning);
    }
}

void CPopAccountDlg::EnableLogInFields() {
    // Token log-in enables the token command and disables the password, otherwise the reverse; the
    // disabled field keeps its text, and Entry() still reads it.
    const bool token = LogsInWithToken(Entry());
    password_->setEnabled(!token);
    tokenCommand_->setEnabled(token);
}

void CPopAccountDlg::EnableRoutingButtons() {
    // The four buttons all need a selected row; Add needs none.
    const bool selected = routing_->currentItem() != nullptr;
    for (QWidget* control :
         std::initializer_list<QWidget*>{editField_, deleteField_, fieldUp_, fieldDown_}) {
        control->setEnabled(selected);
    }
}

void CPopAccountDlg::AddRoutingField() {
    // A new field starts from empty text, goes to the end of the list and becomes the selected
    // row.
    CRoutingInfoDlg dialog("", this);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    QTreeWidgetItem* item = RoutingItem(dialog.Field());
    routing_->addTopLevelItem(item);
    routing_->setCurrentItem(item);
}

void CPopAccountDlg::EditRoutingField() {
    QTreeWidgetItem* item = routing_->currentItem();
    if (item == nullptr) {
        return;
    }
    // Only the field text is edited; the row's check state is kept as it was.
    CRoutingInfoDlg dialog(RoutingRowFor(StoredField(item)).field, this);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    item->setText(0, ShownText(dialog.Field()));
    // The shown text and the item data both take the new text, so it becomes the original that
    // StoredField compares against.
    item->setData(0, Qt::UserRole, QByteArray::fromStdString(dialog.Field()));
}

void CPopAccountDlg::DeleteRoutingField() {
    const int row = routing_->indexOfTopLevelItem(routing_->currentItem());
    if (row < 0) {
        return;
    }
    // takeTopLevelItem hands the item back to the caller, so it is deleted here.
    delete routing_->takeTopLevelItem(row);
    const int remaining = routing_->topLevelItemCount();
    if (remaining > 0) {
        // The selection stays at the same row or moves to the new last one: deleting row 3 of four
        // selects row 2, and deleting row 1 selects the row that moved up into place 1.
        routing_->setCurrentItem(routing_->topLevelItem(std::min(row, remaining - 1)));
    }
    // With no rows left, nothing is selected and the buttons are disabled.
    EnableRoutingButtons();
}

void CPopAccountDlg::MoveRoutingField(int step) {
    const int row = routing_->indexOfTopLevelItem(routing_->currentItem());
    const int target = row + step;
    // A move off either end does nothing: Up on row 0 gives a target of -1.
    if (row < 0 || target < 0 || target >= routing_->topLevelItemCount()) {
        return;
    }
    // Taking and inserting moves the item itself with its check state and data, and the moved item
    // stays selected.
    QTreeWidgetItem* item = routing_->takeTopLevelItem(row);
    routing_->insertTopLevelItem(target, item);
    routing_->setCurrentItem(item);
}

CCollectionEntry CPopAccountDlg::Entry() const {
    // Starts from a copy of entry_, so members that have no control here pass through unchanged.
    CCollectionEntry entry = entry_;
    entry.account = StoredText(account_->text(), entry_.account);
    entry.password = StoredText(password_->text(), entry_.password);
    entry.server = StoredText(server_->text(), entry_.server);
    entry.enabled = enabled_->isChecked() ? 1 : 0;
    // No choice is shown for a number this applet does not know: it stays.
    entry.loginMethod = ChosenValue(loginMethod_).value_or(entry_.loginMethod);
    entry.popSecurity = ChosenValue(security_).value_or(entry_.popSecurity);
    // An account that never had a token command gets none from an empty field.
    const std::string tokenCommand =
        StoredText(tokenCommand_->text(), entry_.tokenCommand.value_or(""));
    // For example, an entry without a token command stays without one while the field is empty; an
    // entry that had one, even an empty one, keeps a command with the field's text.
    if (entry_.tokenCommand || !tokenCommand.empty()) {
        entry.tokenCommand = tokenCommand;
    }
    entry.leaveDays = leaveDays_->value();
    const QString filterText = filter_->toPlainText();
    // If the box still shows exactly what was shown at the start, the stored patterns are kept as
    // they were; otherwise the box text is parsed afresh.
    entry.filter = filterText == ShownText(FilterBoxText(entry_.filter))
                       ? entry_.filter
                       : FilterPatternsFromBox(filterText.toStdString());
    entry.removeString = StoredText(removeString_->text(), entry_.removeString);
    entry.mapping = StoredText(mapping_->text(), entry_.mapping);
    // The routing list is rebuilt in top-to-bottom order, which is the order in which the fields
    // are tried.
    entry.routing.clear();
    for (int row = 0; row < routing_->topLevelItemCount(); ++row) {
        entry.routing.push_back(StoredField(routing_->topLevelItem(row)));
    }
    return entry;
}
