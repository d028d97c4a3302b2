#pragma once

#include <QString>
#include <QTest>

// The server's text at any length, as a spoilt answer carries it: 100,000 characters of Latin
// with no space to break at, and 50,000 emoji.
namespace longtexts {

inline QString latin()
{
    return QStringLiteral("Qingchuan").repeated(11'112).left(100'000);
}

inline QString emoji()
{
    return QStringLiteral("📚").repeated(50'000);
}

// Both, as a test's rows in a column of text named `column`.
inline void addRows(const char *column = "text")
{
    QTest::addColumn<QString>(column);
    QTest::newRow("latin") << latin();
    QTest::newRow("emoji") << emoji();
}

} // namespace longtexts
