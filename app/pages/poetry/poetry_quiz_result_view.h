#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

// The result of one finished quiz session: score and appraisal, counts, accuracy and time, a
// share text, and the wrong answers to review. Finishing is repeatable on the server, so the
// result is read by finishing again (a finished session keeps its first time spent).
class PoetryQuizResultView : public QWidget
{
    Q_OBJECT
public:
    using OpenPoem = std::function<void(const QString &slug)>;
    using Again = std::function<void(qint64 sessionId)>;
    using Back = std::function<void()>;
    PoetryQuizResultView(qint64 sessionId, OpenPoem onOpenPoem, Again onAgain, Back onBack,
                         QWidget *parent = nullptr);

    bool isLoading() const { return m_loading; }
    bool isRestarting() const { return m_restarting; }
    std::optional<QJsonObject> result() const { return m_result; }

    QCoro::Task<> load();
    QCoro::Task<> again();
    // Puts the share text on the clipboard.
    void copyShareText();

Q_SIGNALS:
    void rendered();

private:
    void render();
    void setRestarting(bool restarting);

    qint64 m_sessionId;
    OpenPoem m_onOpenPoem;
    Again m_onAgain;
    Back m_onBack;
    std::optional<QJsonObject> m_result;
    bool m_loading = true;
    bool m_restarting = false;
    QString m_error;

    QVBoxLayout *m_layout;
    QPointer<QWidget> m_content;
    QPointer<QPushButton> m_againButton;
};
