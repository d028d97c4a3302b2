#pragma once

#include "pages/shelf/shelf_import_logic.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

// The book import panel: a share link is resolved by the server, what it found is shown, and
// "导入" turns it into an import task. From the link step the resource list can be pushed to
// pick a link.
class ShelfImportPanel : public QWidget
{
    Q_OBJECT
public:
    // At least this wide (the window), the panel is a dialog; below, a bottom sheet.
    static constexpr int dialogBreakpoint = 700;

    // `snackHost` shows the messages that outlive the panel.
    ShelfImportPanel(const QString &initialLink, bool inDialog, QPointer<QWidget> snackHost,
                     QWidget *parent = nullptr);

    shelfimport::Step step() const { return m_step; }
    std::optional<QString> error() const { return m_error; }
    bool inDialog() const { return m_inDialog; }
    QPlainTextEdit *linkField() const { return m_field; }
    // Its route closed (or is closing): answers that arrive now are dropped.
    void markClosed() { m_closed = true; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildHead();
    QWidget *buildLinkStep();
    QWidget *buildLoadingStep();
    QWidget *buildFoot();
    QWidget *buildFoundStep(const QJsonObject &record);
    void render();
    bool isOpen() const { return !m_closed; }

    QCoro::Task<> confirmLink();
    QCoro::Task<> doImport();
    QCoro::Task<> openResources();
    void reset();
    void closePanel();
    void setError(const std::optional<QString> &error);

    bool m_inDialog;
    QPointer<QWidget> m_snackHost;
    shelfimport::Step m_step = shelfimport::Step::Link;
    std::optional<QString> m_error;
    std::optional<QJsonObject> m_found;
    bool m_importing = false;
    bool m_submitted = false;
    bool m_closed = false;
    bool m_focusedOnce = false;

    QLabel *m_heading = nullptr;
    QLabel *m_hint = nullptr;
    QWidget *m_stepScroll = nullptr;
    QStackedWidget *m_body = nullptr;
    QWidget *m_linkStep = nullptr;
    QWidget *m_loadingStep = nullptr;
    QWidget *m_foundStep = nullptr;
    QPlainTextEdit *m_field = nullptr;
    QWidget *m_errorRow = nullptr;
    QLabel *m_errorText = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_confirm = nullptr;
    QPushButton *m_reset = nullptr;
    QPushButton *m_import = nullptr;
};

// Shows the import panel over `context` with `shareLink` in its field; true when an import task
// was submitted, false when it was closed any other way.
QCoro::Task<bool> showShelfImport(QPointer<QWidget> context, QString shareLink);
