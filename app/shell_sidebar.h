#pragma once

#include "shell_sidebar_logic.h"
#include "widgets/avatar_circle.h"

#include <QCoroTask>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>

class ElidedLabel;
class QHBoxLayout;

// The shell's own widgets; nothing outside the shell uses them.
namespace shell_detail {

class NavButton;

// The account's picture in the brand's gradient circle, or its initials; also the debug lock's
// handle.
class Avatar : public AvatarCircle
{
    Q_OBJECT
public:
    explicit Avatar(QWidget *parent);

    // How long a press must be held to count as a long press (tests shorten it).
    void setLongPressInterval(std::chrono::milliseconds interval) { m_longPress.setInterval(interval); }

Q_SIGNALS:
    void doubleTapped();
    void longPressed();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    QTimer m_longPress;
    QPointF m_pressAt;
};

// The fixed column at the left: brand and site link, a button for each section that registered
// one (top to bottom by its position), and the account card.
// Too low a window (the debug panel open at the minimum size) scrolls it rather than squeeze it.
class Sidebar : public QWidget
{
    Q_OBJECT
public:
    using CardAction = std::function<QWidget *(QWidget *parent)>;

    Sidebar(std::function<void(const QString &)> onSelect, std::function<void()> onToggleDebug,
            QWidget *parent);

    void setActive(const QString &key);
    void setAccount(const SidebarAccount &account);
    // What the account card shows at its right end (the update button), or nothing.
    void setCardAction(const CardAction &make);

    Avatar *avatar() const { return m_avatar; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QCoro::Task<> askDebugPassword();

    std::function<void(const QString &)> m_onSelect;
    std::function<void()> m_onToggleDebug;
    QList<NavButton *> m_buttons;
    QWidget *m_card;
    QHBoxLayout *m_cardLayout;
    Avatar *m_avatar;
    ElidedLabel *m_name;
    QPointer<QWidget> m_cardAction;
    DebugLock m_lock;
};

} // namespace shell_detail
