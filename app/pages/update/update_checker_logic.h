#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <optional>

// A newer release that the server offers.
struct AppUpdate
{
    QString version;
    QString downloadUrl;
    QString releaseNotes; // may be empty
    bool forceUpdate = false;

    static AppUpdate fromJson(const QJsonObject &object);
};

// Asks the server whether a newer release exists; nothing on any failure, so a broken check
// only means that no upgrade button shows.
QCoro::Task<std::optional<AppUpdate>> fetchAvailableUpdate();

// The install action of the update dialog and what the dialog shows for it, apart from drawing.
class AppUpdateInstall : public QObject
{
    Q_OBJECT
public:
    enum class State { Ready, Downloading, Launched, Failed };

    explicit AppUpdateInstall(AppUpdate update, QObject *parent = nullptr);

    const AppUpdate &update() const { return m_update; }
    bool force() const { return m_update.forceUpdate; }
    State state() const { return m_state; }
    // The fraction received, or nothing while unknown.
    std::optional<double> progress() const { return m_progress; }
    std::optional<QString> failureMessage() const { return m_failureMessage; }

    // The progress as a whole percentage, 0 to 100; nothing while unknown.
    std::optional<int> percent() const;
    bool showsCloseButton() const { return !force() && m_state != State::Downloading; }
    bool showsButtonRow() const { return m_state != State::Downloading && m_state != State::Launched; }
    bool showsLaterButton() const { return showsButtonRow() && !force(); }
    bool showsBrowserButton() const { return showsButtonRow() && force() && m_state == State::Failed; }
    QString installButtonText() const;
    // Whether a close that none of the dialog's own buttons made may go ahead.
    bool allowsOutsideClose() const { return !force() && m_state != State::Downloading; }

    // Downloads, verifies and opens the package; does nothing while a download runs.
    QCoro::Task<> install();
    // Hands the package address to the browser; nothing is reported either way.
    void openInBrowser() const;

Q_SIGNALS:
    // The state, the shown percentage or the message changed.
    void changed();

private:
    void setState(State state, std::optional<QString> failureMessage = std::nullopt);

    AppUpdate m_update;
    State m_state = State::Ready;
    std::optional<double> m_progress;
    std::optional<QString> m_failureMessage;
};
