#pragma once

#include "services/async.h"
#include "widgets/theme.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QTextEdit>

#include <functional>

class PoetryState;
class QLabel;
class QLineEdit;
class QLayout;
class QScrollArea;
class QVBoxLayout;
class QWidget;

// Small pieces the poetry list views share.

// A label that shows `text` literally, in `style`.
QLabel *poetryLabel(const QString &text, const theme::TextStyle &style, QWidget *parent = nullptr);
// The same, named `name`.
QLabel *poetryLabel(const QString &text, const theme::TextStyle &style, const QString &name);

// A frameless scroll area (named `name`) on the section's background, with the slim scroll bar;
// its content is laid out to the area's width.
QScrollArea *poetryScrollArea(const QString &name, QWidget *parent);

// The views' one scrolling column on the section's background: the area (named `name`) and the
// column inside it, with the views' margins (28 at the sides, 24 above, 40 below).
struct PoetryScrollColumn
{
    QScrollArea *area;
    QWidget *content;
    QVBoxLayout *column;
};
PoetryScrollColumn poetryScrollColumn(const QString &name, QWidget *parent);

// A view's large serif title (26, bold, letter spacing 2).
QLabel *poetryViewTitle(const QString &text, QWidget *parent = nullptr);

// A search field of a list: white, rounded, a search icon in front, the accent border while
// focused; `width` wide.
QLineEdit *poetryFilterField(const QString &hint, int width, QWidget *parent = nullptr);

// `state` with `space` pixels above and below it, for a state shown inside a list.
QWidget *poetrySpaced(QWidget *state, int space);

// A call that starts `task` of `view` (a member function, or a callable given the view)
// unawaited, logged as `what`; it does nothing once the view is gone.
template<class View, class Task> std::function<void()> poetryDetached(View *view, Task task, const char *what)
{
    return [view = QPointer<View>(view), task, what] {
        if (view)
            runDetached(std::invoke(task, view.data()), what);
    };
}

// What a view shows in place of its content: `loadingText` while it loads, else after a failure
// `failureText` with a retry; null when its content can show.
PoetryState *poetryLoadState(bool loading, bool failed, const QString &loadingText,
                             const QString &failureText, std::function<void()> retry, QWidget *parent);

// Takes `content` off the screen; deleted later, as it may hold the sender of the signal being
// handled.
void dropPoetryContent(QPointer<QWidget> &content);

// Removes every item of `layout`, hiding and deleting its widgets (later: one of them may be
// the sender of the signal being handled) and its nested layouts.
void clearPoetryLayout(QLayout *layout);

// Plain text over several lines with a line height of its own (`style.height` times the size),
// as tall as its lines at the width it gets. It can show only its first lines, and can let the
// reader select the text.
class PoetryParagraph : public QTextEdit
{
    Q_OBJECT
public:
    PoetryParagraph(const QString &text, const theme::TextStyle &style, QWidget *parent = nullptr);

    QString text() const { return toPlainText(); }
    qreal lineStep() const { return m_lineStep; }
    // The lines the whole text takes at the present width.
    int lineCount() const;
    // Where line `index` (from 0) lies in the widget and the height of its baseline, or an empty
    // rectangle when there is no such line.
    QRectF lineRect(int index, qreal *baseline = nullptr) const;
    // Shows at most this many lines (0: all).
    void setMaxLines(int lines);
    void setSelectable(bool selectable);

Q_SIGNALS:
    // The text was laid out again (a new width): lineCount() may have changed.
    void relaidOut();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void fitHeight();

    qreal m_lineStep;
    int m_maxLines = 0;
};
