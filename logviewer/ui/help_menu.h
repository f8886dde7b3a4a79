#pragma once

#include <QString>

class QMenuBar;
class QWidget;

// The Help menu: "Keyboard Shortcuts", a page made from the window's own
// actions each time it opens (so it lists what the keys really do), and
// "Find and Filter Syntax", a short guide to the patterns and expressions.
void AddHelpMenu(QMenuBar* menuBar, QWidget* window);

// The pages themselves, as rich text.
QString ShortcutsPage(const QWidget* window);
QString SyntaxGuide();
