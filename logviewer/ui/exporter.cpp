/*
 * Implements File > Export. Export asks through CExportDialog which lines to take and where to put
 * them, then calls SaveTo or CopyToClipboard. Both run the shared Write, which streams the chosen
 * bytes into a sink while a CPassProgress shows progress and offers a cancel. SaveTo writes
 * through QSaveFile, so a failed write leaves any existing file as it was. CopyToClipboard gathers
 * into a string capped at kClipboardLimit. LineCount supplies the number reported in the status
 * bar afterwards.
 */
#include "logviewer/ui/exporter.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSaveFile>
#include <QStatusBar>

#include "logviewer/model/shown_line.h"
#include "logviewer/ui/log_view.h"
#include "logviewer/ui/pass_progress.h"

namespace {

constexpr const char* kViewerCaption = "Harbor Log Viewer";
constexpr int kNoteMilliseconds = 8000;

// Each line as the view shows it: UTF-8 when it is, else Latin-1.
QString ClipboardText(std::string_view bytes) {
    QString text;
    while (!bytes.empty()) {
        // Each piece runs up to and including its newline, so every line is judged for UTF-8 on
        // its own and a file that mixes encodings is converted line by line.
        const std::size_t end = std::min(bytes.size(), bytes.find('\n') + 1);
        const std::string_view line = bytes.substr(0, end);
        text += IsValidUtf8(line)
                    ? QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()))
                    : QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size()));
        bytes.remove_prefix(end);
    }
    return text;
}

QString Lines(std::size_t count) {
    // The count uses the locale's grouping and the noun agrees with it: "1 line", "2 lines".
    return QString("%L1 %2").arg(count).arg(count == 1 ? "line" : "lines");
}

}  // namespace

CExporter::CExporter(QMainWindow* frame, CLogView* view)
    : QObject(frame), frame_(frame), view_(view) {
    auto* command = new QAction("&Export...\tCtrl+E", frame);
    command->setShortcut(QKeySequence("Ctrl+E"));
    command->setShortcutContext(Qt::WindowShortcut);
    connect(command, &QAction::triggered, this, &CExporter::Export);
    frame->addAction(command);  // the key works with the menu bar hidden too
    // In the File menu, above Exit.
    QMenu* file = frame->menuBar()->actions().first()->menu();
    QAction* exit = file->actions().last();
    file->insertAction(exit, command);
    file->insertSeparator(exit);
}

std::size_t CExporter::LineCount(CExportDialog::Lines lines) const {
    switch (lines) {
        case CExportDialog::Lines::kMarked:
            return view_->Document().Marks().size();
        case CExportDialog::Lines::kSelection:
            return view_->HasSelection()
                       ? view_->Selection().second.line - view_->Selection().first.line + 1
                       : 0;
        case CExportDialog::Lines::kShown:
            break;
    }
    return view_->Document().Displayed().LineCount();
}

bool CExporter::Write(CExportDialog::Lines lines, const ExportSink& sink) {
    const LogDocument& document = view_->Document();
    const LogFile& file = document.Displayed();
    // Ranges are read from the displayed file, while marks, which store start offsets, are read
    // through the document's DayBytes.
    const ExportReader shown = [&file](std::uint64_t from, std::uint64_t to) {
        return file.Bytes(from, to);
    };
    const ExportReader day = [&document](std::uint64_t from, std::uint64_t to) {
        return document.DayBytes(from, to);
    };
    CPassProgress progress("Exporting...", true, frame_);
    double done = 0;
    double total = 1;
    const ExportSink told = [&](std::string_view piece) {
        done += static_cast<double>(piece.size());
        // Progress is the share of bytes passed so far, capped at 1. A false from the sink or from
        // Update stops the export.
        return sink(piece) && progress.Update(std::min(1.0, done / total));
    };
    if (lines == CExportDialog::Lines::kMarked) {
        total = static_cast<double>(document.Marks().size());
        for (std::uint64_t start : document.Marks()) {
            // Marks go straight to the sink, and progress counts marks instead of bytes: with 4
            // marks, each one advances it by 0.25.
            if (!ExportLine(day, start, sink) || !progress.Update(++done / total)) {
                return false;
            }
        }
        return true;
    }
    if (file.LineCount() == 0) {
        return true;
    }
    std::uint64_t from = file.LineStart(0);
    const std::size_t last = file.LineCount() - 1;
    // Without a selection, the range runs from the first line's start to the end of the last line,
    // its span included.
    std::uint64_t to = file.LineStart(last) + file.LineSpan(last);
    if (lines == CExportDialog::Lines::kSelection) {
        const auto [start, end] = view_->Selection();
        // ShownLine turns the columns into byte offsets within their lines, so the ends of the
        // selection fall on the bytes under the characters chosen.
        from = file.LineStart(start.line) + ShownLine(file, start.line).ByteOf(start.column);
        to = file.LineStart(end.line) + ShownLine(file, end.line).ByteOf(end.column);
    }
    // A floor of 1 keeps an empty range from dividing by zero.
    total = static_cast<double>(std::max<std::uint64_t>(1, to - from));
    return ExportRange(shown, from, to, told);
}

