#pragma once

#include "pages/page_callbacks.h"
#include "pages/shelf/import_queue_logic.h"
#include "pages/shelf/shelf_logic.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QWidget>

class NearEndWatcher;
class PageScroll;
class QLabel;
class QStackedWidget;
class QVBoxLayout;
class ImportQueueBar;
class ShelfRack;
class Spinner;

// The user's shelf: the books and series kept, as a rack of covers that loads 20 at a time and
// the next 20 near its end. A tap opens the reader (a multi-volume ebook asks which volume
// first) or the series page; a long press or right click offers pin, unpin and removal. Above
// the rack, the book-import tasks while the server reports any; a finished one reloads the shelf.
class ShelfPage : public QWidget
{
    Q_OBJECT
public:
    ShelfPage(OpenReader openReader, OpenById openSeries, PageAction openResources,
              QWidget *parent = nullptr);

    const shelf::ShelfList &list() const { return m_list; }
    ShelfRack *rack() const { return m_rack; }
    imports::ImportQueue *importQueue() const { return m_queue; }
    ImportQueueBar *importQueueBar() const { return m_queueBar; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildHeader();
    QWidget *buildEmptyState();
    QWidget *buildMoreIndicator();

    QCoro::Task<> load();
    QCoro::Task<> loadMore();
    void onNearEnd();
    bool isNearEnd() const;
    QCoro::Task<> openItem(QJsonObject entry);
    QCoro::Task<> showMenu(QJsonObject entry);
    QCoro::Task<> togglePin(QJsonObject entry);
    QCoro::Task<> remove(QJsonObject entry);
    QCoro::Task<bool> confirmRemoval(QJsonObject entry);
    void openResources();
    void showTasks();
    QCoro::Task<> retryTask(QJsonObject task);

    // Shows what the list holds: the spinner, the empty state or the rack and what is under it.
    void render();
    // After the list changed: asks for more at once when the rack does not reach the end.
    void checkNearEnd();

    OpenReader m_openReader;
    OpenById m_openSeries;
    PageAction m_openResources;
    shelf::ShelfList m_list;

    QVBoxLayout *m_column = nullptr;
    QWidget *m_header = nullptr;
    // The import queue's place, between the header and the body.
    QVBoxLayout *m_queueSlot = nullptr;
    imports::ImportQueue *m_queue = nullptr;
    ImportQueueBar *m_queueBar = nullptr;
    QStackedWidget *m_body = nullptr;
    QWidget *m_loadingView = nullptr;
    QWidget *m_emptyView = nullptr;
    PageScroll *m_scroll = nullptr;
    ShelfRack *m_rack = nullptr;
    Spinner *m_moreRing = nullptr;
    QLabel *m_noMore = nullptr;
    NearEndWatcher *m_nearEnd = nullptr;
};
