/*
 * Turns the server's wordbook objects into the order, sums and texts of the list page, and holds
 * the list itself. The functions in the namespace keep no state and work only on what they are
 * given. WordbookList stores the objects of the newest answer untouched. Creating or pinning does
 * not edit them: on success it starts a reload, so the new state arrives through load() and its
 * changed() signal.
 */
#include "pages/vocabulary/wordbook_list_logic.h"

#include "pages/vocabulary/wordbook_model.h"
#include "services/api.h"
#include "services/api_wordbooks.h"
#include "services/async.h"
#include "services/json.h"

#include <QJsonArray>
#include <QPointer>
#include <QRegularExpression>

#include <algorithm>

namespace wordbooklist {

namespace {

qint64 count(const QJsonObject &book, const char *key)
{
    return json::integer(book, QLatin1StringView(key));
}

} // namespace

QList<QJsonObject> sortedBooks(const QList<QJsonObject> &books)
{
    QList<QJsonObject> out = books;
    // Two books with equal pin flags count as equal, so the stable sort leaves them as they came:
    // A, B pinned, C, D pinned becomes B, D, A, C.
    std::stable_sort(out.begin(), out.end(), [](const QJsonObject &a, const QJsonObject &b) {
        return json::flag(a, QLatin1StringView("is_pinned")) &&
               !json::flag(b, QLatin1StringView("is_pinned"));
    });
    return out;
}

qint64 totalToReview(const QList<QJsonObject> &books)
{
    qint64 total = 0;
    for (const QJsonObject &book : books)
        total = json::plus(total, count(book, "to_review"));
    return total;
}

std::optional<qint64> firstBookToReview(const QList<QJsonObject> &sortedBooks)
{
    // Follows the order it is given, so the caller has to sort first. Counts below one are passed
    // over.
    for (const QJsonObject &book : sortedBooks)
        if (count(book, "to_review") >= 1)
            return json::integer(book, QLatin1StringView("id"));
    return std::nullopt;
}

QString statusText(const QJsonObject &book)
{
    const qint64 words = count(book, "word_count");
    const qint64 mastered = count(book, "mastered");
    const qint64 due = count(book, "to_review");
    // The order of the checks matters. Zero words returns first, so the percentage below never has
    // zero as its whole. With 40 words and 5 due, 0 mastered gives "今日复习 5 个", while 10 mastered
    // gives the share of 10 in 40, although 5 are due.
    if (words == 0)
        return QStringLiteral("还没有单词");
    if (mastered < 1 && due >= 1)
        return QStringLiteral("今日复习 %1 个").arg(due);
    // Words that are neither mastered nor due yet: nothing learned so far.
    return QStringLiteral("已学习 %1%").arg(wordbook::roundedPercent(std::max<qint64>(mastered, 0), words));
}

QString descriptionText(const QJsonObject &book)
{
    const QString description = wordbook::textOr(book, QLatin1StringView("description"));
    if (!description.isEmpty())
        return description;
    if (wordbook::textOr(book, QLatin1StringView("source_type")) == QLatin1String("book"))
        return QStringLiteral("阅读绘本时收藏的重点单词");
    return QStringLiteral("手动收藏的单词");
}

QString coverTitle(const QString &name)
{
    // The Unicode option lets \s also match blanks outside ASCII, such as the full-width space.
    static const QRegularExpression blanks(QStringLiteral("\\s+"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    const QStringList parts = name.split(blanks);
    if (parts.size() >= 3)
        return parts.at(0) + QLatin1Char('\n') + parts.at(1);
    return name;
}

QString coverKindLabel(const QString &sourceType)
{
    if (sourceType == QLatin1String("book"))
        return QStringLiteral("PICTUREBOOK");
    if (sourceType == QLatin1String("imported"))
        return QStringLiteral("IMPORTED");
    return QStringLiteral("FAVORITES");
}

std::optional<QString> newBookName(const QString &typed)
{
    const QString name = typed.trimmed();
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

JsonBody createBody(const QString &name)
{
    return JsonBody{{QStringLiteral("name"), name},
                    {QStringLiteral("source_type"), QStringLiteral("manual")}};
}

QString createFailureText(const AppError &error)
{
    // The pointer form of dynamic_cast gives null for other kinds of AppError instead of throwing,
    // and those get the fixed text.
    if (const auto *api = dynamic_cast<const ApiException *>(&error))
        return api->message();
    return QStringLiteral("创建失败，请稍后重试");
}

} // namespace wordbooklist

WordbookList::WordbookList(QObject *parent) : QObject(parent)
{}

QCoro::Task<> WordbookList::load()
{
    // The list may be destroyed while the call is suspended, so members are touched after the
    // await only once this pointer has been checked.
    QPointer self(this);
    // Tickets number the requests. If loads 1 and 2 overlap and 2 answers first, m_shown becomes
    // 2, and the late answer 1 is dropped because 1 is not greater than 2.
    const quint64 ticket = ++m_requested;
    try {
        const QJsonArray answer = co_await WordbookApi::listWordbooks();
        if (!self)
            co_return;
        // An answer to a request older than the list on screen would undo a newer pin.
        if (ticket > m_shown) {
            m_shown = ticket;
            m_books.clear();
            for (const QJsonValue &value : answer)
                if (value.isObject())
                    m_books.append(value.toObject());
        }
    } catch (const AppError &) {
        if (!self)
            co_return;
    }
    // Failed loads and dropped answers come here too, so the loading state ends with whichever
    // load ends first.
    m_loading = false;
    Q_EMIT changed();
}

void WordbookList::reload()
{
    runDetached(load(), "wordbook list load");
}

QCoro::Task<std::optional<QString>> WordbookList::create(QString name)
{
    QPointer self(this);
    try {
        const JsonBody body = wordbooklist::createBody(name);
        co_await WordbookApi::createWordbook(body);
    } catch (const AppError &error) {
        // Uses no member, so it needs no check that the list still exists.
        co_return wordbooklist::createFailureText(error);
    }
    // The reload is started, not awaited: the caller gets its success before the new wordbook is
    // in books().
    if (self)
        reload();
    co_return std::nullopt;
}

QCoro::Task<> WordbookList::togglePin(qint64 wordbookId)
{
    QPointer self(this);
    try {
        co_await WordbookApi::toggleWordbookPin(wordbookId);
    } catch (const AppError &) {
        co_return;
    }
    if (self)
        reload();
}
