/*
 * Shows the poetry section as a top bar above a host that displays the view for the top route of a
 * stack. Callbacks from the bar and from the views lead to the page's navigation methods, which
 * change the stack and then call render(). render() updates the bar and replaces the view only
 * when its class or key differs, so a view whose route still matches keeps its state. Replaced
 * views are deleted later, because one of them may have started the change.
 */
#include "pages/poetry/poetry_page.h"

#include "pages/poetry/poetry_search_field.h"
#include "pages/poetry/poetry_theme.h"
#include "pages/poetry/poetry_views.h"
#include "widgets/buttons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Below this width the top bar drops its tagline and puts the search field on a line of its own.
constexpr int kCompactWidth = 760;
constexpr int kSearchFieldWidth = 300;
constexpr int kSearchFieldMinimumWidth = 160;

struct TabSpec
{
    // Refers to one of the poetry_route strings without copying it. Those live at namespace scope
    // and so outlast the table built in the TopBar constructor.
    const QString &key;
    const char16_t *label;
};

} // namespace

// ---- Top bar ----

class PoetryPage::TopBar : public QWidget
{
public:
    TopBar(std::function<void(const QString &)> onTab, std::function<void()> onBack,
           std::function<void(const QString &)> onSearch, QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("poetryTopBar"));
        m_column = new QVBoxLayout(this);
        m_column->setSpacing(12);
        m_row = new QHBoxLayout;
        m_row->setSpacing(0);
        m_column->addLayout(m_row);
        m_secondLine = new QHBoxLayout;
        m_secondLine->setContentsMargins(0, 0, 0, 0);
        m_column->addLayout(m_secondLine);

        m_back = makeIconButton(QStringLiteral("arrow_back"), QStringLiteral("返回"), this, 20,
                                poetry_colors::title);
        m_back->setObjectName(QStringLiteral("poetryBack"));
        connect(m_back, &QToolButton::clicked, this, [onBack = std::move(onBack)] { onBack(); });
        m_row->addWidget(m_back);
        m_backGap = new QWidget(this);
        m_backGap->setFixedWidth(8);
        m_row->addWidget(m_backGap);

        auto *brand = new QLabel(QStringLiteral("觅句"), this);
        brand->setObjectName(QStringLiteral("poetryBrand"));
        brand->setTextFormat(Qt::PlainText);
        poetrySerif(22, {.letterSpacing = 4, .weight = QFont::Bold}).applyTo(brand);
        m_row->addWidget(brand, 0, Qt::AlignVCenter);

        m_taglineGap = new QWidget(this);
        m_taglineGap->setFixedWidth(10);
        m_row->addWidget(m_taglineGap);
        m_tagline = new QLabel(QStringLiteral("在诗词里，与四时相逢"), this);
        m_tagline->setObjectName(QStringLiteral("poetryTagline"));
        m_tagline->setTextFormat(Qt::PlainText);
        poetrySans(12.5, poetry_colors::secondary).applyTo(m_tagline);
        m_row->addWidget(m_tagline, 0, Qt::AlignVCenter);

        m_tabsGap = new QWidget(this);
        m_row->addWidget(m_tabsGap);
        const TabSpec tabs[] = {
            {poetry_route::home, u"首页"}, {poetry_route::quiz, u"测"}, {poetry_route::mine, u"我的"}};
        bool first = true;
        for (const TabSpec &tab : tabs) {
            if (!first)
                m_row->addSpacing(6);
            first = false;
            auto *pill = new PoetryTabPill(QString::fromUtf16(tab.label), 13.5, this);
            pill->setObjectName(QStringLiteral("poetryTab-") + tab.key);
            // Each pill's handler holds its own copies of onTab and the key, since the loop
            // variable and the constructor argument are gone by the time of a click.
            connect(pill, &QAbstractButton::clicked, this, [onTab, key = tab.key] { onTab(key); });
            m_tabs.append({tab.key, pill});
            m_row->addWidget(pill, 0, Qt::AlignVCenter);
        }
        m_row->addStretch(1);

        m_search = new PoetrySearchField(std::move(onSearch), this);
        // Until this call the search field is in neither row. The wide form is the starting point,
        // and the first resize corrects it if the bar is narrow.
        applyCompact(false);
    }

    PoetrySearchField *searchField() const { return m_search; }

    void setState(const QString &tab, bool canGoBack)
    {
        for (const auto &[key, pill] : m_tabs)
            pill->setSelected(key == tab);
        m_back->setVisible(canGoBack);
        // The gap is hidden along with the button, or 8 pixels would stay empty before the brand.
        m_backGap->setVisible(canGoBack);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        // A width of 759 gives the compact form, 760 the wide one.
        applyCompact(event->size().width() < kCompactWidth);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(QRect(0, height() - 1, width(), 1), QColor(poetry_colors::hairline));
    }