QString CExporter::SuggestedName() const {
    const QString day = QFileInfo(QString::fromStdString(view_->Document().DayPath())).baseName();
    // The name is the day's base name, up to its first dot, plus "-export.log" in the home folder,
    // or "log-export.log" when there is no day path.
    return QDir::home().filePath((day.isEmpty() ? QString("log") : day) + "-export.log");
}

bool CExporter::SaveTo(CExportDialog::Lines lines, const QString& path) {
    QSaveFile target(path);
    bool written = target.open(QIODevice::WriteOnly);
    if (written) {
        written = Write(lines, [&target](std::string_view piece) {
            return target.write(piece.data(), static_cast<qint64>(piece.size())) ==
                   static_cast<qint64>(piece.size());
        });
    }
    if (!written) {
        // The error text is taken before cancelWriting discards the pending write. A message is
        // shown only when the file reports an error.
        const QString why = target.errorString();
        target.cancelWriting();
        if (target.error() != QFileDevice::NoError) {
            QMessageBox::warning(frame_, kViewerCaption,
                                 QString("Could not write %1: %2").arg(path, why));
        }
        return false;
    }
    // commit replaces the target only now that every piece has been written.
    if (!target.commit()) {
        QMessageBox::warning(frame_, kViewerCaption,
                             QString("Could not write %1: %2").arg(path, target.errorString()));
        return false;
    }
    frame_->statusBar()->showMessage(QString("%1 saved to %2").arg(Lines(LineCount(lines)), path),
                                     kNoteMilliseconds);
    return true;
}

bool CExporter::CopyToClipboard(CExportDialog::Lines lines) {
    std::string text;
    bool refused = false;
    // refused separates a piece turned away by the size cap from a cancel, so only the cap brings
    // up a message.
    const ExportSink gather = GatherAtMost(text, kClipboardLimit);
    if (!Write(lines, [&](std::string_view piece) {
            refused = !gather(piece);
            return !refused;
        })) {
        if (refused) {
            QMessageBox::warning(frame_, kViewerCaption,
                                 QString("These lines come to more than %1 MB, too much for the "
                                         "clipboard. Save them to a file instead.")
                                     .arg(kClipboardLimit >> 20));
        }
        return false;
    }
    QApplication::clipboard()->setText(ClipboardText(text));
    frame_->statusBar()->showMessage(QString("%1 copied").arg(Lines(LineCount(lines))),
                                     kNoteMilliseconds);
    return true;
}

void CExporter::Export() {
    const LogDocument& document = view_->Document();
    // With nothing open there is nothing to export, so no dialog appears.
    if (!document.Displayed().IsOpen()) {
        return;
    }
    CExportDialog dialog(document.Displayed().LineCount(), document.Filtering(),
                         document.Marks().size(), view_->HasSelection(), frame_);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    if (dialog.ChosenTarget() == CExportDialog::Target::kClipboard) {
        CopyToClipboard(dialog.Chosen());
        return;
    }
    const QString path = QFileDialog::getSaveFileName(frame_, "Export Lines", SuggestedName(),
                                                      "Log files (*.log *.txt);;All files (*)");
    // An empty path means the file dialog was cancelled.
    if (!path.isEmpty()) {
        SaveTo(dialog.Chosen(), path);
    }
}
