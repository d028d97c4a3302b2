/*
 * Compares mediaUrl's result with the expected address for a table of inputs. The rows describe a
 * fixed path: trim, put https: before a leading //, decode the percent escapes as UTF-8, then
 * encode again what a URL can't carry. If decoding fails, the result is the trimmed and prefixed
 * text with nothing encoded.
 */
#include "services/media_url.h"

#include "support/environment.h"

#include <QTest>

class TestMediaUrl : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }

    void mediaUrl_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("white space alone") << " \t\n "
                                           << "";
        QTest::newRow("trimmed, byte-order mark too")
            << QStringLiteral("\uFEFF https://x.cn/a.png \n") << "https://x.cn/a.png";
        QTest::newRow("protocol-relative with a space") << "//cdn.x.cn/a b.png"
                                                        << "https://cdn.x.cn/a%20b.png";
        QTest::newRow("percent without hex digits") << "  https://x.cn/100%zz.png "
                                                    << "https://x.cn/100%zz.png";
        QTest::newRow("truncated escape") << "https://x.cn/50%"
                                          << "https://x.cn/50%";
        // The space stays as it is too: one bad escape stops the encoding of the whole address,
        // though the prefix has already been added.
        QTest::newRow("failure keeps the https prefix") << "//cdn.x.cn/%zz b"
                                                        << "https://cdn.x.cn/%zz b";
        QTest::newRow("invalid utf-8") << "https://x.cn/%FF.png"
                                       << "https://x.cn/%FF.png";
        // C0 AF is a two-byte spelling of "/", which UTF-8 forbids, so it must not turn into a
        // slash.
        QTest::newRow("overlong utf-8") << "https://x.cn/%C0%AF"
                                        << "https://x.cn/%C0%AF";
        // These bytes would give U+D800, half of a surrogate pair, which is not a character in
        // UTF-8.
        QTest::newRow("encoded surrogate") << "https://x.cn/%ED%A0%80"
                                           << "https://x.cn/%ED%A0%80";
        // E4 opens a sequence of three bytes, but "a" stands where the third should be.
        QTest::newRow("cut multi-byte sequence") << "https://x.cn/%E4%BDa"
                                                 << "https://x.cn/%E4%BDa";
        QTest::newRow("already encoded stays") << "https://x.cn/%E4%BD%A0%20a.png"
                                               << "https://x.cn/%E4%BD%A0%20a.png";
        QTest::newRow("lower-case escapes upper-cased") << "https://x.cn/%e4%bd%a0.png"
                                                        << "https://x.cn/%E4%BD%A0.png";
        // Decoded "/" and "?" are not encoded again, so the escaped "?" ends up starting a query.
        QTest::newRow("escaped mark decoded") << "https://x.cn/a%2Fb%3Fc.png"
                                              << "https://x.cn/a/b?c.png";
        // The decoded "%" has to be encoded again, or the result would hold a bare "%.png".
        QTest::newRow("escaped percent stays") << "https://x.cn/%25.png"
                                               << "https://x.cn/%25.png";
        QTest::newRow("non-ascii encoded")
            << QStringLiteral("https://x.cn/你好.png") << "https://x.cn/%E4%BD%A0%E5%A5%BD.png";
        // QString stores this character as two code units; they must be encoded together as one
        // sequence of four bytes.
        QTest::newRow("astral character")
            << QStringLiteral("https://x.cn/\U0001F600") << "https://x.cn/%F0%9F%98%80";
        QTest::newRow("plus stays plus") << "https://x.cn/a+b.png?q=1+2"
                                         << "https://x.cn/a+b.png?q=1+2";
        QTest::newRow("query and fragment marks kept") << "https://x.cn/p?a=1&b=c d#t"
                                                       << "https://x.cn/p?a=1&b=c%20d#t";
        QTest::newRow("relative stays relative") << "images/a b.png"
                                                 << "images/a%20b.png";
        // Brackets are encoded although they are reserved marks, unlike "/", "?", "&" and "#" in
        // the rows above.
        QTest::newRow("brackets and quotes encoded") << "https://x.cn/[a]\"b\""
                                                     << "https://x.cn/%5Ba%5D%22b%22";
    }
    void mediaUrl()
    {
        QFETCH(QString, given);
        QFETCH(QString, expected);
        // The leading :: is needed because the test method of the same name hides the free
        // function.
        QCOMPARE(::mediaUrl(given), expected);
    }

    void jsonValues()
    {
        // QCOMPARE treats a null and an empty QString as equal, so this asks only for an empty
        // result.
        QCOMPARE(::mediaUrl(QJsonValue(QJsonValue::Undefined)), QString());
        QCOMPARE(::mediaUrl(QJsonValue(QJsonValue::Null)), QString());
        QCOMPARE(::mediaUrl(QJsonValue(" //a.cn/x ")), QStringLiteral("https://a.cn/x"));
    }
};

QTEST_GUILESS_MAIN(TestMediaUrl)
#include "test_media_url.moc"
