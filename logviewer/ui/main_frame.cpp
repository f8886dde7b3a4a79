/*
 * Hosts the log view as the central widget, with the dialog bar in a fixed toolbar above it, and
 * turns menu commands, bar boxes and view signals into calls on the view. Every command is a
 * QAction made by AddAction and later found again by its exact label, so the menus, the context
 * menu and RefreshCommands all share one set of actions. Find and filter texts pass through the
 * boxes' history lists before they reach the view. The view's signals come back here to refill the
 * day list, the command states, the title and the count of lines shown. Settings are copied in at
 * construction, changed by the View toggles and written back from CurrentSettings when the frame
 * is destroyed; Start must be called afterwards to open the first source.
 */
#include "logviewer/ui/main_frame.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QToolBar>

#include "common/ignore_case.h"
#include "logviewer/model/box_list.h"
#include "logviewer/ui/connect_dialog.h"
#include "logviewer/ui/day_file_drop.h"
#include "logviewer/ui/day_range_picker.h"
#include "logviewer/ui/dialog_bar.h"
#include "logviewer/ui/exporter.h"
#include "logviewer/ui/help_menu.h"
#include "logviewer/ui/highlight_rules_dialog.h"
#include "logviewer/ui/log_view.h"
#include "logviewer/ui/marks.h"
#include "logviewer/ui/navigation.h"
#include "logviewer/ui/ssh_dialog.h"
#include "logviewer/ui/viewer_dialogs.h"

