#include "logviewer/ui/transfer_dialog.h"

#include <QProgressBar>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

namespace {

constexpr int kPollMilliseconds = 250;

}  // namespace

CTransferDialog::CTransferDialog(std::shared_ptr<RemoteConnection> connection, QWidget* parent)
    : QDialog(parent), connection_(std::move(connection)), bar_(new QProgressBar(this)) {
    setWindowTitle("Transferring log");
    setWindowModality(Qt::WindowModal);
    bar_->setRange(0, 0);
    bar_->setMinimumWidth(300);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(bar_);
    connect(&poll_, &QTimer::timeout, this, &CTransferDialog::Poll);
    poll_.start(kPollMilliseconds);
}

void CTransferDialog::Poll() {
    using std::chrono::milliseconds;
    if (!started_ && connection_->WaitTransferDone(milliseconds(0))) {
        started_ = true;
    }
    if (started_) {
        const auto clamp = [](std::uint32_t bytes) {
            return static_cast<int>(std::min<std::uint32_t>(bytes, INT_MAX));
        };
        const int expected = clamp(connection_->ExpectedSize());
        bar_->setRange(0, expected);
        bar_->setValue(std::min(expected, clamp(connection_->Received())));
        if (connection_->WaitTransferDone(milliseconds(0))) {
            accept();
            return;
        }
    }
    if (connection_->Ended()) {
        reject();
    }
}
