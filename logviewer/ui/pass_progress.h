#pragma once

#include <QElapsedTimer>
#include <QProgressDialog>

// The progress of a long pass over the shown day (a filter, a search) on the
// window thread: a window-modal dialog that comes up once the pass has taken
// half a second and from then on keeps the window painted. Esc (or the
// Cancel button) cancels a pass that may be cancelled.
class CPassProgress {
  public:
    CPassProgress(const QString& text, bool cancellable, QWidget* parent);

    // How far the pass has got (0 to 1); false once the user cancelled.
    bool Update(double done);

    // How long a pass runs before its progress shows; tests show it at once.
    static int showAfterMilliseconds;

  private:
    class Dialog : public QProgressDialog {
      public:
        using QProgressDialog::QProgressDialog;
        bool cancellable = false;

      protected:
        // Esc ends the dialog through reject(): a pass that cannot be
        // cancelled keeps it up.
        void reject() override {
            if (cancellable) {
                cancel();
            }
        }
    };

    Dialog dialog_;
    QElapsedTimer started_;
};
