#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class PoetryCard;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The weekly poetry rank ("诗友榜"): this week's or last week's podium, the list below it and
// the user's own bar.
class PoetryRankView : public QWidget
{
    Q_OBJECT
public:
    explicit PoetryRankView(QWidget *parent = nullptr);

    QString week() const { return m_week; }
    bool isLoading() const { return m_loading; }

    QCoro::Task<> load();
    void switchWeek(const QString &week);

Q_SIGNALS:
    void rendered();

private:
    void render();
    void buildScreen();
    void fillScreen(const QJsonObject &answer);

    std::optional<QJsonObject> m_answer;
    QString m_week;
    bool m_loading = true;
    QString m_error;
    // Raised by every load: an answer for a week the user has left is dropped.
    int m_loadCounter = 0;

    QVBoxLayout *m_layout;
    // The loading or failure message, in the screen's place while it shows.
    QPointer<QWidget> m_state;
    // Made with the first answer and kept: a week's answer changes its parts in place.
    QPointer<QWidget> m_screen;
    QScrollArea *m_scroll = nullptr;
    QLabel *m_subtitle = nullptr;
    QList<QPushButton *> m_pills;
    QWidget *m_body = nullptr;
    QWidget *m_barHolder = nullptr;
    QPointer<PoetryCard> m_bar;
};
