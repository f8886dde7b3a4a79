#pragma once

#include <QObject>
#include <QString>

class CLogView;
class QMainWindow;

// A day file dropped on the window is opened: its folder becomes the source
// and its day is shown. A file of any other name is refused with a message.
class CDayFileDrop : public QObject {
    Q_OBJECT

  public:
    CDayFileDrop(QMainWindow* frame, CLogView* view);

    // Opens a day file as a drop does; false (after saying why) when it
    // cannot.
    bool Open(const QString& path);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QMainWindow* frame_;
    CLogView* view_;
};
