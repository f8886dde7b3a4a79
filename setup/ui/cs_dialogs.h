#pragma once

#include <QDialog>
#include <QString>
#include <QWidget>
#include <vector>

class QDialogButtonBox;
class QTabWidget;

// The applet's dialogs, pages and sheet, each with context help: every
// control carries a What's This text, shown after the title bar's "?" button
// (where the window manager draws one) or Shift+F1 and a click on the control.

// Names a control, so that tests find it as a person finds it by its place.
template <class Widget>
Widget* Named(Widget* control, const char* name) {
    control->setObjectName(name);
    return control;
}

// Gives a control its context help.
void Explain(QWidget* control, const QString& help);

// A label for a page's or dialog's explanatory text.
QWidget* TextLabel(const QString& text);

class CCSDialog : public QDialog {
    Q_OBJECT

  public:
    explicit CCSDialog(QWidget* parent);

  protected:
    // OK and Cancel wired to accept and reject, and Help, which the caller wires.
    QDialogButtonBox* MakeButtons();
    // The same with Help showing this text.
    QDialogButtonBox* MakeButtons(const QString& help);
};

// A page of the sheet: reads its values the first time it is shown and
// writes them when the sheet closes with OK; a page never shown does neither.
class CCSPropertyPage : public QWidget {
    Q_OBJECT

  public:
    CCSPropertyPage(const QString& title, const QString& help);

    const QString& Title() const { return title_; }
    bool Loaded() const { return loaded_; }
    void Save();

  protected:
    virtual void LoadValues() = 0;
    virtual void SaveValues() = 0;
    void showEvent(QShowEvent* event) override;

  private:
    QString title_;
    bool loaded_ = false;
};

// A modal sheet of pages with OK, Cancel and Help. OK saves every page that
// was shown, in tab order; Help shows the current page's help text.
class CCSPropertySheet : public CCSDialog {
    Q_OBJECT

  public:
    CCSPropertySheet(const QString& caption, QWidget* parent);

    void AddPage(CCSPropertyPage* page);
    QTabWidget* Tabs() const { return tabs_; }
    QDialogButtonBox* Buttons() const { return buttons_; }
    void accept() override;

  private:
    QTabWidget* tabs_;
    QDialogButtonBox* buttons_;
    std::vector<CCSPropertyPage*> pages_;
};
