#pragma once

#include <QMainWindow>
#include <string>
#include <vector>

#include "logviewer/model/command_line.h"
#include "logviewer/model/log_sources.h"
#include "logviewer/model/viewer_settings.h"

class CDialogBar;
class CExporter;
class CLogView;
class CMarks;
class CNavigation;
class QAction;
class QMenu;
class QToolBar;

// The viewer's frame: menus, accelerators, context menu, the dialog bar
// above the view, window titles, and the per-user settings (read when the
// frame is made, written when it goes).
class CMainFrame : public QMainWindow {
    Q_OBJECT

  public:
    CMainFrame(const CommandLine& commandLine, const ViewerSettings& settings,
               const InstalledProducts& installed, QWidget* parent = nullptr);
    ~CMainFrame() override;

    CLogView* View() { return view_; }
    CDialogBar* Bar() { return bar_; }
    CNavigation* Navigation() { return navigation_; }
    CMarks* Marks() { return marks_; }
    CExporter* Exporter() { return exporter_; }
    QMenu* RecentLogs() { return recent_; }
    // The commands offered, in menu order (for the tests and the context menu).
    QAction* Action(const QString& label) const;

    // The first source, once the window is up.
    void Start();

    // The settings as the frame would write them now.
    ViewerSettings CurrentSettings() const;

    void ShowMenu(bool shown);
    void ShowToolbar(bool shown);
    void SetOnTop(bool onTop);

  public slots:
    void FindNext();
    void FindPrev();
    void FindSelected();
    void FindWithDialog();
    void FilterWithDialog();
    void FilterSelected();
    void ShowContextMenu(const QPoint& globalPosition);
    // The connect dialog; on OK the address is recorded and remote mode starts.
    void ConnectToRemote();
    // The Open Over SSH dialog; on OK that machine's day logs are shown.
    void OpenOverSsh();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void BuildMenus();
    QAction* AddAction(QMenu* menu, const QString& label, const QKeySequence& key,
                       void (CMainFrame::*slot)());
    void ShowSource(SourceKind kind);
    void SelectLocalDirectory();
    void RefreshDays();
    void RefreshCommands();
    // Below the Filter box, while a filter is in force.
    void ShowLinesShown();
    void UpdateTitle();
    void RecordFind(const std::string& text);
    void ApplyFilterText(const std::string& text);
    void RefreshBoxes();
    bool LocalDirectoryOffered() const { return settings_.localDirectory; }
    bool GannetOffered() const;

    CommandLine commandLine_;
    ViewerSettings settings_;
    InstalledProducts installed_;
    CLogView* view_;
    CDialogBar* bar_;
    QToolBar* toolbar_;
    QMenu* recent_;
    CNavigation* navigation_;
    CMarks* marks_;
    CExporter* exporter_;
    std::vector<QAction*> actions_;
    std::string findText_;
    std::string filterText_;
    Qt::WindowFlags framedFlags_;
};
