#pragma once

#include "pages/page_callbacks.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <vector>

class LazyRows;
class PageScroll;
class QLabel;
class QStackedWidget;
class WordbookCatalog;
class WordbookCatalogView;
class WordbookList;

// The words section: the user's wordbooks as cards (pinned first), today's reviews, a new
// wordbook by hand, and the catalogue of books whose word lists can be imported. Opening a
// wordbook goes through the shell.
class WordbookPage : public QWidget
{
    Q_OBJECT
public:
    explicit WordbookPage(OpenById openWordbookDetail, QWidget *parent = nullptr);
    ~WordbookPage() override;

    WordbookList *list() const { return m_list; }
    WordbookCatalog *catalog() const { return m_catalog; }
    bool showsCatalog() const;
    // The card widgets there are (those near the view), in the order shown.
    QList<QWidget *> cards() const;
    // The grid of cards, which makes them as they come into sight.
    LazyRows *cardGrid() const { return m_grid; }

    // The list view's buttons (also for tests).
    void openCreateDialog();
    void openCatalog();
    void showList();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildListView();
    QWidget *buildEmptyState();
    QWidget *buildCard(int position);
    int cardHeight(int position, int cardWidth) const;
    void renderList();
    void applyContentWidth();
    void startReview();
    QCoro::Task<> createBook();
    QCoro::Task<> addFromCatalog(QJsonObject entry);

    OpenById m_openWordbookDetail;
    WordbookList *m_list;
    WordbookCatalog *m_catalog;

    QStackedWidget *m_views = nullptr;
    PageScroll *m_scroll = nullptr;
    QWidget *m_content = nullptr;
    QWidget *m_reviewCard = nullptr;
    QLabel *m_reviewCount = nullptr;
    QLabel *m_bookCount = nullptr;
    QStackedWidget *m_body = nullptr;
    LazyRows *m_grid = nullptr;
    QList<QJsonObject> m_shownBooks;
    // What a card's height is besides its two clamped texts.
    mutable int m_cardChrome = -1;
    // Each shown card's texts measured on one line (negative: a text that breaks lines itself).
    struct CardTexts
    {
        bool measured = false;
        qreal title = 0;
        qreal description = 0;
    };
    mutable std::vector<CardTexts> m_cardTexts;
    // Advances by text, as many books share a description: each text is shaped once per list.
    mutable QHash<QString, qreal> m_titleAdvances;
    mutable QHash<QString, qreal> m_descriptionAdvances;
    WordbookCatalogView *m_catalogView = nullptr;
};
