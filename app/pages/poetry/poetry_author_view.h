#pragma once

#include "pages/poetry/poetry_author_logic.h"
#include "pages/poetry/poetry_paged_list.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QVBoxLayout;

// The authors of the section. Without a slug: every author, paged as the list scrolls. With one:
// the author's page (name, alias, dynasty, short description, styles, biography, representative
// poems) above all of the author's poems, paged and searchable.
class PoetryAuthorView : public QWidget
{
    Q_OBJECT
public:
    using OpenSlug = std::function<void(const QString &slug)>;

    PoetryAuthorView(std::optional<QString> slug, OpenSlug onOpenPoem, OpenSlug onOpenAuthor,
                     OpenSlug onOpenTag, QWidget *parent = nullptr);

    bool isListMode() const { return m_slug.isEmpty(); }
    QJsonArray authors() const { return m_authors->entries(); }
    QJsonObject author() const { return m_author; }
    QJsonArray poems() const { return m_poems->entries(); }
    // The field that searches the author's poems (null in list mode and until the page shows).
    QLineEdit *poemSearchField() const { return m_field; }

    // The whole load (also the retry).
    QCoro::Task<> load();
    // The next page of the list shown, when one is due.
    QCoro::Task<> loadMore();
    // Searches the author's poems for the field's text.
    QCoro::Task<> submitSearch();

private:
    QCoro::Task<> reloadPoems(QString query);
    QCoro::Task<> loadMorePoems();
    void render();
    void renderList(QVBoxLayout *column);
    void renderAuthor(QVBoxLayout *column);
    QWidget *authorCard(const QJsonObject &author);
    void renderPoems();
    void open(const OpenSlug &target, const QString &slug);

    QString m_slug;
    OpenSlug m_onOpenPoem;
    OpenSlug m_onOpenAuthor;
    OpenSlug m_onOpenTag;
    QJsonObject m_author;
    bool m_loading = true;
    QString m_error;
    int m_loadCounter = 0;
    PoetryPagedList *m_authors;
    PoetryPagedList *m_poems;
    poetry_author::PoemsPager m_poemsPager;
    // The text last searched in the author's poems (what the field held when submitted).
    QString m_submitted;

    QVBoxLayout *m_layout;
    QPointer<QWidget> m_content;
    QPointer<QLineEdit> m_field;
    QPointer<QLabel> m_poemsCount;
};
