#pragma once

#include "services/network_logger.h"

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QListView;
class QStackedWidget;
class QTabBar;
class QToolButton;

namespace debugnet {
class RecordListModel;
}

// A developer's view of the network log along the bottom of the window: the latest exchanges with
// a search field, one exchange's headers and bodies, and copies of it as URL, cURL or fetch.
class DebugNetworkPanel : public QWidget
{
    Q_OBJECT
public:
    explicit DebugNetworkPanel(std::function<void()> onClose, QWidget *parent = nullptr);
    ~DebugNetworkPanel() override;

    QString query() const { return m_query; }
    NetworkRecordPtr selected() const { return m_selected; }
    // The records listed for the current query, newest first.
    QList<NetworkRecordPtr> filtered() const;

    void select(const NetworkRecordPtr &record);

    // The copy texts of one record.
    static QString fullUrl(const NetworkRecord &record);
    static QString toCurl(const NetworkRecord &record);
    static QString toFetch(const NetworkRecord &record);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void onUpdate();
    void refresh();
    void rebuildDetail();
    QWidget *buildHeadersTab(const NetworkRecord &record);
    QWidget *buildBodyTab(const std::optional<QString> &body, const std::optional<QString> &error);
    void showContextMenu(const NetworkRecordPtr &record, const QPoint &globalPos);
    void copyToClipboard(const QString &text, const QString &label);

    std::function<void()> m_onClose;
    NetworkLogger &m_logger;
    QString m_query;
    NetworkRecordPtr m_selected;
    // What the open detail was built from, so it is rebuilt only when the exchange moves on.
    QString m_detailSnapshot;

    QLabel *m_count = nullptr;
    QToolButton *m_back = nullptr;
    QLineEdit *m_search = nullptr;
    QWidget *m_searchSpacer = nullptr;
    QStackedWidget *m_body = nullptr;
    QListView *m_list = nullptr;
    QLabel *m_empty = nullptr;
    QWidget *m_detail = nullptr;
    QTabBar *m_tabs = nullptr;
    QStackedWidget *m_tabPages = nullptr;
    debugnet::RecordListModel *m_model = nullptr;
};
