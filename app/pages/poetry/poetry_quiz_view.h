#pragma once

#include <QCoroTask>
#include <QJsonArray>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class PoetryCard;

// The "测" tab, the test centre: start a random or a recitation quiz, or open the verse duel,
// the weekly rank or the quiz records.
class PoetryQuizView : public QWidget
{
    Q_OBJECT
public:
    using Started = std::function<void(qint64 sessionId)>;
    using Action = std::function<void()>;
    PoetryQuizView(Started onStarted, Action onOpenDuel, Action onOpenRecords, Action onOpenRank,
                   QWidget *parent = nullptr);

    bool isStarting() const { return m_starting; }
    QString typeNames() const;

    QCoro::Task<> start(QString mode);

private:
    QCoro::Task<> loadTypes();
    void setStarting(bool starting);

    Started m_onStarted;
    Action m_onOpenDuel;
    Action m_onOpenRecords;
    Action m_onOpenRank;
    QJsonArray m_types;
    bool m_starting = false;

    QList<QPointer<PoetryCard>> m_modeCards;
    QLabel *m_typeNames;
};
