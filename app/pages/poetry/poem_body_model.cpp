/*
 * Turns one poem's JSON record into the rows, runs and variant markers that get drawn. Annotations
 * and variants are read first, because the cells cut from the text refer to those two lists by
 * index. Prose rows then become paragraphs, while rows of the other layouts are split into phrases
 * that are placed on display rows. Cells are grouped into runs last, and a run takes its
 * annotation from its first cell. Positions are range-checked as they are read, so the later steps
 * can work with plain indices.
 */
#include "pages/poetry/poem_body_model.h"

#include "pages/poetry/poetry_text_logic.h"
#include "pages/poetry/poetry_theme_logic.h"

#include <QJsonArray>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace {

// Beyond this a server number is no position in a poem; it is never cast.
constexpr double kLargestIndex = 1 << 30;

// Missing leaves the output untouched, so the struct's default decides: an annotation without a
// line stays at -1 and covers nothing, while a variant without one stays at 0 and belongs to the
// first row.
enum class Read { Missing, Bad, Whole };

// A number cut toward zero; Bad when it is not finite or out of range, Missing when it is not a
// number at all (the reader's default applies).
Read wholeNumber(const QJsonValue &value, qint64 *out)
{
    if (!value.isDouble())
        return Read::Missing;
    const double number = std::trunc(value.toDouble());
    // The test must come before the cast, since converting a non-finite or out-of-range double to
    // an integer is undefined. The bound also keeps start + length far below the qint64 limit.
    if (!std::isfinite(number) || std::abs(number) > kLargestIndex)
        return Read::Bad;
    *out = static_cast<qint64>(number);
    return Read::Whole;
}

QString textOf(const QJsonObject &object, const char *key)
{
    return poetry_text::of(object, QLatin1StringView(key));
}

// The first `most` characters (graphemes) of the text, and one more when there are more.
QStringList graphemes(const QString &text, qsizetype most)
{
    QStringList out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // The list may grow to most + 1 entries before the loop stops, so a long text is not walked to
    // its end and the surplus entry tells the caller that something was left. With most = 2, a
    // text of five characters gives three entries.
    while (out.size() <= most && finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (end > start)
            out.append(text.mid(start, end - start));
        start = end;
    }
    return out;
}

QString cellText(const PoemCell &cell)
{
    return cell.h;
}

} // namespace

bool isRunMark(const QString &text)
{
    return isMarkOf(text, runMarks);
}

bool isNarrowCellText(const QString &text)
{
    // A cell without a character is not narrow and keeps the full width.
    if (text.isEmpty())
        return false;
    for (qsizetype at = 0; at < text.size();) {
        char32_t c = text.at(at).unicode();
        qsizetype length = 1;
        // A surrogate pair is classified as one code point, because its halves taken alone would
        // not count as punctuation.
        if (text.at(at).isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(at), text.at(at + 1));
            length = 2;
        }
        const bool punctuation = QChar::isPunct(c);
        const QChar::Category category = QChar::category(c);
        const bool separator = category == QChar::Separator_Space || category == QChar::Separator_Line ||
                               category == QChar::Separator_Paragraph;
        if (!punctuation && !separator && !isPoetryWhitespace(c))
            return false;
        at += length;
    }
    return true;
}

QList<PoemAnnotation> poemAnnotations(const QJsonObject &poem)
{
    QList<PoemAnnotation> out;
    for (const QJsonValue &value : poem.value(QLatin1StringView("annotations")).toArray()) {
        const QJsonObject entry = value.toObject();
        PoemAnnotation annotation;
        annotation.term = textOf(entry, "term");
        annotation.text = textOf(entry, "text");
        const Read line = wholeNumber(entry.value(QLatin1StringView("line")), &annotation.line);
        const Read start = wholeNumber(entry.value(QLatin1StringView("start")), &annotation.start);
        const Read length = wholeNumber(entry.value(QLatin1StringView("length")), &annotation.length);
        if (line == Read::Bad || start == Read::Bad || length == Read::Bad) {
            // Kept in the list so later indices stay, but it covers nothing.
            annotation.line = -1;
            annotation.start = -1;
            annotation.length = 0;
        }
        out.append(annotation);
    }
    return out;
}

QList<PoemVariant> poemVariants(const QJsonObject &poem)
{
    QList<PoemVariant> out;
    for (const QJsonValue &value : poem.value(QLatin1StringView("variants")).toArray()) {
        const QJsonObject entry = value.toObject();
        PoemVariant variant;
        variant.text = textOf(entry, "text");
        variant.alternative = textOf(entry, "alternative");
        variant.note = textOf(entry, "note");
        if (wholeNumber(entry.value(QLatin1StringView("line")), &variant.line) == Read::Bad)
            variant.line = -1; // stands beside no row
        out.append(variant);
    }
    return out;
}

