/*
 * Draws a dot beside each marked line visible in the log view, and turns a left click into the
 * number of the line beside it. The gutter keeps no marks of its own. Row geometry, the first
 * visible line and the marks all come from the view and its document. It repaints whenever the
 * view paints, its lines change or it scrolls, so the dots stay level with their rows.
 */
#include "logviewer/ui/mark_gutter.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include "logviewer/ui/log_view.h"

CMarkGutter::CMarkGutter(CLogView* view) : QWidget(view), view_(view) {
    // The width is one row height, so each row gets a square in which its dot is centred.
    setFixedWidth(view->Cell().height());
    setCursor(Qt::PointingHandCursor);
    setToolTip("Click to mark a line or take its mark away (F2)");
    view->SetGutter(this);
    connect(view, &CLogView::Painted, this, qOverload<>(&QWidget::update));
    connect(view, &CLogView::LinesChanged, this, qOverload<>(&QWidget::update));
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this,
            qOverload<>(&QWidget::update));
}

void CMarkGutter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    const LogDocument& document = view_->Document();
    // The background is cleared first, so with no open file or no marks the strip is simply blank.
    if (!document.Displayed().IsOpen() || document.Marks().empty()) {
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::Highlight));
    const int height = view_->Cell().height();
    // The dot is 60% of the row height; for example, 20-pixel rows give a 12-pixel dot.
    const qreal diameter = height * 0.6;
    const std::size_t first = static_cast<std::size_t>(view_->FirstVisibleLine());
    const std::size_t count = document.Displayed().LineCount();
    // Row r shows line first + r; rows are walked until one starts below the strip, and the walk
    // stops early past the last line.
    for (int row = 0; view_->RowTop(row) < this->height(); ++row) {
        const std::size_t line = first + static_cast<std::size_t>(row);
        if (line >= count) {
            break;
        }
        if (document.Marked(line)) {
            const QPointF centre(width() / 2.0, view_->RowTop(row) + height / 2.0);
            painter.drawEllipse(centre, diameter / 2, diameter / 2);
        }
    }
}

void CMarkGutter::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const int y = static_cast<int>(event->position().y());
    // A click above the first row's top lies beside no line.
    if (y < view_->RowTop(0)) {
        return;
    }
    const std::size_t line =
        static_cast<std::size_t>(view_->FirstVisibleLine()) +
        static_cast<std::size_t>((y - view_->RowTop(0)) / view_->Cell().height());
    // A click below the last line emits nothing; CMarks listens to Clicked and toggles the mark.
    if (line < view_->Document().Displayed().LineCount()) {
        emit Clicked(line);
    }
}
