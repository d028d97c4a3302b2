/*
 * Answers pointer and screen queries straight from Qt's application-wide state, keeping nothing
 * between calls.
 */
#include "platform/qt_screen_info.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

QPoint QtScreenInfo::cursorPosition() const
{
    return QCursor::pos();
}

QRect QtScreenInfo::availableGeometryAt(const QPoint &point) const
{
    QScreen *screen = QGuiApplication::screenAt(point);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // With no screen at all, callers get an empty rectangle.
    return screen ? screen->availableGeometry() : QRect();
}
