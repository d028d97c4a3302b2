/*
 * Parses the names of the font files in a folder, registers the files with QFontDatabase and maps
 * each family to the name Qt reports for it. The constructor fills State::pending and registers
 * the faces needed at once; loadRemaining takes the rest from the same list in small batches.
 * State is shared so that loadRemaining can tell when the library has gone. A file leaves pending
 * even when it fails to load, so it is not tried again.
 */
#include "platform/qt_fonts.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif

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
std::optional<FontFile> parseFileName(const QDir &folder, const QString &name)
{
    // Weight and style are read from the end, since a family name may itself hold dashes:
    // "plus-jakarta-sans-700-italic" splits into five parts and gives 700 and italic. A subset in
    // the middle is passed over.
    const QStringList parts = QFileInfo(name).completeBaseName().split(QLatin1Char('-'));
    const QString suffix = QFileInfo(name).suffix();
    // Three parts are the least that holds a family, a weight and a style, and they keep the index
    // from the end in range. Suffixes match in lower case only.
    if (parts.size() < 3 || !QStringList{QStringLiteral("ttf"), QStringLiteral("otf"),
                                         QStringLiteral("woff2"), QStringLiteral("woff")}
                                 .contains(suffix))
        return std::nullopt;
    bool ok = false;
    const int weight = parts[parts.size() - 2].toInt(&ok);
    const QString &style = parts.last();
    if (!ok || weight < 100 || weight > 900 ||
        (style != QLatin1String("normal") && style != QLatin1String("italic")))
        return std::nullopt;
    for (const FileFamily &entry : fileFamilies) {
        if (name.startsWith(entry.filePrefix))
            return FontFile{folder.filePath(name), {entry.family, weight, style == QLatin1String("italic")}};
    }
    return std::nullopt;
}

QList<FontFile> listFiles(const QString &fontsFolder)
{
    const QDir folder(fontsFolder);
    QList<FontFile> files;
    // Sorting by name makes the registration order repeatable, and with it the face that names a
    // family.
    for (const QString &name : folder.entryList(QDir::Files, QDir::Name)) {
        if (const std::optional<FontFile> file = parseFileName(folder, name))
            files.append(*file);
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
        // The predicate is asked about a file after the earlier ones are registered, so one that
        // looks at names sees them. erase returns the next iterator, which keeps the walk valid.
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
    // The other constructor has by now tried to register one face per family; this takes what is
    // left.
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
        // With Literata at 400 and 700 upright, 400 is registered here; names then holds the
        // family and 700 stays pending.
        return !state.names.contains(face.family) && face.weight == 400 && !face.italic;
    });
    // For a family still without a name, this takes the first face that loads in name order: of
    // 700-italic and 700-normal, the italic one.
    state.registerNow([&state](const Face &face) { return !state.names.contains(face.family); });
    for (const FileFamily &entry : fileFamilies) {
        if (!state.names.contains(entry.family))
            qWarning().noquote() << "fonts: no files for" << entry.filePrefix << "in" << fontsFolder;
    }
    // This typeface comes from the system, not from the folder; without it the generic serif
    // stands in.
    state.chineseSerif =
        QFontDatabase::hasFamily(chineseSerif) ? QString(chineseSerif) : QStringLiteral("serif");
    if (state.chineseSerif != chineseSerif)
        qWarning().noquote() << "fonts:" << chineseSerif << "is not installed";
}

QtFontLibrary::~QtFontLibrary() = default;

QCoro::Task<> QtFontLibrary::loadRemaining()
{
    // From here on the coroutine uses this weak pointer and not the library, which may be
    // destroyed during a sleep.
    const std::weak_ptr<State> weak = m_state;
    constexpr std::chrono::milliseconds nextTurn(0);
    while (true) {
        {
            // Held for one batch only: a strong pointer kept across the sleep would keep State
            // alive after the library.
            const std::shared_ptr<State> state = weak.lock();
            if (!state || state->pending.isEmpty())
                co_return;
            for (int i = 0; i < filesPerTurn && !state->pending.isEmpty(); ++i)
                state->registerFile(state->pending.takeFirst());
            // Ten files go in batches of 4, 4 and 2, and this ends the last turn without another
            // sleep.
            if (state->pending.isEmpty())
                co_return;
        }
        // Even a zero delay goes through the event loop, so painting and input can get their turn.
        co_await QCoro::sleepFor(nextTurn);
    }
}

bool QtFontLibrary::hasRemaining() const
{
    return !m_state->pending.isEmpty();
}

bool QtFontLibrary::isLoaded(Family family) const
{
    // NotoSerifSC has no entry in fileFamilies, so this is false for it even where the font is
    // installed.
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

void QtFontLibrary::releaseFilePages()
{
#ifdef Q_OS_LINUX
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return;
    static const QList<QByteArray> fontSuffixes = {".ttf", ".ttc", ".otf", ".otc", ".woff", ".woff2"};
    // "start-end perms offset device inode path"
    for (const QByteArray &line : maps.readAll().split('\n')) {
        // Mappings without a path have only five fields and are skipped.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6 || fields[1] != "r--p")
            continue; // only private mappings never written to: dropping their pages loses nothing
        const QByteArray &path = fields[5];
        if (std::none_of(fontSuffixes.cbegin(), fontSuffixes.cend(),
                         [&path](const QByteArray &suffix) { return path.endsWith(suffix); }))
            continue;
        const QList<QByteArray> range = fields[0].split('-');
        bool startOk = false;
        bool endOk = false;
        // The addresses are hexadecimal: 7f0000000000-7f0000010000 spans 0x10000 bytes, or 64 KB.
        // A missing part fails to parse and the line is passed over.
        const quintptr start = range.value(0).toULongLong(&startOk, 16);
        const quintptr end = range.value(1).toULongLong(&endOk, 16);
        if (startOk && endOk && end > start)
            madvise(reinterpret_cast<void *>(start), end - start, MADV_DONTNEED);
    }
#endif
}
