#pragma once

#include "services/json_body.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class AppError;

// The rules of the wordbook list: card order, status texts, covers and the texts of failures.
namespace wordbooklist {

// Pinned wordbooks first; otherwise the server's order (a stable sort on the pin flag alone).
QList<QJsonObject> sortedBooks(const QList<QJsonObject> &books);
// The reviews of every wordbook together: the sum of their `to_review`.
qint64 totalToReview(const QList<QJsonObject> &books);
// The first wordbook, in card order, with a review due: where "开始复习" leads.
std::optional<qint64> firstBookToReview(const QList<QJsonObject> &sortedBooks);

// "还没有单词", "已学习 N%" or "今日复习 N 个".
QString statusText(const QJsonObject &book);
// The description, else a line that says how the wordbook came to be.
QString descriptionText(const QJsonObject &book);
// The title on a drawn cover: a name of three or more words keeps its first two, one per line.
QString coverTitle(const QString &name);
// The small label at the top of a drawn cover, by `source_type`.
QString coverKindLabel(const QString &sourceType);

// The trimmed name of a new wordbook, or nothing when only blanks were typed.
std::optional<QString> newBookName(const QString &typed);
// What POST /wordbooks gets for a wordbook made by hand.
JsonBody createBody(const QString &name);
// The snack bar of a failed create: the server's message, else a fixed text.
QString createFailureText(const AppError &error);

} // namespace wordbooklist

// The user's wordbooks as the list page shows them, with the list's three calls. The answers
// of overlapping loads never go back in time: one that was asked for before the list now shown
// is dropped.
class WordbookList : public QObject
{
    Q_OBJECT
public:
    explicit WordbookList(QObject *parent = nullptr);

    // As the server sent them.
    const QList<QJsonObject> &books() const { return m_books; }
    QList<QJsonObject> sortedBooks() const { return wordbooklist::sortedBooks(m_books); }
    // Until the first load has ended, well or not.
    bool isLoading() const { return m_loading; }

    // Loads the list; a failure keeps what is shown and says nothing. Never throws.
    QCoro::Task<> load();
    // Creates a wordbook by hand and reloads the list; the text to show when it failed.
    QCoro::Task<std::optional<QString>> create(QString name);
    // Flips a wordbook's pin and reloads; a failure changes nothing and says nothing.
    QCoro::Task<> togglePin(qint64 wordbookId);
    // load() without waiting for it.
    void reload();

Q_SIGNALS:
    void changed();

private:
    QList<QJsonObject> m_books;
    bool m_loading = true;
    quint64 m_requested = 0;
    quint64 m_shown = 0;
};
