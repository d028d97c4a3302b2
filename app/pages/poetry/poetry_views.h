#pragma once

#include "pages/poetry/poetry_navigation_logic.h"

#include <QHash>
#include <QString>

#include <functional>

class QWidget;

// What the poetry page hands the view of its top route: the route and the plain callbacks
// through which a view moves inside the section. A view never touches the stack itself; it
// reads what it needs and ignores the rest.
struct PoetryViewContext
{
    using OpenSlug = std::function<void(const QString &slug)>;
    using OpenSession = std::function<void(qint64 sessionId)>;
    using Action = std::function<void()>;

    PoetryRoute route;

    // Push a poem, an author, a tag or a category (an empty category slug: the overview).
    OpenSlug openPoem;
    OpenSlug openAuthor;
    OpenSlug openTag;
    OpenSlug openCategory;
    // Push the author list, the tag list.
    Action openAuthorList;
    Action openTagList;
    // Replaces the open search (if any) by a search for the text, and writes it into the
    // search field; blank texts are ignored.
    std::function<void(const QString &text)> search;

    // The quiz tab: a started session is pushed to be played; the duel, the records and the rank
    // are pushed.
    OpenSession playQuiz;
    Action openDuel;
    Action openQuizRecords;
    Action openRank;
    // A finished session replaces the one being played by its result; "again" replaces a result
    // by a new session; a record pushes its result; back to the tab root.
    OpenSession showQuizResult;
    OpenSession playQuizAgain;
    OpenSession openQuizRecord;
    Action backToRoot;
};

using PoetryViewBuilder = std::function<QWidget *(const PoetryViewContext &context, QWidget *parent)>;

// The views of the poetry section by route kind. Each view registers its builder in a file of
// its own with a PoetryViewArea at file scope. "home" also serves every unknown kind.
class PoetryViewRegistry
{
public:
    static PoetryViewRegistry &instance();

    void add(const QString &kind, PoetryViewBuilder builder);
    bool has(const QString &kind) const { return m_builders.contains(kind); }
    QWidget *build(const PoetryViewContext &context, QWidget *parent) const;

    // Forgets every builder and registers the areas again (tests put their own in after).
    void reset();

private:
    PoetryViewRegistry();

    QHash<QString, PoetryViewBuilder> m_builders;
};

// A view's registration, at file scope beside it:
//   const PoetryViewArea area([](PoetryViewRegistry &r) { r.add(poetry_route::tag, &buildTagView); });
class PoetryViewArea
{
public:
    using Register = void (*)(PoetryViewRegistry &registry);
    explicit PoetryViewArea(Register registerViews);
};
