// How the viewer looks and takes files: the system's light or dark palette
// followed with every type legible, sharp at twice the device pixels, and a
// day file dropped on the window opened.
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <cmath>
#include <fstream>

#include "common/registry_key.h"
#include "common/registry_paths.h"
#include "logviewer/model/day_list.h"
#include "logviewer/model/type_colours.h"
#include "logviewer/ui/log_view.h"
#include "logviewer/ui/main_frame.h"
#include "tests/logviewer/viewer_frame.h"
#include "tests/support/day_log.h"

namespace {

// The type letters in the order Day writes them, so a row's expected ink index is its number
// modulo 6.
const char kTypes[] = "IWE*!D";

EventType TypeOf(char letter) {
    // kTypeColumn spaces then the letter put it in the column TypeOfLine reads the type from.
    return TypeOfLine(std::string(kTypeColumn, ' ') + letter);
}

// Twelve lines, two of each type, with line i of type kTypes[i % 6] at second i.
std::string Day() {
    std::string text;
    for (int i = 0; i < 12; ++i) {
        text += DayLogLineAfterTen("gannet", kTypes[i % 6], i, "a line of the day's log");
    }
    return text;
}

// Only the colour channels are taken; alpha is dropped.
Rgb RgbOf(const QColor& colour) {
    return {static_cast<std::uint8_t>(colour.red()), static_cast<std::uint8_t>(colour.green()),
            static_cast<std::uint8_t>(colour.blue())};
}

// The palette of a dark desktop.
QPalette DarkPalette() {
    // Base (35, 38, 41) is the paper the palette test waits for once this palette is set.
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(49, 54, 59));
    dark.setColor(QPalette::WindowText, QColor(239, 240, 241));
    dark.setColor(QPalette::Base, QColor(35, 38, 41));
    dark.setColor(QPalette::AlternateBase, QColor(49, 54, 59));
    dark.setColor(QPalette::Text, QColor(239, 240, 241));
    dark.setColor(QPalette::Button, QColor(49, 54, 59));
    dark.setColor(QPalette::ButtonText, QColor(239, 240, 241));
    dark.setColor(QPalette::Highlight, QColor(61, 174, 233));
    dark.setColor(QPalette::HighlightedText, QColor(252, 252, 252));
    dark.setColor(QPalette::PlaceholderText, QColor(161, 169, 177));
    return dark;
}

// Of the candidates, the one whose colour a pixel was blended from on the
// paper: the nearest in direction from the paper, whatever the share of
// ink (so a thin font is judged as a bold one).
int NearestInk(const QColor& pixel, const QColor& paper, const std::vector<QColor>& candidates) {
    // The pixel's offset from the paper. A blended pixel lies on the line from paper to ink, so
    // its offset points the same way as the ink's: on white with ink (128, 0, 0) the ink's offset
    // is (-127, -255, -255), and a half blend (191, 127, 127) gives (-64, -128, -128), a cosine of
    // 1.
    const double d[3] = {double(pixel.red() - paper.red()), double(pixel.green() - paper.green()),
                         double(pixel.blue() - paper.blue())};
    int best = -1;
    // Below any cosine, so the first candidate with a direction is taken.
    double bestCosine = -2;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const QColor& c = candidates[i];
        const double e[3] = {double(c.red() - paper.red()), double(c.green() - paper.green()),
                             double(c.blue() - paper.blue())};
        const double dot = d[0] * e[0] + d[1] * e[1] + d[2] * e[2];
        const double norms = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) *
                             std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
        // A zero norm, a pixel or candidate equal to the paper, has no direction and is skipped;
        // if all are skipped the answer stays -1.
        if (norms > 0 && dot / norms > bestCosine) {
            bestCosine = dot / norms;
            best = static_cast<int>(i);
        }
    }
    return best;
}

}  // namespace

