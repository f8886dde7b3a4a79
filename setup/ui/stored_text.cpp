/*
 * Converts registry text bytes into a QString for display and back, returning the original bytes
 * whenever the shown text is unchanged, so unedited Latin-1 text survives a save byte for byte.
 */
#include "setup/ui/stored_text.h"

#include <QStringDecoder>

QString ShownText(const std::string& stored) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(QByteArrayView(stored.data(), static_cast<qsizetype>(stored.size())));
    if (utf8.hasError()) {
        return QString::fromLatin1(stored.data(), static_cast<qsizetype>(stored.size()));
    }
    return text;
}

std::string StoredText(const QString& shown, const std::string& original) {
    if (shown == ShownText(original)) {
        return original;
    }
    return shown.toStdString();
}
