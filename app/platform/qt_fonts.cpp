#include "platform/qt_fonts.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QDebug>
#include <QDir>
#include <QFontDatabase>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <functional>

namespace {

struct FileFamily
{
    FontLibrary::Family family;
    QLatin1String filePrefix;
};

const FileFamily fileFamilies[] = {
    {FontLibrary::Family::PlusJakartaSans, QLatin1String("plus-jakarta-sans-")},
    {FontLibrary::Family::Newsreader, QLatin1String("newsreader-")},
    {FontLibrary::Family::Literata, QLatin1String("literata-")},
};

const QLatin1String chineseSerif("Noto Serif CJK SC");

// A few files per turn keeps each turn to a couple of milliseconds.
constexpr int filesPerTurn = 4;

struct FontFile
{
    QString path;
    QtFontLibrary::Face face;
};

// "<family>-<weight>-<style>.ttf"; a build without the subset merge leaves
// "<family>-<subset>-<weight>-<style>.woff2".
QList<FontFile> listFiles(const QString &fontsFolder)
{
    static const QRegularExpression pattern(QStringLiteral("-([1-9]00)-(normal|italic)\\.(ttf|otf|woff2?)$"));
    const QDir folder(fontsFolder);
    QList<FontFile> files;
    for (const QString &name : folder.entryList(QDir::Files, QDir::Name)) {
        const QRegularExpressionMatch match = pattern.match(name);
        if (!match.hasMatch())
            continue;
        for (const FileFamily &entry : fileFamilies) {
            if (name.startsWith(entry.filePrefix)) {
                const QtFontLibrary::Face face{entry.family, match.captured(1).toInt(),
                                               match.captured(2) == QLatin1String("italic")};
                files.append({folder.filePath(name), face});
                break;
            }
        }
    }
    return files;
}

} // namespace

struct QtFontLibrary::State
{
    QList<FontFile> pending;
    QMap<Family, QString> names; // of the families with a registered face
    QString chineseSerif;

    void registerFile(const FontFile &file)
    {
        const int id = QFontDatabase::addApplicationFont(file.path);
        const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty()) {
            qWarning().noquote() << "fonts: could not load" << file.path;
            return;
        }
        // Every weight and style of a typeface reports the same family first (some add a name
        // per weight); QFont picks the file by weight and italic.
        if (!names.contains(file.face.family))
            names.insert(file.face.family, families.first());
    }

    void registerNow(const std::function<bool(const Face &)> &wanted)
    {
        for (auto it = pending.begin(); it != pending.end();) {
            if (wanted(it->face)) {
                registerFile(*it);
                it = pending.erase(it);
            } else {
                ++it;
            }
        }
    }
};

QString QtFontLibrary::defaultFontsFolder()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("fonts"));
}

QtFontLibrary::QtFontLibrary(const QString &fontsFolder) : QtFontLibrary(fontsFolder, {})
{
    m_state->registerNow([](const Face &) { return true; });
}

QtFontLibrary::QtFontLibrary(const QString &fontsFolder, const QList<Face> &first)
    : m_state(std::make_shared<State>())
{
    State &state = *m_state;
    state.pending = listFiles(fontsFolder);
    state.registerNow([&first](const Face &face) {
        return std::any_of(first.cbegin(), first.cend(), [&face](const Face &wanted) {
            return wanted.family == face.family && wanted.weight == face.weight &&
                   wanted.italic == face.italic;
        });
    });
    // A family's name comes from its files: one face of every other family now (the regular
    // one where there is one), so fonts made before the rest arrive already name the family.
    state.registerNow([&state](const Face &face) {
        return !state.names.contains(face.family) && face.weight == 400 && !face.italic;
    });
    state.registerNow([&state](const Face &face) { return !state.names.contains(face.family); });
    for (const FileFamily &entry : fileFamilies) {
        if (!state.names.contains(entry.family))
            qWarning().noquote() << "fonts: no files for" << entry.filePrefix << "in" << fontsFolder;
    }
    state.chineseSerif =
        QFontDatabase::hasFamily(chineseSerif) ? QString(chineseSerif) : QStringLiteral("serif");
    if (state.chineseSerif != chineseSerif)
        qWarning().noquote() << "fonts:" << chineseSerif << "is not installed";
}

QtFontLibrary::~QtFontLibrary() = default;

QCoro::Task<> QtFontLibrary::loadRemaining()
{
    const std::weak_ptr<State> weak = m_state;
    constexpr std::chrono::milliseconds nextTurn(0);
    while (true) {
        {
            const std::shared_ptr<State> state = weak.lock();
            if (!state || state->pending.isEmpty())
                co_return;
            for (int i = 0; i < filesPerTurn && !state->pending.isEmpty(); ++i)
                state->registerFile(state->pending.takeFirst());
            if (state->pending.isEmpty())
                co_return;
        }
        co_await QCoro::sleepFor(nextTurn);
    }
}

bool QtFontLibrary::hasRemaining() const
{
    return !m_state->pending.isEmpty();
}

bool QtFontLibrary::isLoaded(Family family) const
{
    return m_state->names.contains(family);
}

QString QtFontLibrary::family(Family family) const
{
    if (family == Family::NotoSerifSC)
        return m_state->chineseSerif;
    if (const auto it = m_state->names.find(family); it != m_state->names.end())
        return it.value();
    return family == Family::PlusJakartaSans ? QStringLiteral("sans-serif") : QStringLiteral("serif");
}
