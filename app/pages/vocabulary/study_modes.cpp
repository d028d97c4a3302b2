/*
 * Keeps one builder per study mode in a single table, indexed by the mode's enum value, which
 * StudyModeArea objects fill and build() reads.
 */
#include "pages/vocabulary/study_modes.h"

StudyModes &StudyModes::instance()
{
    // Constructed on first use, so a file-scope StudyModeArea can register before main() whatever
    // order the files are initialised in.
    static StudyModes modes;
    return modes;
}

StudyModeBuilder StudyModes::setBuilder(StudyMode mode, StudyModeBuilder builder)
{
    // After the swap the parameter holds the previous builder, possibly an empty one.
    std::swap(m_builders[int(mode)], builder);
    return builder;
}

bool StudyModes::has(StudyMode mode) const
{
    return bool(m_builders[int(mode)]);
}

QWidget *StudyModes::build(StudyMode mode, const StudyModeContext &context, QWidget *parent) const
{
    const StudyModeBuilder &builder = m_builders[int(mode)];
    return builder ? builder(context, parent) : nullptr;
}

QString StudyModes::title(StudyMode mode)
{
    switch (mode) {
    case StudyMode::Flashcards:
        return QStringLiteral("单词卡");
    case StudyMode::Quiz:
        return QStringLiteral("测试");
    case StudyMode::Matching:
        break;
    }
    return QStringLiteral("单词配对");
}

QString StudyModes::notReadyText(StudyMode mode)
{
    return QStringLiteral("「%1」即将开放，敬请期待").arg(title(mode));
}

StudyModeArea::StudyModeArea(StudyMode mode, StudyModeBuilder builder)
{
    StudyModes::instance().setBuilder(mode, std::move(builder));
}