QList<QList<PoemCell>> poemSourceRows(const QJsonObject &poem, const QList<PoemAnnotation> &annotations,
                                      const QList<PoemVariant> &variants)
{
    // Every cell is drawn by a widget of its own: only a bounded beginning of the server's text
    // is read, and a cut shows as "…" where it falls.
    QList<QList<PoemCell>> rows;
    // Cells still allowed for the whole poem. Each kept row is charged against it, its "…"
    // included.
    qsizetype room = poemMostCells;
    bool cut = false;
    const auto cutAfter = [&](QList<PoemCell> &row) {
        PoemCell ellipsis;
        ellipsis.h = QStringLiteral("…");
        row.append(ellipsis);
        cut = true;
    };
    // Here `given` is the line's length as the caller knows it, which can exceed the cells already
    // collected. With room for 300 and a line of 500, the row keeps 300 cells, "…" makes 301, and
    // room drops to -1. A cut also ends the reading of the poem when a line merely passed the
    // per-line limit and room is left.
    const auto keep = [&](QList<PoemCell> &row, qsizetype given) {
        const qsizetype most = std::min(room, poemMostCellsInLine);
        if (given > most) {
            row.resize(most);
            cutAfter(row);
        }
        room -= row.size();
        // Empty rows are kept too, so that row numbers still match the line numbers in annotations
        // and variants.
        rows.append(row);
    };
    // False once no more is read; a line left out for want of room cuts the one before.
    const auto roomLeft = [&] {
        // Room starts positive and shrinks only in keep, which also appends a row, so a last row
        // exists here. Four lines of exactly 1000 cells use up the room without a cut; if a fifth
        // follows, the fourth gets the "…".
        if (!cut && room <= 0)
            cutAfter(rows.last());
        return !cut;
    };
    const QJsonValue hasPinyin = poem.value(QLatin1StringView("has_pinyin"));
    if (hasPinyin.isBool() && hasPinyin.toBool()) {
        for (const QJsonValue &line : poem.value(QLatin1StringView("pinyin_lines")).toArray()) {
            if (!roomLeft())
                break;
            const QJsonArray given = line.toArray();
            QList<PoemCell> row;
            for (const QJsonValue &value : given) {
                // One cell past the limit is enough, because keep learns the full length from
                // given.size().
                if (row.size() > poemMostCellsInLine)
                    break;
                const QJsonObject cell = value.toObject();
                // A cell draws a character and its pinyin: a few of each are plenty.
                PoemCell out;
                // The mid drops the surplus entry from graphemes. An overlong cell is shortened
                // without "…" and does not stop the reading.
                out.h = graphemes(textOf(cell, "h"), 2).mid(0, 2).join(QString());
                out.p = graphemes(textOf(cell, "p"), 12).mid(0, 12).join(QString());
                row.append(out);
            }
            keep(row, given.size());
        }
    } else {
        for (const QJsonValue &line : poem.value(QLatin1StringView("lines")).toArray()) {
            if (!roomLeft())
                break;
            const QStringList characters = graphemes(poetry_text::of(line), poemMostCellsInLine);
            QList<PoemCell> row;
            for (const QString &character : characters) {
                PoemCell out;
                out.h = character;
                row.append(out);
            }
            keep(row, characters.size());
        }
    }

    // Numbering waits until the rows are cut, so a "…" cell also gets its position and its narrow
    // width.
    for (qsizetype r = 0; r < rows.size(); ++r) {
        QList<PoemCell> &row = rows[r];
        for (qsizetype i = 0; i < row.size(); ++i) {
            row[i].line = int(r);
            row[i].index = int(i);
            row[i].narrow = isNarrowCellText(row[i].h);
        }
        // Later annotations win a shared cell; whatever lies outside the row is ignored.
        for (qsizetype a = 0; a < annotations.size(); ++a) {
            const PoemAnnotation &annotation = annotations.at(a);
            if (annotation.line != r || annotation.start < 0)
                continue;
            // Clamped to the row: with 5 cells, start 3 and length 4, the end is min(7, 5) = 5 and
            // cells 3 and 4 are marked. A zero or negative length marks nothing.
            const qint64 end = std::min<qint64>(annotation.start + annotation.length, row.size());
            for (qint64 i = annotation.start; i < end; ++i)
                row[i].note = int(a);
        }
        // Variants hang on the last cell, so an empty row has nowhere to carry them.
        if (!row.isEmpty()) {
            for (qsizetype v = 0; v < variants.size(); ++v)
                if (variants.at(v).line == r)
                    row.last().variants.append(int(v));
        }
    }
    return rows;
}

