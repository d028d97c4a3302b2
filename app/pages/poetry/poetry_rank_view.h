#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>

#include <optional>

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

    std::optional<QJsonObject> m_answer;
    QString m_week;
    bool m_loading = true;
    QString m_error;
    // Raised by every load: an answer for a week the user has left is dropped.
    int m_loadCounter = 0;

    QVBoxLayout *m_layout;
    QPointer<QWidget> m_content;
};
