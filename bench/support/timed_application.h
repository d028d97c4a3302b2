#pragma once

#include "support/bench.h"

#include <QApplication>
#include <QString>
#include <QThread>

#include <functional>
#include <optional>

// Times every event the UI thread handles, and notes the first paint of a widget of interest.
class TimedApplication : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        // Other threads (the network's, the thread pool's) send their own events through here;
        // only the UI thread's count, and its depth is kept by it alone.
        if (QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        // Read before the event is handled: the receiver may be gone after it (a deferred delete).
        const bool interesting =
            !firstPaintAt && event->type() == QEvent::Paint && firstPaintOf && firstPaintOf(receiver);
        if (m_depth > 0) {
            // Widgets paint inside the window's update request.
            const Deeper deeper(m_depth);
            const bool handled = QApplication::notify(receiver, event);
            if (interesting)
                firstPaintAt = bench::monotonicNs();
            return handled;
        }
        const int type = int(event->type());
        const char *className = receiver->metaObject()->className();
        const QString name = receiver->objectName();
        qint64 start = 0;
        qint64 end = 0;
        bool handled = false;
        {
            const Deeper deeper(m_depth);
            start = bench::monotonicNs();
            handled = QApplication::notify(receiver, event);
            end = bench::monotonicNs();
        }
        if (interesting)
            firstPaintAt = end;
        if (watching && end - start > longestNs) {
            longestNs = end - start;
            longestWhat = QStringLiteral("%1 to %2 %3")
                              .arg(QString::number(type), QString::fromLatin1(className), name);
        }
        return handled;
    }

    // The longest event since the last call, and what it was.
    double takeLongestMs(QString *what = nullptr)
    {
        const double ms = longestNs / 1e6;
        if (what)
            *what = longestWhat;
        longestNs = 0;
        return ms;
    }

    // Whether the longest event is being looked for.
    bool watching = false;
    qint64 longestNs = 0;
    QString longestWhat; // the event type and its receiver
    std::function<bool(QObject *)> firstPaintOf;
    std::optional<qint64> firstPaintAt;

private:
    struct Deeper
    {
        explicit Deeper(int &depth) : m_depth(depth) { ++m_depth; }
        ~Deeper() { --m_depth; }
        int &m_depth;
    };
    int m_depth = 0;
};
