/*
 * Shows a polled progress dialog for one day transfer. A timer reads the shared connection's
 * counters and switches the bar from busy to a byte range once the transfer has started. It closes
 * the dialog with accept when the transfer is done, or with reject when the connection has ended.
 * With a cancellable connection, Cancel and Esc ask the connection to stop rather than closing the
 * dialog.
 */
#include "logviewer/ui/transfer_dialog.h"

#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

namespace {

constexpr int kPollMilliseconds = 250;
// A transfer that can be cancelled (ssh) is looked at more often: its end
// is the moment the day is shown.
constexpr int kQuickPollMilliseconds = 40;

}  // namespace

CTransferDialog::CTransferDialog(std::shared_ptr<DayConnection> connection, QWidget* parent)
    : QDialog(parent), connection_(std::move(connection)), bar_(new QProgressBar(this)) {
    setWindowTitle("Transferring log");
    setWindowModality(Qt::WindowModal);
    // A range of 0 to 0 shows a busy bar until Poll knows the expected size.
    bar_->setRange(0, 0);
    bar_->setMinimumWidth(300);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(bar_);
    if (connection_->Cancellable()) {
        bytes_ = new QLabel(this);
        bytes_->setObjectName("bytes");
        layout->addWidget(bytes_);
        cancel_ = new QPushButton("Cancel", this);
        cancel_->setObjectName("cancel");
        cancel_->setAutoDefault(false);
        layout->addWidget(cancel_, 0, Qt::AlignRight);
        connect(cancel_, &QPushButton::clicked, this, &CTransferDialog::reject);
    }
    connect(&poll_, &QTimer::timeout, this, &CTransferDialog::Poll);
    poll_.start(cancel_ != nullptr ? kQuickPollMilliseconds : kPollMilliseconds);
}

void CTransferDialog::reject() {
    if (cancel_ == nullptr) {
        QDialog::reject();
        return;
    }
    // The transfer ends with what has come, and the dialog with it (Poll).
    connection_->CancelTransfer();
    cancel_->setEnabled(false);
    cancel_->setText("Cancelling...");
}

void CTransferDialog::Poll() {
    using std::chrono::milliseconds;
    if (!started_ && connection_->WaitTransferDone(milliseconds(0))) {
        started_ = true;
    }
    if (started_) {
        const std::uint64_t expected = connection_->ExpectedSize();
        // Received is clamped so the bar never goes past its maximum.
        const std::uint64_t received = std::min(expected, connection_->Received());
        // Past 2 GiB the bar counts kilobytes.
        const unsigned shift = expected > INT_MAX ? 10 : 0;
        bar_->setRange(0, static_cast<int>(expected >> shift));
        bar_->setValue(static_cast<int>(received >> shift));
        if (bytes_ != nullptr) {
            const QLocale locale;
            bytes_->setText(
                QString("%1 of %2")
                    .arg(locale.formattedDataSize(static_cast<qint64>(connection_->Received())),
                         locale.formattedDataSize(static_cast<qint64>(expected))));
        }
        if (connection_->WaitTransferDone(milliseconds(0))) {
            accept();
            return;
        }
    }
    // Checked even before the start, so a connection thread that ends without a transfer closes
    // the dialog rather than leaving it busy.
    if (connection_->Ended()) {
        QDialog::reject();
    }
}