QList<QList<int>> poemDisplayRows(int phraseCount, bool ci)
{
    QList<QList<int>> rows;
    if (phraseCount < 1)
        return rows;
    // Three phrases give {{0, 1, 2}} for a lyric and {{0}, {1}, {2}} otherwise.
    if (ci) {
        QList<int> all;
        for (int i = 0; i < phraseCount; ++i)
            all.append(i);
        rows.append(all);
    } else {
        for (int i = 0; i < phraseCount; ++i)
            rows.append(QList<int>{i});
    }
    return rows;
}

QList<PoemRun> poemAnnotationRuns(const QList<PoemCell> &cells, bool mergeAnnotations)
{
    QList<PoemRun> runs;
    for (const PoemCell &cell : cells) {
        if (runs.isEmpty()) {
            runs.append(PoemRun{{cell}, cell.note, 0});
            continue;
        }
        // A mark joins whatever its own annotation is. Only a mark that opens the list starts a
        // run, through the branch above.
        if (isRunMark(cell.h)) {
            runs.last().cells.append(cell);
            continue;
        }
        // The comparison is with the run's annotation, not the previous cell's, so a mark inside
        // an annotated phrase does not split it. Cells annotated 0, 0, then an unannotated "，",
        // then 0 form one run of four.
        if (!mergeAnnotations || cell.note < 0 || runs.last().annotation != cell.note)
            runs.append(PoemRun{{cell}, cell.note, 0});
        else
            runs.last().cells.append(cell);
    }
    // Marks that end an annotated run are drawn without its underline.
    for (PoemRun &run : runs) {
        run.underlined = 0;
        if (run.annotation < 0)
            continue;
        qsizetype kept = run.cells.size();
        // Trailing marks are trimmed from the end only: two characters and "，" give 2, while a
        // mark between characters stays underlined. A run made of nothing but marks keeps its
        // whole underline, since otherwise no cell of it would carry the annotation.
        if (run.cells.size() >= 2 && isRunMark(run.cells.constLast().h)) {
            while (kept > 0 && isRunMark(run.cells.at(kept - 1).h))
                --kept;
            if (kept == 0)
                kept = run.cells.size();
        }
        run.underlined = int(kept);
    }
    return runs;
}

QString poemVariantText(const PoemVariant &variant)
{
    // A pair with one half missing falls back to the note, which may itself be empty.
    if (!variant.text.isEmpty() && !variant.alternative.isEmpty())
        return variant.text + QStringLiteral(" 一作 ") + variant.alternative;
    return variant.note;
}

PoemBodyModel buildPoemBody(const QJsonObject &poem)
{
    PoemBodyModel model;
    model.annotations = poemAnnotations(poem);
    model.variants = poemVariants(poem);
    model.layout = poemTextLayout(poem);
    const QList<QList<PoemCell>> rows = poemSourceRows(poem, model.annotations, model.variants);

    if (model.layout == poem_layout::prose) {
        for (const QList<PoemCell> &line : joinLeadingClosingMarks(rows, cellText)) {
            PoemParagraph paragraph;
            // Without merging, an annotated word of three characters becomes three runs that share
            // one annotation index.
            paragraph.runs = poemAnnotationRuns(line, false);
            // Variants are gathered from each cell, so a marker does not depend on its cell
            // standing last in the joined line.
            for (const PoemCell &cell : line)
                paragraph.variants += cell.variants;
            model.paragraphs.append(paragraph);
        }
        return model;
    }

    const bool ci = model.layout == poem_layout::ci;
    for (const QList<PoemCell> &row : rows) {
        const QList<QList<PoemCell>> phrases = splitByPhraseMarks(row, cellText);
        const QList<QList<int>> display = poemDisplayRows(int(phrases.size()), ci);
        for (qsizetype d = 0; d < display.size(); ++d) {
            PoemDisplayRow out;
            // Runs are built phrase by phrase, so an annotation reaching across two phrases yields
            // two runs even when both stand on one lyric row.
            for (const int phrase : display.at(d))
                out.runs += poemAnnotationRuns(phrases.at(phrase), true);
            // The source row's variants go to the display row with its last phrase: a verse line
            // of two phrases gives two rows, and the second gets the markers.
            if (d == display.size() - 1)
                out.variants = row.constLast().variants;
            model.rows.append(out);
        }
    }
    return model;
}
