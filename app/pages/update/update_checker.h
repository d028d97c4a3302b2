#pragma once

#include "pages/update/update_checker_logic.h"

#include <QAbstractButton>
#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QToolButton;
class IconView;

namespace update_detail {
class ProgressLine;
class StatusMessage;
} // namespace update_detail

// The update dialog's content: the release, the notes, the download with its progress and the
// buttons. A forced release starts its download by itself right after the first frame.
class AppUpdateDialog : public QWidget
{
    Q_OBJECT
public:
    AppUpdateDialog(AppUpdate update, QString currentVersion, QWidget *parent = nullptr);

    const AppUpdate &update() const { return m_install->update(); }
    QString currentVersion() const { return m_currentVersion; }
    bool force() const { return m_install->force(); }
    AppUpdateInstall *installAction() const { return m_install; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void render();
    void install();

    QString m_currentVersion;
    AppUpdateInstall *m_install;
    bool m_autoStarted = false;

    QToolButton *m_closeButton = nullptr;
    QWidget *m_statusArea = nullptr;
    QWidget *m_progressArea = nullptr;
    QLabel *m_progressText = nullptr;
    QLabel *m_progressPercent = nullptr;
    update_detail::ProgressLine *m_progressLine = nullptr;
    update_detail::StatusMessage *m_status = nullptr;
    QWidget *m_buttonRow = nullptr;
    QPushButton *m_laterButton = nullptr;
    QPushButton *m_browserButton = nullptr;
    QPushButton *m_installButton = nullptr;
};

// Shows the update dialog over `context`'s window as a modal dialog that neither a tap outside
// it nor Escape closes; completes when it closes.
QCoro::Task<> showAppUpdateDialog(QWidget *context, AppUpdate update);

// The small accent pill in the sidebar's account card while a newer release is pending.
class AppUpdateButton : public QAbstractButton
{
    Q_OBJECT
public:
    AppUpdateButton(QString version, std::function<void()> onTap, QWidget *parent = nullptr);

    QString version() const { return m_version; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString m_version;
    std::function<void()> m_onTap;
    bool m_hovered = false;
};

// The shell's side of the update check: the release found once after start, the sidebar's
// button while it is pending, and never more than one update dialog at a time. A forced
// release opens its dialog as soon as it is known.
class AppUpdatePrompt : public QObject
{
    Q_OBJECT
public:
    // Dialogs open over `context`'s window; the prompt lives as long as `context`.
    explicit AppUpdatePrompt(QWidget *context);

    std::optional<AppUpdate> pendingUpdate() const { return m_pending; }
    bool isDialogOpen() const { return m_dialogOpen; }

    // Asks the server (once per start); keeps a release it offers.
    QCoro::Task<> checkForUpdate();
    // Opens the dialog for the pending release unless there is none or one is open already.
    QCoro::Task<> openUpdateDialog();
    // The update button for the pending release, or null while none is pending.
    QWidget *makeButton(QWidget *parent);

Q_SIGNALS:
    void pendingUpdateChanged();

private:
    QPointer<QWidget> m_context;
    std::optional<AppUpdate> m_pending;
    bool m_checked = false;
    bool m_dialogOpen = false;
};