class ViewerLookTest : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir home_;
    std::string logDirectory_;
    // The clock given to the view; init sets it to 15:00 on day 12, so DayFile(12) is today.
    std::time_t now_ = 0;

    std::string DayFile(int day) const {
        return logDirectory_ + "/" + DayFileName("gn", MidnightOf({2026, 12, day}));
    }
    std::unique_ptr<CMainFrame> Frame() {
        return OpenViewerFrame(ProductSwitch::kGannet, [this] { return now_; });
    }

    // Each row of the window drawn in its type's colour on the paper.
    static void CheckRowsAreInTheirColours(CLogView* view) {
        // The grab is in device pixels; ratio turns the view's logical row tops and widths into
        // image rows and columns.
        const QImage rows = view->viewport()->grab().toImage();
        const qreal ratio = rows.devicePixelRatio();
        const QColor paper = view->viewport()->palette().color(QPalette::Base);
        // A bottom-right pixel, taken as empty paper, checks that the grab's paper is the
        // palette's Base.
        QCOMPARE(QColor(rows.pixel(rows.width() - 2, rows.height() - 2)), paper);
        std::vector<QColor> inks;
        for (const char* letter = kTypes; *letter != '\0'; ++letter) {
            // The inks expected are those TypeColourOn gives on this paper, not the types' own
            // colours.
            const Rgb rgb = TypeColourOn(TypeOf(*letter), RgbOf(paper));
            inks.push_back(QColor(rgb.red, rgb.green, rgb.blue));
        }
        for (int row = 0; row < 12; ++row) {
            std::vector<int> votes(inks.size(), 0);
            const int top = static_cast<int>(view->RowTop(row) * ratio);
            for (int y = top; y < top + view->Cell().height() * ratio; ++y) {
                // Only the first 400 logical pixels of each row are examined.
                for (int x = 0; x < std::min(rows.width(), static_cast<int>(400 * ratio)); ++x) {
                    const QColor pixel(rows.pixel(x, y));
                    // Faint fringe pixels, within 40 of the paper's lightness, do not vote, since
                    // their direction from the paper is least certain.
                    if (std::abs(pixel.lightness() - paper.lightness()) > 40) {
                        ++votes[static_cast<std::size_t>(NearestInk(pixel, paper, inks))];
                    }
                }
            }
            const auto most = std::max_element(votes.begin(), votes.end());
            QVERIFY2(*most > 0, qPrintable(QString("row %1 has no ink").arg(row)));
            // The ink with most votes must be the row's type, kTypes[row % 6].
            QCOMPARE(static_cast<int>(most - votes.begin()), row % 6);
        }
    }

  private slots:
    void init() {
        QVERIFY(home_.isValid());
        logDirectory_ = FreshGannetHome(home_);
        QVERIFY(!logDirectory_.empty());
        now_ = MidnightOf({2026, 12, 12}) + 15 * 3600;
    }
    // The standard palette is restored so a test that stopped midway cannot leave the next one
    // dark.
    void cleanup() { QApplication::setPalette(QApplication::style()->standardPalette()); }

    void theLightAndTheDarkPaletteAreFollowedWithEveryTypeLegible() {
        std::ofstream(DayFile(12), std::ios::binary) << Day();
        auto frame = Frame();
        CLogView* view = frame->View();
        QTRY_COMPARE(view->Document().Displayed().LineCount(), std::size_t{12});
        // Ctrl+Home puts the first line at the top, so rows 0 to 11 are the day's twelve lines.
        QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(view->viewport()->palette().color(QPalette::Base), QColor(Qt::white));
        CheckRowsAreInTheirColours(view);
        frame->grab().save(QDir::temp().filePath("tideview-light.png"));
        // The desktop turns dark: the palette changes under the running window.
        QApplication::setPalette(DarkPalette());
        QTRY_COMPARE(view->viewport()->palette().color(QPalette::Base), QColor(35, 38, 41));
        CheckRowsAreInTheirColours(view);
        frame->grab().save(QDir::temp().filePath("tideview-dark.png"));
        // And light again.
        QApplication::setPalette(QApplication::style()->standardPalette());
        QTRY_COMPARE(view->viewport()->palette().color(QPalette::Base), QColor(Qt::white));
        CheckRowsAreInTheirColours(view);
    }

    // Run with QT_SCALE_FACTOR=2 (its own test entry): every pixel of the
    // screen drawn, none doubled from a picture of half the size.
    void atTwiceTheDevicePixelsTheTextIsDrawnSharp() {
        // QSKIP ends this test in ordinary runs; it runs only in its own entry with
        // QT_SCALE_FACTOR=2.
        if (qApp->devicePixelRatio() < 2) {
            QSKIP("for a device pixel ratio of 2 (QT_SCALE_FACTOR=2)");
        }
        std::ofstream(DayFile(12), std::ios::binary) << Day();
        auto frame = Frame();
        CLogView* view = frame->View();
        QTRY_COMPARE(view->Document().Displayed().LineCount(), std::size_t{12});
        const QImage window = frame->grab().toImage();
        QCOMPARE(window.devicePixelRatio(), 2.0);
        QCOMPARE(window.size(), frame->size() * 2);
        window.save(QDir::temp().filePath("tideview-2x.png"));
        CheckRowsAreInTheirColours(view);
        // A picture drawn at half the size and doubled repeats every pixel
        // twice in each direction; text drawn at the device's pixels does not.
        const QImage rows = view->viewport()->grab().toImage();
        int unlike = 0;
        // The first three rows, two device pixels per logical pixel, in 2×2 cells.
        for (int y = 0; y + 1 < view->RowTop(3) * 2; y += 2) {
            for (int x = 0; x + 1 < rows.width(); x += 2) {
                // A cell counts when its corner pixel differs from its right or its lower
                // neighbour; in a doubled picture no cell would.
                unlike += rows.pixel(x, y) != rows.pixel(x + 1, y) ||
                                  rows.pixel(x, y) != rows.pixel(x, y + 1)
                              ? 1
                              : 0;
            }
        }
        // More than 50 such cells show text drawn at the device's own pixels.
        QVERIFY2(unlike > 50, qPrintable(QString("%1 unlike pairs").arg(unlike)));
    }

    void aDayFileDroppedOnTheWindowIsOpenedAndOtherFilesAreRefused() {
        std::ofstream(DayFile(12), std::ios::binary) << Day();
        // A directory outside the log folder, so the dropped file is not one the window already
        // lists.
        const QString elsewhere = home_.filePath("elsewhere");
        QDir().mkpath(elsewhere);
        const std::string dropped =
            elsewhere.toStdString() + "/" + DayFileName("GN", MidnightOf({2026, 12, 3}));
        std::ofstream(dropped, std::ios::binary) << DayLogLineAfterTen("gannet", 'E', 0, "old");
        std::ofstream(elsewhere.toStdString() + "/notes.txt") << "not a day\n";
        auto frame = Frame();
        CLogView* view = frame->View();
        QTRY_COMPARE(view->Document().Displayed().LineCount(), std::size_t{12});
        // As a drag does: drag enter first, and the drop only if enter was accepted; the result is
        // whether the drop was accepted.
        auto drop = [&frame](const QString& path) {
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(path)});
            const QPoint at = frame->rect().center();
            QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(frame.get(), &enter);
            if (!enter.isAccepted()) {
                return false;
            }
            QDropEvent event(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(frame.get(), &event);
            return event.isAccepted();
        };
        // Should the day file be refused, its message must not wait for ever.
        QTimer::singleShot(1000, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                box->reject();
            }
        });
        QVERIFY(drop(QString::fromStdString(dropped)));
        QCOMPARE(view->Document().DayPath(), dropped);
        QCOMPARE(view->Document().Displayed().LineCount(), std::size_t{1});
        // Either order of day and month, since the title's date follows the locale.
        QVERIFY2(frame->windowTitle().startsWith("Gannet 03/12/26") ||
                     frame->windowTitle().startsWith("Gannet 12/03/26"),
                 qPrintable(frame->windowTitle()));
        QString said;
        // Refusing notes.txt shows a modal box inside drop, so a timer waits for it, keeps its
        // text and accepts it.
        QTimer::singleShot(50, [&said] {
            QTRY_VERIFY(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()));
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            said = box->text();
            box->accept();
        });
        // Even the refused drop reports itself accepted; the refusal is told by the message.
        QVERIFY(drop(elsewhere + "/notes.txt"));
        QCOMPARE(said, QString("notes.txt is not a day log file: their names are like "
                               "GN261213.log or HB261213.log."));
        QCOMPARE(view->Document().DayPath(), dropped);  // nothing changed
        // Text dragged over the window is not taken.
        QMimeData text;
        text.setText("gannet E");
        // Text alone, with no file URL, is refused already at drag enter.
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(frame.get(), &enter);
        QVERIFY(!enter.isAccepted());
    }
};

QTEST_MAIN(ViewerLookTest)
#include "viewer_look_tests.moc"
