#pragma once

#include "pages/word_roots/word_roots_logic.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class LazyRows;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class ThinProgressBar;
class QVBoxLayout;
class WordRootDetailView;

// What the detail view hands the views of its 卡片 and 练习 tabs: the shared root record and the
// view's own operations, so every tab sees and makes the same saves and marks.
struct WordRootTabContext
{
    qint64 rootNo = 0;
    std::shared_ptr<word_roots::RootRecord> record;
    std::function<void(const word_roots::EntryRef &entry, const QString &state)> setEntryState;
    std::function<void(const QString &word)> speak;
    std::function<void(const QString &text)> toast;
    // Reports every patch of the record (recordChanged), also a rollback; may be null.
    QPointer<WordRootDetailView> view;
};
using WordRootTabBuilder = std::function<QWidget *(const WordRootTabContext &context, QWidget *parent)>;

// The 卡片 (1) and 练习 (2) tabs register their view in a file of their own:
//   const WordRootTabArea area(1, &buildFlashCards);
class WordRootTabArea
{
public:
    WordRootTabArea(int tab, WordRootTabBuilder builder);
    static WordRootTabBuilder builder(int tab);
};

// One root under four tabs: the overview (讲解), flash cards (卡片), exercises (练习) and the
// saved words (收藏). The view owns the root record while it lives; saving the root, saving a
// word and marking a word are optimistic and roll back when their call fails.
class WordRootDetailView : public QWidget
{
    Q_OBJECT
public:
    WordRootDetailView(qint64 rootNo, std::function<void()> onBack, QWidget *parent = nullptr);

    std::shared_ptr<word_roots::RootRecord> record() const { return m_record; }
    int tab() const { return m_tab; }
    void setTab(int tab);

    QCoro::Task<> load();
    QCoro::Task<> toggleRootSaved();
    QCoro::Task<> toggleEntrySaved(word_roots::EntryRef entry);
    QCoro::Task<> setEntryState(word_roots::EntryRef entry, QString state);
    void speak(const QString &word);

Q_SIGNALS:
    void rendered();
    // The record was patched: a save, a mark, or the rollback of one.
    void recordChanged();

private:
    void render();
    void renderTab();
    void renderTopBar();
    void buildTopBar();
    // The overview's marks, stars and chosen form on its kept widgets; another tab is drawn again.
    void refreshOverview();
    QWidget *buildHero(const QJsonObject &root);
    QWidget *buildEntryCard(const word_roots::EntryRef &ref, const QJsonObject &entry, QWidget *parent);
    // The main entries of the chosen form, in order.
    QList<word_roots::EntryRef> entriesOfForm() const;
    void toast(const QString &text);
    QWidget *buildOverview();
    QWidget *buildSaved();
    QWidget *buildSavedRow(const word_roots::RootRecord &record, const word_roots::EntryRef &ref,
                           QWidget *parent);

    qint64 m_rootNo;
    std::function<void()> m_onBack;
    std::shared_ptr<word_roots::RootRecord> m_record;
    QString m_error;
    int m_loads = 0;
    int m_tab = 0;
    QString m_form; // the overview's chosen form; empty: all

    QVBoxLayout *m_layout;
    QPointer<QWidget> m_content;
    QPointer<QWidget> m_topBar;
    QPointer<QScrollArea> m_tabScroll;
    QPointer<QToolButton> m_rootStar;
    QList<QPushButton *> m_tabButtons;
    // The overview's parts that follow the record, kept while it is shown. A root may hold
    // thousands of entries: cards are made only for those in sight.
    struct Overview
    {
        QPointer<QLabel> mastered;
        ThinProgressBar *progress = nullptr;
        QList<std::pair<QString, QPushButton *>> forms;
        QPointer<LazyRows> entries;
        // The entries the rows hold (a view left behind, waiting for its deletion, keeps its own)
        // and the form they were chosen by.
        std::shared_ptr<QList<word_roots::EntryRef>> shown;
        QString shownForm;
    };
    Overview m_overview;
};
