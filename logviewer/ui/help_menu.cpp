/*
 * Builds the Help menu's two pages as rich text and shows each one in a modal dialog. The shortcut
 * page is made each time it opens, from the window's QActions: each action with a shortcut gives a
 * table row of its keys and its menu text without mnemonics, with a note when it is disabled. The
 * syntax page is fixed text. AddHelpMenu connects both menu entries to ShowPage, which blocks
 * until its dialog is closed.
 */
#include "logviewer/ui/help_menu.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

// "Find &Next\tF3" as "Find Next".
QString CommandName(const QAction* action) {
    // Text after a tab is the shortcut shown in the menu; only the part before it is kept.
    QString name = action->text().section('\t', 0, 0);
    // An & not followed by another & is a mnemonic marker and goes; in "&&" only the first is
    // removed, so "Save && Quit" becomes "Save & Quit".
    name.remove(QRegularExpression("&(?!&)"));
    // Escaped because the name goes into an HTML table cell.
    return name.toHtmlEscaped();
}

void ShowPage(QWidget* window, const QString& title, const QString& page) {
    // The dialog lives on the stack and its widgets are its children, so all of them are freed
    // when exec() returns.
    QDialog dialog(window);
    dialog.setObjectName("helpPage");
    dialog.setWindowTitle(title);
    auto* text = new QTextBrowser(&dialog);
    text->setObjectName("helpText");
    text->setHtml(page);
    text->setMinimumSize(460, 380);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    // Close emits rejected, which ends exec().
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(text);
    layout->addWidget(buttons);
    dialog.exec();
}

}  // namespace

QString ShortcutsPage(const QWidget* window) {
    QString rows;
    // The window's own actions (their keys work with the menu bar hidden)
    // and any other under it.
    QList<QAction*> actions = window->actions();
    // findChildren can return the window's own actions again; the contains check keeps each action
    // to one row, in the window's order first.
    for (QAction* action : window->findChildren<QAction*>()) {
        if (!actions.contains(action)) {
            actions.push_back(action);
        }
    }
    for (const QAction* action : actions) {
        // Actions without any shortcut add no row.
        if (action->shortcuts().isEmpty()) {
            continue;
        }
        QStringList keys;
        for (const QKeySequence& key : action->shortcuts()) {
            // NativeText writes the keys the way the platform shows them in menus.
            keys << key.toString(QKeySequence::NativeText).toHtmlEscaped();
        }
        // A disabled action still gets a row, so its keys are listed together with the note that
        // they do nothing at the moment.
        rows += QString("<tr><td>%1</td><td>%2</td></tr>")
                    .arg(keys.join(", "),
                         CommandName(action) + (action->isEnabled() ? "" : " (not offered now)"));
    }
    // Only the rows depend on the window; the heading and the paragraph on caret keys are fixed.
    return "<h3>Keyboard shortcuts</h3><table cellspacing=4><tr><th align=left>Keys</th>"
           "<th align=left>Command</th></tr>" +
           rows +
           "</table><p>In the log: the arrow keys, Page Up, Page Down, Home and End move the "
           "caret (Ctrl+Home and Ctrl+End to the first and last line); with Shift they "
           "select. Enter in the Find box finds the next match; Enter in the Filter box, or "
           "leaving it, applies its text. Esc stops a long search.</p>";
}

QString SyntaxGuide() {
    return R"(<h3>Find and Filter</h3>
<p>By default Find looks for the text as it is typed and the Filter box takes a
<b>pattern</b>; both ignore case and compare the bytes of a line.</p>
<table cellspacing=4>
<tr><td><tt>word</tt></td><td>lines containing the word</td></tr>
<tr><td><tt>*</tt></td><td>any run of characters, also none</td></tr>
<tr><td><tt>?</tt></td><td>any one character</td></tr>
<tr><td><tt>[a-z]</tt>, <tt>[^0-9]</tt></td><td>one character of the set, or not of it (exact case)</td></tr>
<tr><td><tt>\*</tt></td><td>the next character as it is</td></tr>
<tr><td><tt>!text</tt></td><td>(filter) the lines <i>without</i> the text</td></tr>
</table>
<p>With <b>Regular expression</b> ticked (the Find and Filter dialogs, <i>Regex</i>
beside the Filter box) the text is a Perl-compatible regular expression, matched
against each line without its line end; case is ignored unless <b>Match case</b>
(<i>Case</i>) is ticked. A few examples:</p>
<table cellspacing=4>
<tr><td><tt>^1[0-2]:</tt></td><td>lines whose time is from 10:00 to 12:59</td></tr>
<tr><td><tt>refused|failed</tt></td><td>either word</td></tr>
<tr><td><tt>socket error 1006[01]\b</tt></td><td>a connection refused or timed out</td></tr>
<tr><td><tt>\bE\b.*pop server</tt></td><td>classes, anchors, word boundaries, repeats</td></tr>
<tr><td><tt>(?-i)TLS</tt></td><td>capitals only, whatever the Case box says</td></tr>
</table>
<p>A text that is not a valid expression is refused with the reason and where
it stops. An expression that would take too long on a line (one that nests
repeats, such as <tt>(a+)+$</tt>) reaches a limit: the status below the Filter
box says so, and the search or the filter stops at that line.</p>
<p>Highlight rules (View menu) use the same expressions.</p>)";
}

void AddHelpMenu(QMenuBar* menuBar, QWidget* window) {
    QMenu* help = menuBar->addMenu("&Help");
    // The page is built inside the lambda, at each click, so shortcuts or enabled states changed
    // since the menu was made are shown as they are at that moment.
    QObject::connect(help->addAction("&Keyboard Shortcuts"), &QAction::triggered, window,
                     [window] { ShowPage(window, "Keyboard Shortcuts", ShortcutsPage(window)); });
    QObject::connect(help->addAction("&Find and Filter Syntax"), &QAction::triggered, window,
                     [window] { ShowPage(window, "Find and Filter Syntax", SyntaxGuide()); });
}