namespace {

constexpr const char* kProgramTitle = "Harbor Log File Viewer";
// Only the first 16 days of the document's list get an entry in the Recent Logs menu, while the
// day box gets every day.
constexpr int kRecentLogs = 16;
// The connect dialog's types when none were ever chosen.
constexpr std::uint32_t kAllRemoteTypes = 255;

// Passes the size along, so the whole string is converted with the local 8-bit codec even if it
// holds a null character.
QString Qt8(const std::string& text) {
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

// The edit text is set apart from the items, so the current text need not be one of them; an empty
// current leaves the edit field blank.
void FillBox(QComboBox* box, const std::vector<std::string>& entries, const std::string& current) {
    box->clear();
    for (const std::string& entry : entries) {
        box->addItem(Qt8(entry));
    }
    box->setEditText(Qt8(current));
}

// Only the items, in their order, without the edit text: this is the history list that the
// settings store and RecordInBoxList edits.
std::vector<std::string> Entries(const QComboBox* box) {
    std::vector<std::string> entries;
    for (int i = 0; i < box->count(); ++i) {
        entries.push_back(box->itemText(i).toStdString());
    }
    return entries;
}

}  // namespace

CMainFrame::CMainFrame(const CommandLine& commandLine, const ViewerSettings& settings,
                       const InstalledProducts& installed, QWidget* parent)
    : QMainWindow(parent),
      commandLine_(commandLine),
      settings_(settings),
      installed_(installed),
      view_(new CLogView(this)),
      bar_(new CDialogBar(this)) {
    // The widgets are placed and filled and the menus are built before anything calls Action or
    // RefreshCommands, both of which need the actions to exist.
    setCentralWidget(view_);
    toolbar_ = addToolBar("Dialog bar");
    toolbar_->setMovable(false);
    toolbar_->setFloatable(false);
    toolbar_->addWidget(bar_);
    // The toolbar's own show/hide entry is hidden, so the bar is shown only through the View
    // command, which keeps settings_.toolbar in step.
    toolbar_->toggleViewAction()->setVisible(false);
    // The frame offers no context menu of its own; the view asks for one through ContextMenuWanted
    // instead.
    setContextMenuPolicy(Qt::NoContextMenu);
    FillBox(bar_->filterBox, settings_.filters, "");
    FillBox(bar_->findBox, settings_.finds, "");
    BuildMenus();
    navigation_ = new CNavigation(this, view_);
    marks_ = new CMarks(navigation_, view_);
    exporter_ = new CExporter(this, view_);
    new CDayFileDrop(this, view_);
    AddHelpMenu(menuBar(), this);  // the last menu
    connect(view_, &CLogView::DaysChanged, this, &CMainFrame::RefreshDays);
    connect(view_, &CLogView::LockChanged, this, &CMainFrame::RefreshCommands);
    connect(view_, &CLogView::LinesChanged, this, &CMainFrame::ShowLinesShown);
    connect(view_, &CLogView::StatusChanged, this, &CMainFrame::ShowLinesShown);
    view_->SetHighlightRules(DecodeRules(settings_.highlightRules));
    // Either box changes how the filter text is read, so the document takes the new syntax first,
    // and only then is the filter run again with the same text and type flags.
    for (QCheckBox* box : {bar_->filterExpression, bar_->filterCase}) {
        connect(box, &QCheckBox::clicked, this, [this] {
            view_->Document().SetFilterSyntax(bar_->FilterSyntax());
            view_->ApplyFilter(bar_->Flags(), filterText_);
        });
    }
    connect(view_, &CLogView::SelectionChanged, this, &CMainFrame::RefreshCommands);
    connect(view_, &CLogView::ContextMenuWanted, this, &CMainFrame::ShowContextMenu);
    connect(view_, &CLogView::WindowDragged, this,
            [this](const QPoint& delta) { move(pos() + delta); });
    // The box's indices match the document's day order, because RefreshDays fills the box in that
    // order.
    connect(bar_->dayList, QOverload<int>::of(&QComboBox::activated), view_, &CLogView::OpenDay);
    // The picker is parented to the day box; a chosen range of day indices is opened as one view.
    connect(new CDayRangePicker(bar_->dayList), &CDayRangePicker::RangeChosen, view_,
            &CLogView::OpenDays);
    connect(bar_->lock, &QCheckBox::clicked, view_, &CLogView::SetLocked);
    connect(bar_, &CDialogBar::FlagsToggled, this,
            [this] { view_->ApplyFilter(bar_->Flags(), filterText_); });
    // RecordFind refills the box with findText_ as its edit text, and FindNext then reads that
    // text back from the box.
    connect(bar_, &CDialogBar::FindEntered, this, [this] {
        RecordFind(bar_->findBox->currentText().toStdString());
        FindNext();
    });
    connect(bar_, &CDialogBar::FilterEntered, this,
            [this] { ApplyFilterText(bar_->filterBox->currentText().toStdString()); });
    connect(bar_->filterBox, QOverload<int>::of(&QComboBox::activated), this,
            [this](int index) { ApplyFilterText(bar_->filterBox->itemText(index).toStdString()); });
    // Find Next and Find Prev are offered as soon as there is a text to find.
    connect(bar_->findBox, &QComboBox::editTextChanged, this, &CMainFrame::RefreshCommands);
    // Picking an entry only records it; the search waits for Enter or a find command.
    connect(bar_->findBox, QOverload<int>::of(&QComboBox::activated), this,
            [this](int index) { RecordFind(bar_->findBox->itemText(index).toStdString()); });
    setGeometry(settings_.windowX, settings_.windowY, settings_.windowW, settings_.windowH);
    // Taken before ShowMenu can switch to frameless flags, so it holds the framed flags that
    // ShowMenu restores when the menu comes back.
    framedFlags_ = windowFlags();
    ShowToolbar(settings_.toolbar);
    // Runs before ShowMenu, because the frameless flags that ShowMenu builds take the on-top hint
    // from settings_.onTop.
    SetOnTop(settings_.onTop);
    ShowMenu(settings_.menu);
    RefreshCommands();
    UpdateTitle();
}

CMainFrame::~CMainFrame() {
    // Runs first, while the bar's boxes still exist, since CurrentSettings reads their entries.
    SaveViewerSettings(CurrentSettings());
    // Closing the window moves the focus out of the Filter box, which would
    // apply its text through a frame that is half gone.
    disconnect(bar_, nullptr, this, nullptr);
    disconnect(view_, nullptr, this, nullptr);
}

// Each command is kept in actions_ for Action to find. Qt::WindowShortcut makes its key work
// anywhere in this window. With a null slot the caller connects the action itself.
QAction* CMainFrame::AddAction(QMenu* menu, const QString& label, const QKeySequence& key,
                               void (CMainFrame::*slot)()) {
    auto* action = new QAction(label, this);
    if (!key.isEmpty()) {
        action->setShortcut(key);
        action->setShortcutContext(Qt::WindowShortcut);
    }
    if (slot != nullptr) {
        connect(action, &QAction::triggered, this, slot);
    }
    menu->addAction(action);
    addAction(action);  // the keys work with the menu bar hidden too
    actions_.push_back(action);
    return action;
}

// A linear search on the exact label, tab and key text included; the first match wins, and a label
// never given to AddAction yields null.
QAction* CMainFrame::Action(const QString& label) const {
    for (QAction* action : actions_) {
        if (action->text() == label) {
            return action;
        }
    }
    return nullptr;
}

bool CMainFrame::GannetOffered() const {
    // The second source is offered only when its product is installed and some other way in also
    // exists: the first product installed, a local directory offered, or remote offered.
    return installed_.gannet &&
           (installed_.harbor || LocalDirectoryOffered() || installed_.remoteOffered);
}

void CMainFrame::BuildMenus() {
    QMenu* file = menuBar()->addMenu("&File");
    recent_ = file->addMenu("Recent Lo&gs");
    file->addSeparator();
    QAction* harbor = AddAction(file, "&Harbor Logs\tCtrl+M", QKeySequence("Ctrl+M"), nullptr);
    connect(harbor, &QAction::triggered, this, [this] { ShowSource(SourceKind::kHarbor); });
    QAction* gannet = AddAction(file, "&Gannet Logs\tCtrl+W", QKeySequence("Ctrl+W"), nullptr);
    connect(gannet, &QAction::triggered, this, [this] { ShowSource(SourceKind::kGannet); });
    QAction* thresher = AddAction(file, "Thresher &Pro Logs\tCtrl+P", QKeySequence(), nullptr);
    connect(thresher, &QAction::triggered, this, [this] { ShowSource(SourceKind::kThresherPro); });
    AddAction(file, "Select Local &Directory...\tCtrl+D", QKeySequence(),
              &CMainFrame::SelectLocalDirectory);
    AddAction(file, "&Remote Harbor System...\tCtrl+R", QKeySequence("Ctrl+R"),
              &CMainFrame::ConnectToRemote);
    AddAction(file, "Open Over &SSH...", QKeySequence(), &CMainFrame::OpenOverSsh);
    file->addSeparator();
    AddAction(file, "E&xit\tAlt+F4", QKeySequence("Alt+F4"), nullptr);
    // Connected here because AddAction got no slot; close() fires closeEvent, which stops the
    // remote session.
    connect(Action("E&xit\tAlt+F4"), &QAction::triggered, this, &QWidget::close);
    // Visibility comes from what is installed and offered, so a source that is not offered never
    // shows in either menu.
    harbor->setVisible(installed_.harbor);
    gannet->setVisible(GannetOffered());
    thresher->setVisible(installed_.thresherPro);
    Action("Select Local &Directory...\tCtrl+D")->setVisible(LocalDirectoryOffered());
    Action("&Remote Harbor System...\tCtrl+R")->setVisible(installed_.remoteOffered);
    // The source commands are checkable so that RefreshCommands can tick the one that is shown.
    for (QAction* source : {harbor, gannet, thresher}) {
        source->setCheckable(true);
    }
    // The keys of the sources not offered do nothing either.
    for (QAction* source : {harbor, gannet, thresher, Action("&Remote Harbor System...\tCtrl+R")}) {
        source->setEnabled(source->isVisible());
    }

    QMenu* edit = menuBar()->addMenu("&Edit");
    QAction* copy = AddAction(edit, "&Copy\tCtrl+C", QKeySequence("Ctrl+C"), nullptr);
    // This replaces the single key given to AddAction with two keys.
    copy->setShortcuts({QKeySequence("Ctrl+C"), QKeySequence("Ctrl+Ins")});
    connect(copy, &QAction::triggered, view_, &CLogView::Copy);
    edit->addSeparator();
    AddAction(edit, "&Find...\tCtrl+F", QKeySequence("Ctrl+F"), &CMainFrame::FindWithDialog);
    AddAction(edit, "Find &Next\tF3", QKeySequence("F3"), &CMainFrame::FindNext);
    AddAction(edit, "Find &Prev\tShift+F3", QKeySequence("Shift+F3"), &CMainFrame::FindPrev);
    AddAction(edit, "Find &Selected\tCtrl+F3", QKeySequence("Ctrl+F3"), &CMainFrame::FindSelected);
    edit->addSeparator();
    AddAction(edit, "Fi&lter...\tCtrl+S", QKeySequence("Ctrl+S"), &CMainFrame::FilterWithDialog);
    AddAction(edit, "Fil&ter Selected\tAlt+S", QKeySequence("Alt+S"), &CMainFrame::FilterSelected);

    QMenu* view = menuBar()->addMenu("View");
    QAction* toolbar = AddAction(view, "&Toobar\tCtrl+T", QKeySequence("Ctrl+T"), nullptr);
    toolbar->setCheckable(true);
    connect(toolbar, &QAction::triggered, this, &CMainFrame::ShowToolbar);
    QAction* menu = AddAction(view, "Me&nu\tCtrl+N", QKeySequence("Ctrl+N"), nullptr);
    menu->setCheckable(true);
    connect(menu, &QAction::triggered, this, &CMainFrame::ShowMenu);
    QAction* onTop = AddAction(view, "&Always On Top\tCtrl+A", QKeySequence("Ctrl+A"), nullptr);
    onTop->setCheckable(true);
    connect(onTop, &QAction::triggered, this, &CMainFrame::SetOnTop);
    QAction* lock = AddAction(view, "&Lock\tCtrl+L", QKeySequence("Ctrl+L"), nullptr);
    lock->setCheckable(true);
    connect(lock, &QAction::triggered, view_, &CLogView::SetLocked);
    AddHighlightRulesCommand(view, this, view_, settings_.highlightRules);
}

void CMainFrame::Start() {
    // An ssh location on the command line wins over a remote host, and either one leaves the local
    // source unopened; the remote types come from the command line only when flags were given,
    // otherwise from the settings.
    if (commandLine_.ssh) {
        view_->StartSsh(*commandLine_.ssh);
        return;
    }
    if (commandLine_.remote) {
        view_->StartRemote(
            RemoteTarget{commandLine_.host, commandLine_.port, commandLine_.password,
                         commandLine_.flagsGiven ? commandLine_.flags : settings_.remoteFlags});
        return;
    }
    LogSource source = InitialSource(installed_, commandLine_.product == ProductSwitch::kGannet,
                                     commandLine_.remote);
    view_->ShowSource(source);
}

void CMainFrame::ShowSource(SourceKind kind) {
    // A source whose directory cannot be resolved changes nothing, neither the view nor the
    // checked command.
    std::optional<std::string> directory = ResolveDirectory(kind);
    if (!directory) {
        return;  // the key or value is missing: the shown source stays
    }
    view_->ShowSource(LogSource{kind, *directory});
}

void CMainFrame::SelectLocalDirectory() {
    // Cancel returns an empty string, which leaves the shown source as it is.
    QString folder =
        QFileDialog::getExistingDirectory(this, "Select Log File Directory", QDir::currentPath());
    if (!folder.isEmpty()) {
        view_->ShowSource(
            LogSource{SourceKind::kLocal, WithoutTrailingSeparator(folder.toStdString())});
    }
}

void CMainFrame::ConnectToRemote() {
    // Starts with the stored types, or kAllRemoteTypes when none were ever stored. On OK the
    // address moves to the top of the connection history, and the types and port are saved before
    // the connection is started.
    CConnectDialog dialog(settings_.connections, static_cast<int>(settings_.connectPort),
                          settings_.remoteFlagsStored ? settings_.remoteFlags : kAllRemoteTypes,
                          this);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    const RemoteTarget target = dialog.Target();
    RecordAtTop(settings_.connections, target.address);
    settings_.remoteFlags = target.mask;
    settings_.remoteFlagsStored = true;
    settings_.connectPort = static_cast<std::uint32_t>(target.port);
    SaveRemoteSettings(settings_);
    view_->StartRemote(target);
}

void CMainFrame::OpenOverSsh() {
    // The dialog starts from the location of the last StartSsh; Cancel gives no value and nothing
    // starts.
    if (const std::optional<SshLocation> location = AskSshLocation(view_->Ssh(), this)) {
        view_->StartSsh(*location);
    }
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // Stops the remote connection thread and waits for it before the window itself closes.
    view_->StopRemote();
    QMainWindow::closeEvent(event);
}

void CMainFrame::RefreshDays() {
    const LogDocument& document = view_->Document();
    // The blocker keeps the box's own signals quiet while it is cleared and refilled.
    QSignalBlocker blocker(bar_->dayList);
    bar_->dayList->clear();
    // Later, not now: the entry chosen may be the one whose signal runs this.
    for (QAction* entry : recent_->actions()) {
        recent_->removeAction(entry);
        entry->deleteLater();
    }
    // With 20 days, the box gets all 20, and the menu gets entries for indices 0 to 15, the one at
    // SelectedDay ticked.
    for (std::size_t i = 0; i < document.Days().size(); ++i) {
        const QString label = Qt8(document.Days()[i].label);
        bar_->dayList->addItem(label);
        if (i < kRecentLogs) {
            QAction* entry = recent_->addAction(label);
            entry->setCheckable(true);
            entry->setChecked(static_cast<int>(i) == document.SelectedDay());
            const int index = static_cast<int>(i);
            // Each entry captures its own index and sets the box first, so the box agrees with the
            // day the view opens.
            connect(entry, &QAction::triggered, this, [this, index] {
                bar_->dayList->setCurrentIndex(index);
                view_->OpenDay(index);
            });
        }
    }
    bar_->dayList->setCurrentIndex(document.SelectedDay());
    recent_->setEnabled(!document.Days().empty());
    // Without a single day to show, the way to another folder is offered
    // even where the settings do not offer it.
    Action("Select Local &Directory...\tCtrl+D")
        ->setVisible(LocalDirectoryOffered() || view_->FolderWanted());
    // TypesOffered has a value only in remote-list mode, where it limits the type boxes to the
    // types that the transfers hold.
    bar_->ShowFlags(document.Flags());
    bar_->OfferTypes(view_->TypesOffered());
    UpdateTitle();
    RefreshCommands();
}

void CMainFrame::ShowLinesShown() {
    const LogDocument& document = view_->Document();
    const std::size_t lines = document.Displayed().LineCount();
    // The view's status text wins. Otherwise a count appears only while a filter is on and a file
    // is open, with locale digit grouping, for example "1 line shown" or "1,234 lines shown".
    // Otherwise the label is empty.
    bar_->shownLines->setText(
        !view_->Status().isEmpty() ? view_->Status()
        : document.Filtering() && document.Displayed().IsOpen()
            ? QString("%L1 %2 shown").arg(lines).arg(lines == 1 ? "line" : "lines")
            : QString());
}

void CMainFrame::RefreshCommands() {
    const SourceKind kind = view_->Document().Source().kind;
    Action("&Harbor Logs\tCtrl+M")->setChecked(kind == SourceKind::kHarbor);
    Action("&Gannet Logs\tCtrl+W")->setChecked(kind == SourceKind::kGannet);
    Action("Thresher &Pro Logs\tCtrl+P")->setChecked(kind == SourceKind::kThresherPro);
    Action("&Copy\tCtrl+C")->setEnabled(view_->HasSelection());
    // Find Next and Find Prev depend only on the box's current text, not on whether that text was
    // recorded.
    const bool findable = !bar_->findBox->currentText().isEmpty();
    Action("Find &Next\tF3")->setEnabled(findable);
    Action("Find &Prev\tShift+F3")->setEnabled(findable);
    Action("Find &Selected\tCtrl+F3")->setEnabled(view_->SelectionWithinOneLine());
    // A selection over several lines disables it, matching the check that FilterSelected makes
    // itself.
    Action("Fil&ter Selected\tAlt+S")
        ->setEnabled(!view_->HasSelection() || view_->SelectionWithinOneLine());
    Action("&Toobar\tCtrl+T")->setChecked(settings_.toolbar);
    Action("Me&nu\tCtrl+N")->setChecked(settings_.menu);
    Action("&Always On Top\tCtrl+A")->setChecked(settings_.onTop);
    QAction* lock = Action("&Lock\tCtrl+L");
    // The menu command and the bar's checkbox both mirror the view, so whichever the user clicks,
    // the other follows here.
    lock->setEnabled(view_->LockEnabled());
    lock->setChecked(view_->Locked());
    bar_->lock->setEnabled(view_->LockEnabled());
    bar_->lock->setChecked(view_->Locked());
}

void CMainFrame::UpdateTitle() {
    const LogDocument& document = view_->Document();
    const std::string title =
        SourceTitle(document.Source(), document.Label(), view_->Remote().address);
    setWindowTitle(Qt8(title) + " - " + kProgramTitle);
}

void CMainFrame::RecordFind(const std::string& text) {
    // The history is edited, the box is refilled with findText_ as its edit text, and the commands
    // are refreshed, since a find text may now exist.
    std::vector<std::string> entries = Entries(bar_->findBox);
    RecordInBoxList(entries, findText_, text);
    FillBox(bar_->findBox, entries, findText_);
    RefreshCommands();
}

void CMainFrame::ApplyFilterText(const std::string& text) {
    std::vector<std::string> entries = Entries(bar_->filterBox);
    // The filter runs again only when RecordInBoxList returns true; otherwise the box and the view
    // stay as they were.
    if (!RecordInBoxList(entries, filterText_, text)) {
        return;
    }
    FillBox(bar_->filterBox, entries, filterText_);
    view_->ApplyFilter(bar_->Flags(), filterText_);
}

void CMainFrame::FindNext() {
    view_->Find(bar_->findBox->currentText().toStdString(), true);
}

void CMainFrame::FindPrev() {
    view_->Find(bar_->findBox->currentText().toStdString(), false);
}

void CMainFrame::FindSelected() {
    // The selected text becomes the recorded find text and is searched downward from the caret.
    if (!view_->SelectionWithinOneLine()) {
        return;
    }
    RecordFind(view_->SelectedText());
    FindNext();
}

void CMainFrame::FindWithDialog() {
    CFindDialog dialog(Entries(bar_->findBox), bar_->findBox->currentText().toStdString(), this,
                       view_->FindSyntax());
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    // The syntax is set before Find runs, since Find reads the text as FindSyntax() says.
    view_->SetFindSyntax(dialog.Syntax());
    RecordFind(dialog.Text());
    view_->Find(dialog.Text(), dialog.Down());
}

void CMainFrame::FilterWithDialog() {
    CFilterDialog dialog(bar_->Flags(), Entries(bar_->filterBox), this, bar_->FilterSyntax());
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    bar_->ShowFilterSyntax(dialog.Syntax());
    view_->Document().SetFilterSyntax(dialog.Syntax());
    bar_->ShowFlags(dialog.Flags());
    // A text equal to the current one apart from case reruns the filter with the new flags and
    // syntax but keeps the old text; for example, "Error" entered over "error" filters again with
    // "error", and the history is left untouched.
    if (!EqualIgnoringCase(dialog.Text(), filterText_)) {
        ApplyFilterText(dialog.Text());
    } else {
        view_->ApplyFilter(bar_->Flags(), filterText_);
    }
}

void CMainFrame::FilterSelected() {
    // With no selection at all, the selected text is passed as it comes; only a selection across
    // lines is refused.
    if (view_->HasSelection() && !view_->SelectionWithinOneLine()) {
        return;
    }
    ApplyFilterText(view_->SelectedText());
}

void CMainFrame::ShowContextMenu(const QPoint& globalPosition) {
    // Reuses the frame's own actions, so each entry's enabled and checked state is the one
    // RefreshCommands last set; only the source commands that are visible are added.
    QMenu menu(this);
    for (const char* label :
         {"&Harbor Logs\tCtrl+M", "&Gannet Logs\tCtrl+W", "Select Local &Directory...\tCtrl+D",
          "&Remote Harbor System...\tCtrl+R"}) {
        QAction* action = Action(label);
        if (action->isVisible()) {
            menu.addAction(action);
        }
    }
    menu.addSeparator();
    // The same Recent Logs submenu as in the File menu, so its entries stay those that RefreshDays
    // built.
    menu.addMenu(recent_);
    menu.addSeparator();
    menu.addAction(Action("&Copy\tCtrl+C"));
    menu.addSeparator();
    for (const char* label : {"&Find...\tCtrl+F", "Find &Next\tF3", "Find &Prev\tShift+F3",
                              "Find &Selected\tCtrl+F3"}) {
        menu.addAction(Action(label));
    }
    menu.addSeparator();
    menu.addAction(Action("Fi&lter...\tCtrl+S"));
    menu.addAction(Action("Fil&ter Selected\tAlt+S"));
    menu.addSeparator();
    for (const char* label :
         {"&Toobar\tCtrl+T", "Me&nu\tCtrl+N", "&Always On Top\tCtrl+A", "&Lock\tCtrl+L"}) {
        menu.addAction(Action(label));
    }
    menu.addSeparator();
    menu.addAction(Action("E&xit\tAlt+F4"));
    menu.exec(globalPosition);
}

void CMainFrame::ShowMenu(bool shown) {
    // Without the menu the window goes frameless, keeping only the on-top hint; the geometry is
    // saved and restored because the change of flags can move the window.
    settings_.menu = shown;
    menuBar()->setVisible(shown);
    const QRect frame = geometry();
    const bool visible = isVisible();  // a change of flags hides the window
    setWindowFlags(shown ? framedFlags_
                         : (Qt::Window | Qt::FramelessWindowHint |
                            (settings_.onTop ? Qt::WindowStaysOnTopHint : Qt::WindowFlags())));
    setGeometry(frame);
    if (visible) {
        show();
    }
    RefreshCommands();
}

void CMainFrame::ShowToolbar(bool shown) {
    settings_.toolbar = shown;
    toolbar_->setVisible(shown);
    RefreshCommands();
}

void CMainFrame::SetOnTop(bool onTop) {
    settings_.onTop = onTop;
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    // framedFlags_ is updated too, so a later return from frameless mode keeps the same on-top
    // choice.
    framedFlags_.setFlag(Qt::WindowStaysOnTopHint, onTop);
    if (visible) {
        show();
    }
    RefreshCommands();
}

ViewerSettings CMainFrame::CurrentSettings() const {
    ViewerSettings settings = settings_;
    settings.filters = Entries(bar_->filterBox);
    settings.finds = Entries(bar_->findBox);
    // A maximized window stores its restored rectangle, with zoomed recording the maximized state;
    // geometry() is used only when there is no valid normal geometry.
    const QRect normal = normalGeometry().isValid() ? normalGeometry() : geometry();
    settings.windowX = normal.x();
    settings.windowY = normal.y();
    settings.windowW = normal.width();
    settings.windowH = normal.height();
    settings.zoomed = isMaximized();
    return settings;
}
