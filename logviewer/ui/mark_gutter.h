#pragma once

#include <QWidget>
#include <cstddef>

class CLogView;

// The strip left of the rows: a dot beside each marked line; a click beside
// a line marks it or takes its mark away.
class CMarkGutter : public QWidget {
    Q_OBJECT

  public:
    explicit CMarkGutter(CLogView* view);

  signals:
    void Clicked(std::size_t line);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    CLogView* view_;
};
