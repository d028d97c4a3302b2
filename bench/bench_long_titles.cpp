// A book of the catalogue whose title is 100,000 characters long: the time from making its card
// to the card laid out and painted, in the grid form and the row form, for a title of plain
// words, of Chinese, of emoji and of letters without a space. The worst of the runs counts, and
// the median stands beside it. Options: --runs N (after one warm-up run per case).
#include "support/bench.h"

#include "pages/library/library_book_card.h"
#include "support/fake_platform.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QJsonObject>
#include <QPixmap>

#include <algorithm>
#include <memory>

namespace {

constexpr double goalMs = 16;
qsizetype titleLength = 100000;
constexpr int cardWidth = 240;

QString repeated(const QString &piece)
{
    QString text;
    text.reserve(titleLength + piece.size());
    while (text.size() < titleLength)
        text += piece;
    return text;
}

// Made, laid out at the catalogue's width and painted once, as the grid shows a new card.
double layOutCard(const QJsonObject &book, library::Layout form)
{
    const qint64 start = bench::monotonicNs();
    auto card = std::make_unique<library_detail::BookCard>(
        book, form, false, QSet<QString>{}, [] {}, [] {}, nullptr);
    const int width = form == library::Layout::Grid ? cardWidth : 2 * cardWidth;
    const int height = card->hasHeightForWidth() ? card->heightForWidth(width) : card->sizeHint().height();
    card->resize(width, std::max(height, 1));
    const QPixmap painted = card->grab();
    const double ms = double(bench::monotonicNs() - start) / 1e6;
    return painted.isNull() ? -1 : ms;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    const int runs = std::max(1, bench::intOption(QApplication::arguments(), QStringLiteral("runs"), 20));
    titleLength = std::max(1, bench::intOption(QApplication::arguments(), QStringLiteral("length"), 100000));
    installFakePlatform();
    theme::installTheme(theme::buildTheme());

    const QList<std::pair<QString, QString>> titles{
        {QStringLiteral("words"), repeated(QStringLiteral("the little prince "))},
        {QStringLiteral("Chinese"), repeated(QStringLiteral("晴川历历汉阳树"))},
        {QStringLiteral("emoji"), repeated(QStringLiteral("😀🎉"))},
        {QStringLiteral("no spaces"), repeated(QStringLiteral("abcdefghij"))},
    };
    bool met = true;
    for (const auto &[kind, title] : titles) {
        for (const library::Layout form : {library::Layout::Grid, library::Layout::Rows}) {
            const QJsonObject book{{"id", 7}, {"title", title}, {"subtitle", title}, {"item_code", "QCR-1"}};
            QList<double> times;
            for (int run = 0; run <= runs; ++run) {
                const double ms = layOutCard(book, form);
                if (ms < 0) {
                    std::fprintf(stderr, "bench: the card was not painted\n");
                    return 1;
                }
                if (run > 0) // the first run loads the fonts
                    times << ms;
            }
            const QString what = QStringLiteral("100,000-character title (%1), %2 card")
                                     .arg(kind, form == library::Layout::Grid ? QStringLiteral("grid")
                                                                              : QStringLiteral("row"));
            bench::report(QStringLiteral("long_titles"), what + QStringLiteral(", median"),
                          bench::median(times), QStringLiteral("ms"), 2);
            met &= bench::report(QStringLiteral("long_titles"), what + QStringLiteral(", worst"),
                                 *std::max_element(times.cbegin(), times.cend()), QStringLiteral("ms"), 2,
                                 goalMs);
        }
    }
    return met ? 0 : 1;
}
