/*
 * Opens a day log file dropped on the main window. An event filter on the window accepts drags
 * that carry a single local file and hands a drop to Open. Open checks the name through
 * DroppedDayFile, switches the view to the file's folder and opens the matching day.
 */
#include "logviewer/ui/day_file_drop.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMainWindow>
#include <QMessageBox>
#include <QMimeData>
#include <QUrl>

#include "logviewer/model/dropped_day_file.h"
#include "logviewer/ui/log_view.h"

namespace {

constexpr const char* kViewerCaption = "Harbor Log Viewer";

// The one local file a drag carries; empty for anything else.
QString DraggedFile(const QMimeData* data) {
    // A drag of several files, or of a link that is not a local file, yields an empty path and is
    // not accepted.
    if (data == nullptr || data->urls().size() != 1 || !data->urls().front().isLocalFile()) {
        return QString();
    }
    return data->urls().front().toLocalFile();
}

}  // namespace

CDayFileDrop::CDayFileDrop(QMainWindow* frame, CLogView* view)
    : QObject(frame), frame_(frame), view_(view) {
    frame->setAcceptDrops(true);
    frame->installEventFilter(this);
}

bool CDayFileDrop::eventFilter(QObject* watched, QEvent* event) {
    // Enter and move are handled alike, so the acceptance is given again at each move over the
    // window.
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
        auto* drag = static_cast<QDropEvent*>(event);
        if (!DraggedFile(drag->mimeData()).isEmpty()) {
            drag->acceptProposedAction();
            return true;
        }
    } else if (event->type() == QEvent::Drop) {
        auto* drop = static_cast<QDropEvent*>(event);
        const QString path = DraggedFile(drop->mimeData());
        if (!path.isEmpty()) {
            drop->acceptProposedAction();
            Open(path);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

bool CDayFileDrop::Open(const QString& path) {
    const QFileInfo file(path);
    const std::optional<DroppedDay> day =
        DroppedDayFile(file.absoluteFilePath().toLocal8Bit().toStdString());
    if (!day) {
        QMessageBox::warning(frame_, kViewerCaption,
                             QString("%1 is not a day log file: their names are like "
                                     "GN261213.log or HB261213.log.")
                                 .arg(file.fileName()));
        return false;
    }
    // The source is switched first so that Days() below lists the dropped file's folder; it stays
    // switched even when the day is then not found.
    view_->ShowSource(day->source);
    const std::vector<DayEntry>& days = view_->Document().Days();
    // The day is looked up by file name, and its index in Days() is what OpenDay takes.
    for (std::size_t i = 0; i < days.size(); ++i) {
        if (days[i].fileName == day->fileName) {
            view_->OpenDay(static_cast<int>(i));
            return true;
        }
    }
    QMessageBox::warning(frame_, kViewerCaption, QString("%1 could not be read.").arg(path));
    return false;
}
