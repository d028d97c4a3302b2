#include "pages/poetry/poetry_views.h"

#include "pages/poetry/poetry_theme.h"
#include "widgets/buttons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <vector>

namespace {

std::vector<PoetryViewArea::Register> &areas()
{
    static std::vector<PoetryViewArea::Register> list;
    return list;
}

} // namespace

PoetryViewArea::PoetryViewArea(Register registerViews)
{
    areas().push_back(registerViews);
}

PoetryViewRegistry &PoetryViewRegistry::instance()
{
    static PoetryViewRegistry registry;
    return registry;
}

PoetryViewRegistry::PoetryViewRegistry()
{
    reset();
}

void PoetryViewRegistry::reset()
{
    m_builders.clear();
    for (const PoetryViewArea::Register registerViews : areas())
        registerViews(*this);
}

void PoetryViewRegistry::add(const QString &kind, PoetryViewBuilder builder)
{
    m_builders.insert(kind, std::move(builder));
}

QWidget *PoetryViewRegistry::build(const PoetryViewContext &context, QWidget *parent) const
{
    // The poetry home stands in for any kind the section does not know.
    const QString kind =
        poetry_route::all().contains(context.route.kind) ? context.route.kind : poetry_route::home;
    const auto it = m_builders.constFind(kind);
    if (it != m_builders.constEnd() && *it)
        return (*it)(context, parent);
    return buildPoetryPlaceholderView(context, parent);
}

// ---- Placeholder ----

class PoetryPlaceholderView : public QWidget
{
public:
    PoetryPlaceholderView(const PoetryViewContext &context, QWidget *parent) : QWidget(parent)
    {
        const PoetryRoute &route = context.route;
        const QString viewClass = poetryViewClass(route);
        setObjectName(viewClass);

        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(28, 24, 28, 40);
        column->setSpacing(10);

        auto *title = new QLabel(viewClass);
        title->setTextFormat(Qt::PlainText);
        poetrySerif(26, {.letterSpacing = 2, .weight = QFont::Bold}).applyTo(title);
        column->addWidget(title);

        const QString key = poetryViewKey(route);
        auto *note = new QLabel(QStringLiteral("视图 ") + (key.isEmpty() ? QStringLiteral("（无键）") : key) +
                                QStringLiteral(" · 此视图正在建设中"));
        note->setObjectName(QStringLiteral("poetryPlaceholderKey"));
        note->setTextFormat(Qt::PlainText);
        note->setWordWrap(true);
        poetrySans(13.5, poetry_colors::hint).applyTo(note);
        column->addWidget(note);

        auto *actions = new QHBoxLayout;
        actions->setSpacing(8);
        const auto add = [&](const QString &label, const std::function<void()> &action) {
            if (!action)
                return;
            auto *button = makeButton(ButtonKind::Outlined, label);
            connect(button, &QPushButton::clicked, this, [action] { action(); });
            actions->addWidget(button);
        };
        // The ways on that need no data, so the section can be walked before its views land.
        if (route.kind == poetry_route::home || !poetry_route::all().contains(route.kind)) {
            add(QStringLiteral("全部分类"),
                context.openCategory ? [open = context.openCategory] { open({}); } : std::function<void()>());
            add(QStringLiteral("更多诗人"), context.openAuthorList);
            add(QStringLiteral("更多标签"), context.openTagList);
        } else if (route.kind == poetry_route::quiz) {
            add(QStringLiteral("测试记录"), context.openQuizRecords);
            add(QStringLiteral("飞花令"), context.openDuel);
            add(QStringLiteral("排行榜"), context.openRank);
        } else if (route.kind == poetry_route::quizResult) {
            add(QStringLiteral("返回测试"), context.backToRoot);
        }
        actions->addStretch(1);
        column->addLayout(actions);
        column->addStretch(1);
    }
};

QWidget *buildPoetryPlaceholderView(const PoetryViewContext &context, QWidget *parent)
{
    return new PoetryPlaceholderView(context, parent);
}
