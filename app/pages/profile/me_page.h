#pragma once

#include "pages/page_callbacks.h"

#include <QColor>
#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QWidget>

#include <optional>

class AvatarCircle;
class ElidedLabel;
class IconView;
class QGridLayout;
class QLabel;
class QPushButton;

// One study statistic: the value in its colour over its label, on a white tile.
class StatCard : public QWidget
{
    Q_OBJECT
public:
    StatCard(const QString &value, const QString &label, const QColor &color, QWidget *parent = nullptr);

    QString value() const;
    QString label() const;
    void setValue(const QString &value);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_value;
    QLabel *m_label;
};

// The signed-in user's own page: the account header with the sign-out button, the e-mail
// binding card, four study statistics, the settings rows and the version. It loads when
// created, on pull-to-refresh and after an e-mail was bound; a load changes the page only when
// all of its calls succeeded.
class MePage : public QWidget
{
    Q_OBJECT
public:
    explicit MePage(PageAction onLogout, QWidget *parent = nullptr);

    // The whole load; also what pull-to-refresh runs.
    QCoro::Task<> load();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildHeader();
    QWidget *buildBindingCard();
    QWidget *buildStats();
    QWidget *buildSettings();
    QCoro::Task<> openEmailBinding();
    void signOut();
    // The header follows the client's user record; the rest follows the last load.
    void renderHeader();
    void renderData();
    void applyWidth();

    PageAction m_onLogout;
    std::optional<QJsonObject> m_summary;
    QJsonObject m_bindings;
    int m_readCount = 0;
    // Loads are numbered; an older one that ends after a newer one was applied is dropped.
    int m_lastLoad = 0;
    int m_appliedLoad = 0;
    bool m_bindingOpen = false;
    bool m_signedOut = false;
    std::optional<bool> m_wide; // laid out for a wide window; nothing before the first layout

    AvatarCircle *m_avatar = nullptr;
    ElidedLabel *m_name = nullptr;
    QLabel *m_streak = nullptr;
    QPushButton *m_logout = nullptr;
    IconView *m_bindingIcon = nullptr;
    QLabel *m_boundPill = nullptr;
    ElidedLabel *m_bindingLine = nullptr;
    QGridLayout *m_statsGrid = nullptr;
    QList<StatCard *> m_stats;
};
