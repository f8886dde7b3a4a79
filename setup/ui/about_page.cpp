/*
 * Draws the About page: a picture centred near the top inside a thin frame, with the notice lines
 * at its top left, the version at its top right and the contact lines at its bottom right. The
 * version line is read once, in the constructor, from the running executable's version stamp. The
 * page loads and stores no settings.
 */
#include "setup/ui/about_page.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QPainter>
#include <QScreen>

#include "platform/install_path.h"
#include "platform/version_stamp.h"
#include "setup/ui/about_picture.h"

namespace {

const QStringList kNoticeLines{"Gannet mail collector", "Copyright (c) Larchmont Software Ltd",
                               "All rights reserved."};
const QStringList kContactLines{"Larchmont Software Ltd", "gannet@larchmont.example"};

QString VersionLineOfThisProgram() {
    // An executable without a readable stamp gives an empty line, so the top right stays blank.
    const auto stamp = platform::ReadVersionStamp(platform::ExecutablePath());
    if (!stamp) {
        return QString();
    }
    // For example, productVersionMs 0x00020003 and productVersionLs 0x00070000 give "Version
    // 2.3.7"; the low half of productVersionLs is not shown.
    return QString("Version %1.%2.%3")
        .arg(stamp->productVersionMs >> 16)
        .arg(stamp->productVersionMs & 0xffff)
        .arg(stamp->productVersionLs >> 16);
}

QFont NoticeFont() {
    QFont font("Arial");
    // When Arial is not available, the matched family differs from the one requested, and the
    // system's general font is used instead.
    if (QFontInfo(font).family() != font.family()) {
        font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    }
    font.setPixelSize(16);
    return font;
}

}  // namespace

CAboutPage::CAboutPage()
    : CCSPropertyPage("About", "The program's version and who makes it."),
      version_(VersionLineOfThisProgram()) {
    const QSize picture = AboutPicture(true).size();
    setMinimumSize(picture.width() + 8, picture.height() + 8);
}

void CAboutPage::paintEvent(QPaintEvent*) {
    // With no screen known, many colours are assumed. A depth of 8 bits per pixel or more draws
    // black text; less draws yellow text.
    const bool manyColours = screen() == nullptr || screen()->depth() > 7;
    const QImage picture = AboutPicture(manyColours);
    QPainter painter(this);
    const QRect frame((width() - picture.width()) / 2, 2, picture.width(), picture.height());
    painter.drawImage(frame.topLeft(), picture);
    painter.setPen(Qt::black);
    // The frame starts one pixel above and to the left of the image, so its line surrounds the
    // picture rather than covering its first row and column.
    painter.drawRect(frame.adjusted(-1, -1, 0, 0));
    painter.setFont(NoticeFont());
    painter.setPen(manyColours ? QColor(0, 0, 0) : QColor(255, 255, 0));
    // The text sits inside the picture, 6 pixels from its sides and 4 from its top and bottom.
    const QRect text = frame.adjusted(6, 4, -6, -4);
    painter.drawText(text, Qt::AlignLeft | Qt::AlignTop, kNoticeLines.join('\n'));
    painter.drawText(text, Qt::AlignRight | Qt::AlignTop, version_);
    painter.drawText(text, Qt::AlignRight | Qt::AlignBottom, kContactLines.join('\n'));
}
