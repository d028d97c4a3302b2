#include "platform/qt_fonts.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFontDatabase>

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

} // namespace

QString QtFontLibrary::defaultFontsFolder()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("fonts"));
}

QtFontLibrary::QtFontLibrary(const QString &fontsFolder)
{
    const QDir folder(fontsFolder);
    const QStringList files = folder.entryList({QStringLiteral("*.woff2"), QStringLiteral("*.woff"),
                                                QStringLiteral("*.ttf"), QStringLiteral("*.otf")},
                                               QDir::Files, QDir::Name);
    for (const FileFamily &entry : fileFamilies) {
        // The regular upright file names the family; every other weight and style of the same
        // typeface reports the same family, so QFont finds them by weight and italic.
        QString family;
        for (const QString &file : files) {
            if (!file.startsWith(entry.filePrefix))
                continue;
            const int id = QFontDatabase::addApplicationFont(folder.filePath(file));
            const QStringList families = QFontDatabase::applicationFontFamilies(id);
            if (id < 0 || families.isEmpty()) {
                qWarning().noquote() << "fonts: could not load" << file;
                continue;
            }
            if (family.isEmpty() || file.contains(QLatin1String("-latin-400-normal")))
                family = families.first();
        }
        if (family.isEmpty())
            qWarning().noquote() << "fonts: no files for" << entry.filePrefix << "in" << fontsFolder;
        else
            m_loaded.insert(entry.family, family);
    }
    m_chineseSerif =
        QFontDatabase::families().contains(chineseSerif) ? QString(chineseSerif) : QStringLiteral("serif");
    if (m_chineseSerif != chineseSerif)
        qWarning().noquote() << "fonts:" << chineseSerif << "is not installed";
}

bool QtFontLibrary::isLoaded(Family family) const
{
    return m_loaded.contains(family);
}

QString QtFontLibrary::family(Family family) const
{
    if (family == Family::NotoSerifSC)
        return m_chineseSerif;
    if (const auto it = m_loaded.find(family); it != m_loaded.end())
        return it.value();
    return family == Family::PlusJakartaSans ? QStringLiteral("sans-serif") : QStringLiteral("serif");
}
