#pragma once

#include <QDialog>
#include <QString>
#include <QWidget>
#include <vector>

class QDialogButtonBox;
class QLabel;
class QTabWidget;
class SettingsChange;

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

// A field's label: Alt and the letter after "&" in text go to field.
QLabel* FieldLabel(const QString& text, QWidget* field);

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

// Puts the focus on the first control of window that takes it from the
// keyboard.
void FocusFirstField(QWidget* window);

// A page of the sheet: reads its values the first time it is shown and
// gives what was changed when the sheet closes with OK; a page never shown
// does neither.
class CCSPropertyPage : public QWidget {
    Q_OBJECT

  public:
    CCSPropertyPage(const QString& title, const QString& help);

    const QString& Title() const { return title_; }
    bool Loaded() const { return loaded_; }
    // The field whose value cannot be used, with the reason; none when all
    // can (and for a page never shown).
    QWidget* Problem(QString* reason);
    // Adds what the page changed to change.
    void Collect(SettingsChange& change);
    // Shows what is stored now, dropping the page's changes.
    void Reload();

  protected:
    // Called again by Reload: shows the stored values afresh.
    virtual void LoadValues() = 0;
    virtual QWidget* CheckValues(QString* /*reason*/) { return nullptr; }
    virtual void AddChanges(SettingsChange& change) = 0;
    void showEvent(QShowEvent* event) override;

  private:
    QString title_;
    bool loaded_ = false;
};

// A modal sheet of pages with OK, Cancel and Help. OK checks every page
// that was shown and stores what they changed, as one change; Help shows the
// current page's help text. The sheet opens with the focus on the first
// field of its page.
class CCSPropertySheet : public CCSDialog {
    Q_OBJECT

  public:
    CCSPropertySheet(const QString& caption, QWidget* parent);

    void AddPage(CCSPropertyPage* page);
    QTabWidget* Tabs() const { return tabs_; }
    QDialogButtonBox* Buttons() const { return buttons_; }
    void accept() override;

  protected:
    // Says at the top of the sheet that its settings can only be read, and
    // disables OK.
    void ShowReadOnly(const QString& reason);
    void showEvent(QShowEvent* event) override;

  private:
    bool PagesUsable();
    // Stores the pages' change; false when the sheet must stay open.
    bool StoreChange(const SettingsChange& change);

    QLabel* notice_;
    QTabWidget* tabs_;
    QDialogButtonBox* buttons_;
    std::vector<CCSPropertyPage*> pages_;
};
