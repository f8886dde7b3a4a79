#pragma once

#include <QDialog>
#include <cstddef>

class QRadioButton;

// "Export": which lines (those shown, the marked ones, or the selection),
// saved to a file or copied to the clipboard. A choice with nothing in it
// cannot be made.
class CExportDialog : public QDialog {
    Q_OBJECT

  public:
    enum class Lines { kShown, kMarked, kSelection };
    enum class Target { kFile, kClipboard };

    CExportDialog(std::size_t shown, bool filtering, std::size_t marked, bool selection,
                  QWidget* parent = nullptr);
    Lines Chosen() const;
    Target ChosenTarget() const { return target_; }

  private:
    QRadioButton* shown_;
    QRadioButton* marked_;
    QRadioButton* selection_;
    Target target_ = Target::kFile;
};
