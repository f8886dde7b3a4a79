#pragma once

#include <QObject>
#include <QString>
#include <cstddef>

#include "logviewer/model/line_export.h"
#include "logviewer/ui/export_dialog.h"

class CLogView;
class QMainWindow;

// File > Export... (Ctrl+E): the lines shown, the marked lines or the
// selection, as they stand in the file, saved to a file (written whole or
// not at all) or copied to the clipboard (up to kClipboardLimit).
class CExporter : public QObject {
    Q_OBJECT

  public:
    static constexpr std::size_t kClipboardLimit = 16 << 20;

    CExporter(QMainWindow* frame, CLogView* view);

    void Export();
    // Without the dialog: what Export does once the choice is made.
    bool SaveTo(CExportDialog::Lines lines, const QString& path);
    bool CopyToClipboard(CExportDialog::Lines lines);

  private:
    // Writes the lines chosen to the sink, telling the progress of a long
    // export; false when the sink refused or the user cancelled.
    bool Write(CExportDialog::Lines lines, const ExportSink& sink);
    std::size_t LineCount(CExportDialog::Lines lines) const;
    QString SuggestedName() const;

    QMainWindow* frame_;
    CLogView* view_;
};
