#pragma once

#include <QObject>
#include <QString>
#include <vector>

#include "logviewer/model/event_type.h"

class CLogView;
class QAction;
class QMainWindow;
class QMenu;

// The Go menu: the next and previous error or warning line (wrapping round
// once, as Find does) and "Go to Time...". What happened is said in the
// window's status bar.
class CNavigation : public QObject {
    Q_OBJECT

  public:
    CNavigation(QMainWindow* frame, CLogView* view);

    QMenu* Menu() const { return menu_; }
    QAction* Action(const QString& label) const;

    void Jump(EventType type, bool down);
    void GoToTime();

    // A command of the Go menu, its key working with the menu bar hidden too.
    QAction* Add(const QString& label, const QKeySequence& key);
    // A note in the status bar (nothing clears it).
    void Say(const QString& text);

  private:
    QMainWindow* frame_;
    CLogView* view_;
    QMenu* menu_;
    std::vector<QAction*> actions_;
};
