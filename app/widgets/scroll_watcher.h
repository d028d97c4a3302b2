#pragma once

#include <QObject>
#include <QPointer>

class QAbstractScrollArea;
class QScrollBar;

// Tells a paged list when its scroll position has come within `threshold` pixels of the end,
// so it loads the next page. It also checks when the content changes size, so a first page
// that does not fill the view asks for more. The list keeps its own "loading" and "has more"
// guards; this only reports.
class NearEndWatcher : public QObject
{
    Q_OBJECT
public:
    NearEndWatcher(QAbstractScrollArea *area, int threshold, QObject *parent = nullptr);
    NearEndWatcher(QScrollBar *bar, int threshold, QObject *parent = nullptr);

    int threshold() const { return m_threshold; }
    bool isNearEnd() const;
    // Checks now (after the list has appended a page, say).
    void check();

Q_SIGNALS:
    void nearEnd();

private:
    QPointer<QScrollBar> m_bar;
    int m_threshold;
};
