// Answering the viewer's modal windows from a test while the window code
// waits in their event loop.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>

// Acts on the next modal window with this title once it is up; closes it
// afterwards if the act did not (a check failed in it), so a test never hangs.
inline void OnNextModal(const QString& title, std::function<void(QWidget*)> act) {
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, title, act] {
        QWidget* window = QApplication::activeModalWidget();
        if (window != nullptr && window->windowTitle() == title) {
            timer->stop();
            timer->deleteLater();
            act(window);
            if (window->isVisible()) {
                window->close();
            }
        }
    });
    timer->start();
}