private:
    void applyCompact(bool compact)
    {
        // Resizing from 800 to 900 stops here, so the field is moved only when the limit is
        // crossed. m_laidOut lets the constructor's first call through, although m_compact already
        // equals the value passed.
        if (m_laidOut && compact == m_compact)
            return;
        m_laidOut = true;
        m_compact = compact;
        const int side = compact ? 12 : 28;
        // 16 below, plus the 1-pixel rule.
        m_column->setContentsMargins(side, 18, side, 17);
        m_tagline->setVisible(!compact);
        m_taglineGap->setVisible(!compact);
        m_tabsGap->setFixedWidth(compact ? 10 : 28);

        // The field sits in at most one of the rows, and removing it from a layout that doesn't
        // hold it does nothing. So both are cleared without checking which one has it.
        m_row->removeWidget(m_search);
        m_secondLine->removeWidget(m_search);
        if (compact) {
            // Both limits of the wide form have to be lifted, or the field would stay at most 300
            // wide on a line of its own.
            m_search->setMinimumWidth(0);
            m_search->setMaximumWidth(QWIDGETSIZE_MAX);
            m_secondLine->addWidget(m_search);
        } else {
            // 300 wide; it gives way a little just above the compact width rather than hold
            // the whole bar (and so the page) wider than the compact width.
            m_search->setMinimumWidth(kSearchFieldMinimumWidth);
            m_search->setMaximumWidth(kSearchFieldWidth);
            m_row->addWidget(m_search, 1, Qt::AlignVCenter);
        }
        m_column->setSpacing(compact ? 12 : 0);
    }

    QVBoxLayout *m_column;
    QHBoxLayout *m_row;
    QHBoxLayout *m_secondLine;
    QToolButton *m_back;
    QWidget *m_backGap;
    QWidget *m_taglineGap;
    QLabel *m_tagline;
    QWidget *m_tabsGap;
    QList<std::pair<QString, PoetryTabPill *>> m_tabs;
    PoetrySearchField *m_search;
    bool m_compact = false;
    bool m_laidOut = false;
};

// ---- Page ----

PoetryPage::PoetryPage(std::optional<QString> slug, std::optional<QString> category,
                       std::function<void()> onExit, QWidget *parent)
    : QWidget(parent), m_stack(slug, category, bool(onExit)), m_onExit(std::move(onExit))
{
    setObjectName(QStringLiteral("PoetryPage"));
    setAutoFillBackground(true);
    // Starts from the current palette so that only the window colour changes. It shows because
    // autoFillBackground is on.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, poetry_colors::pageBackground);
    setPalette(palette);

    // The callbacks hold the page through a QPointer, which turns null when the page is destroyed,
    // so a late call does nothing.
    QPointer self(this);
    m_topBar = new TopBar(
        [self](const QString &tab) {
            if (self)
                self->switchTab(tab);
        },
        [self] {
            if (self)
                self->pop();
        },
        [self](const QString &text) {
            if (self)
                self->openSearch(text);
        },
        this);

    m_viewHost = new QWidget(this);
    m_viewHost->setObjectName(QStringLiteral("poetryViewHost"));
    auto *hostLayout = new QVBoxLayout(m_viewHost);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    hostLayout->setSpacing(0);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_topBar);
    column->addWidget(m_viewHost, 1);

    // Builds the first view, so it has to come after the top bar, the view host and the host's
    // layout exist.
    render();
}

PoetryPage::~PoetryPage() = default;

PoetrySearchField *PoetryPage::searchField() const
{
    return m_topBar->searchField();
}

void PoetryPage::push(const PoetryRoute &route)
{
    m_stack.push(route);
    render();
}

void PoetryPage::replace(const PoetryRoute &route)
{
    m_stack.replace(route);
    render();
}

void PoetryPage::pop()
{
    switch (m_stack.pop()) {
    case PoetryRouteStack::Pop::Exit:
        // The host closes the screen holding this page; a second back meanwhile must not make
        // it close whatever lies beneath too.
        if (!m_exitRequested && m_onExit) {
            m_exitRequested = true;
            // The callback may destroy this page and m_onExit with it. The local copy keeps the
            // function alive while it runs, and nothing of the page is used after the call.
            const std::function<void()> onExit = m_onExit;
            onExit();
        }
        return;
    case PoetryRouteStack::Pop::Popped:
        render();
        return;
    case PoetryRouteStack::Pop::Nothing:
        return;
    }
}

void PoetryPage::popToRoot()
{
    m_stack.popToRoot();
    render();
}

void PoetryPage::switchTab(const QString &tab)
{
    // Choosing the selected tab again changes nothing, so the views opened above its root stay.
    if (m_stack.switchTab(tab))
        render();
}

