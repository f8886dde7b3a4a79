#pragma once

#include <QObject>
#include <cstddef>

class CLogView;
class CMarkGutter;
class CNavigation;

// Marks on lines: F2 (or a click in the strip left of the rows) marks the
// caret's line or takes its mark away; F4 and Shift+F4 go to the next and
// previous mark shown, wrapping round once; Ctrl+B lists the marked lines.
// The commands stand in the Go menu.
class CMarks : public QObject {
    Q_OBJECT

  public:
    CMarks(CNavigation* navigation, CLogView* view);

    CMarkGutter* Gutter() const { return gutter_; }
    void Toggle(std::size_t line);
    void Jump(bool down);
    void ListMarks();

  private:
    CNavigation* navigation_;
    CLogView* view_;
    CMarkGutter* gutter_;
};
