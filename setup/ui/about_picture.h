#pragma once

#include <QImage>

// The About page's picture, drawn by the program itself: a gannet diving
// into a sea under a morning sky. The small one suits displays of few colours.
QImage AboutPicture(bool large);
