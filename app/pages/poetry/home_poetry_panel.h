#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>

#include <optional>

class QPushButton;
class QVBoxLayout;

// The poetry panel of the home page: the day's recommended poem and today's recitation with
// its check-in, under the home page's poetry entry card. It opens the poetry section as a
// screen of its own and reloads when that closes, and whenever the session or user changes.
class HomePoetryPanel : public QWidget
{
    Q_OBJECT
public:
    explicit HomePoetryPanel(QWidget *entry, QWidget *parent = nullptr);

    const std::optional<QJsonObject> &data() const { return m_data; }
    const std::optional<QString> &error() const { return m_error; }
    bool isBusy() const { return m_busy; }
    // The recitation button ("完成一首" or "去挑一首"), null until an answer is shown.
    QPushButton *dailyButton() const { return m_dailyButton; }

    QCoro::Task<> load();

private:
    void render();
    QWidget *buildRecommendation(const QJsonObject &data);
    QWidget *buildDaily(const QJsonObject &data);
    QCoro::Task<> complete();
    QCoro::Task<> open(std::optional<QString> slug, std::optional<QString> category);

    std::optional<QJsonObject> m_data;
    std::optional<QString> m_error;
    bool m_busy = false;
    int m_loadSeq = 0;

    QVBoxLayout *m_body;
    QPointer<QPushButton> m_dailyButton;
};
