#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringView>

// What the poem card draws, decided from the poem record alone: the rows of ruby cells in the
// poem's layout, the runs that share an annotation's underline, and the variant markers.

// Marks that stay with the run before them: they never start a run of their own and get no
// underline at the end of an annotated run.
inline constexpr QStringView runMarks = u"，。？！；、,.!?;：:…）】》」』”’";

struct PoemAnnotation
{
    qint64 line = -1;
    qint64 start = -1;
    qint64 length = 0;
    QString term;
    QString text;
};

struct PoemVariant
{
    qint64 line = 0;
    QString text;
    QString alternative;
    QString note;
};

// One character of a row, with where it stands and what it carries.
struct PoemCell
{
    QString h;           // the character
    QString p;           // its pinyin, empty when none
    int line = 0;        // the row's index
    int index = 0;       // the cell's index in its row, every cell counted
    int note = -1;       // the annotation holding this cell, or -1
    QList<int> variants; // on a row's last cell: the row's variants; empty elsewhere
    bool narrow = false; // punctuation or blank: drawn narrower
};

// Cells drawn side by side with one annotation or none. The first `underlined` cells carry the
// annotation's underline and open its card; the marks after them are drawn plain.
struct PoemRun
{
    QList<PoemCell> cells;
    int annotation = -1;
    int underlined = 0;
};

// Verse and lyric: one centred, wrapping row of runs; `variants` are the markers at its right.
struct PoemDisplayRow
{
    QList<PoemRun> runs;
    QList<int> variants;
};

// Prose: one paragraph of runs followed by the markers of its cells' variants.
struct PoemParagraph
{
    QList<PoemRun> runs;
    QList<int> variants;
};

struct PoemBodyModel
{
    QString layout; // poem_layout::shi, ci or prose
    QList<PoemAnnotation> annotations;
    QList<PoemVariant> variants;
    QList<PoemDisplayRow> rows;      // shi and ci
    QList<PoemParagraph> paragraphs; // prose
};

// The whole card: source rows, working cells, layout, display rows or paragraphs.
PoemBodyModel buildPoemBody(const QJsonObject &poem);

// The most cells a poem's body reads from the server, in all and in one line; past them the
// text is cut, with "…" as its last cell.
inline constexpr qsizetype poemMostCells = 4000;
inline constexpr qsizetype poemMostCellsInLine = 1000;

// The rows the body is drawn from: `pinyin_lines` when `has_pinyin` is true, else every text of
// `lines` cut into characters with empty pinyin. Cells carry their row, index, annotation and
// the row's variants (annotations and variants as read by the two functions below).
QList<QList<PoemCell>> poemSourceRows(const QJsonObject &poem, const QList<PoemAnnotation> &annotations,
                                      const QList<PoemVariant> &variants);
// Annotations and variants as given; a number that is not one, or out of any sane range, makes
// the entry cover nothing.
QList<PoemAnnotation> poemAnnotations(const QJsonObject &poem);
QList<PoemVariant> poemVariants(const QJsonObject &poem);

// Display rows of a line with `phraseCount` phrases: one per phrase in verse, all phrases on one
// row in a lyric, none below one phrase.
QList<QList<int>> poemDisplayRows(int phraseCount, bool ci);

// Groups cells into runs: marks join the run before them; with `mergeAnnotations`, consecutive
// cells of one annotation share a run; every other cell starts its own.
QList<PoemRun> poemAnnotationRuns(const QList<PoemCell> &cells, bool mergeAnnotations);

// "text 一作 alternative" when both are given, else the note.
QString poemVariantText(const PoemVariant &variant);

bool isRunMark(const QString &text);
// One or more characters, all punctuation, separators or blanks.
bool isNarrowCellText(const QString &text);

// Cell widths: narrow, prose (dense) and verse.
inline constexpr int narrowCellWidth = 18;
inline constexpr int denseCellWidth = 28;
inline constexpr int cellWidth = 34;
inline int rubyCellWidth(const PoemCell &cell, bool dense)
{
    return cell.narrow ? narrowCellWidth : dense ? denseCellWidth : cellWidth;
}
