#include "widgets/scroll_keys.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextEdit>

namespace {

// A key goes first to the widget with the focus and, while each ignores it, on to its parents;
// the application's filter sees every stop. So Home and End reach a scroll area only when
// nothing inside it took them, and act there the way Qt's own scroll area acts on Page Down.
class ScrollKeys : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_Home && key->key() != Qt::Key_End)
            return false;
        if (key->modifiers() & ~(Qt::ControlModifier | Qt::KeypadModifier))
            return false;
        auto *area = qobject_cast<QAbstractScrollArea *>(watched);
        // Item views and text editors move their cursor with these keys, and scroll to it.
        if (!area || qobject_cast<QAbstractItemView *>(area) || qobject_cast<QTextEdit *>(area) ||
            qobject_cast<QPlainTextEdit *>(area))
            return false;
        QScrollBar *bar = area->verticalScrollBar();
        // A view that does not scroll passes the key on to the page around it.
        if (bar->maximum() <= bar->minimum())
            return false;
        bar->triggerAction(key->key() == Qt::Key_Home ? QAbstractSlider::SliderToMinimum
                                                      : QAbstractSlider::SliderToMaximum);
        key->accept();
        return true;
    }
};

ScrollKeys *scrollKeys = nullptr;

} // namespace

void installScrollKeys()
{
    if (scrollKeys || !qApp)
        return;
    scrollKeys = new ScrollKeys(qApp);
    qApp->installEventFilter(scrollKeys);
}
