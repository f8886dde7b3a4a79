#pragma once

#include <QString>
#include <string>

// Registry texts are bytes; fields show them as UTF-8 when they are, and as
// Latin-1 otherwise (an export from an older system).
QString ShownText(const std::string& stored);

// The bytes to store for what a field shows: the original bytes when the
// field still shows them unchanged, so that opening and saving never alters
// a text nobody edited; UTF-8 otherwise.
std::string StoredText(const QString& shown, const std::string& original);