void PoetryPage::openSearch(const QString &text)
{
    // Trimmed here as well as in the stack, because the field is changed first: blank text must
    // leave both the field and the stack as they are.
    const QString query = text.trimmed();
    if (query.isEmpty())
        return;
    PoetrySearchField *field = searchField();
    // A search can also come from a view through context.search, so the field is made to show the
    // query being run.
    field->setText(query);
    field->setCursorPosition(int(query.size()));
    // The result can be ignored, since the query is already known not to be empty.
    m_stack.openSearch(query);
    render();
}

void PoetryPage::render()
{
    // Done before the early return below, so the back button and the selected tab follow the stack
    // even when the view is kept.
    m_topBar->setState(m_stack.tab(), m_stack.canGoBack());

    // This refers to an element inside the stack, so the stack must not change before the last use
    // of `route` below.
    const PoetryRoute &route = m_stack.current();
    // A poem gives "PoemDetailView", a line break and "poetry-detail-a". The class is included
    // because the tag list has an empty key.
    const QString identity = poetryViewClass(route) + QLatin1Char('\n') + poetryViewKey(route);
    if (m_view && identity == m_viewIdentity)
        return; // the same view: it keeps its state and loads nothing again

    if (m_view) {
        // The old view may be the one whose signal brought us here: it goes once that returns.
        QWidget *old = m_view;
        // The old view exists until control returns to the event loop. Taking it out of the layout
        // and hiding it now keeps it from sharing the host with the new view until then.
        m_viewHost->layout()->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    m_viewIdentity = identity;
    m_view = buildView(route);
    m_view->setProperty(viewKeyProperty, poetryViewKey(route));
    m_viewHost->layout()->addWidget(m_view);
    // A child added to a host that is already on screen starts hidden.
    m_view->show();
}

// Gives the view everything it needs to navigate without knowing the page: its route and a set of
// callbacks that lead back to the page's own methods. The registry then builds the view with the
// host as its parent.
QWidget *PoetryPage::buildView(const PoetryRoute &route)
{
    QPointer self(this);
    // Every callback acts on the page as it is when it runs; a view that outlives the page
    // (deleted later) reaches nothing.
    const auto act = [self](auto &&action) {
        return [self, action](auto &&...args) {
            if (self)
                action(self.data(), args...);
        };
    };

    PoetryViewContext context;
    context.route = route;
    context.openPoem = act([](PoetryPage *page, const QString &slug) {
        page->push(PoetryRoute::withSlug(poetry_route::detail, slug));
    });
    context.openAuthor = act([](PoetryPage *page, const QString &slug) {
        page->push(PoetryRoute::withSlug(poetry_route::author, slug));
    });
    context.openTag = act([](PoetryPage *page, const QString &slug) {
        page->push(PoetryRoute::withSlug(poetry_route::tag, slug));
    });
    context.openCategory = act([](PoetryPage *page, const QString &slug) {
        page->push(PoetryRoute::withSlug(poetry_route::category, slug));
    });
    // The author list is the author kind without a slug, while the tag list has a kind of its own.
    context.openAuthorList = act([](PoetryPage *page) { page->push(PoetryRoute::of(poetry_route::author)); });
    context.openTagList = act([](PoetryPage *page) { page->push(PoetryRoute::of(poetry_route::tags)); });
    context.search = act([](PoetryPage *page, const QString &text) { page->openSearch(text); });
    context.playQuiz = act(
        [](PoetryPage *page, qint64 id) { page->push(PoetryRoute::session(poetry_route::quizPlay, id)); });
    context.openDuel = act([](PoetryPage *page) { page->push(PoetryRoute::of(poetry_route::feihualing)); });
    context.openQuizRecords =
        act([](PoetryPage *page) { page->push(PoetryRoute::of(poetry_route::quizRecords)); });
    context.openRank = act([](PoetryPage *page) { page->push(PoetryRoute::of(poetry_route::rank)); });
    // The result takes the place of the running quiz: quiz, quiz-play(7) becomes quiz,
    // quiz-result(7), and going back leads to quiz, not into the finished session.
    context.showQuizResult = act([](PoetryPage *page, qint64 id) {
        page->replace(PoetryRoute::session(poetry_route::quizResult, id));
    });
    context.playQuizAgain = act(
        [](PoetryPage *page, qint64 id) { page->replace(PoetryRoute::session(poetry_route::quizPlay, id)); });
    // Pushed, unlike the result of a quiz just played, so going back returns to the view it was
    // opened from.
    context.openQuizRecord = act(
        [](PoetryPage *page, qint64 id) { page->push(PoetryRoute::session(poetry_route::quizResult, id)); });
    context.backToRoot = act([](PoetryPage *page) { page->popToRoot(); });

    return PoetryViewRegistry::instance().build(context, m_viewHost);
}
