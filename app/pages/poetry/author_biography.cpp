/*
 * Shows a text in a card that folds to a few lines. sync() alone turns the paragraph's line count
 * and the expanded flag into what is visible; it runs at construction, after setExpanded and
 * whenever the paragraph reports a new layout. The label over the last folded line is placed again
 * each time, while the head is rebuilt only when its action may differ.
 */
#include "pages/poetry/author_biography.h"

#include "pages/poetry/poetry_author_logic.h"
#include "pages/poetry/poetry_theme.h"
#include "pages/poetry/poetry_view_kit.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr theme::Argb kBiographyText{0xFF3D4B61};
constexpr qreal kBiographySize = 13.5;
constexpr qreal kBiographyHeight = 1.95;
constexpr int kCardPadding = 20;

theme::TextStyle biographyStyle()
{
    theme::TextStyle style = poetrySans(kBiographySize, kBiographyText);
    style.height = kBiographyHeight;
    return style;
}

// "… 展开" on a white ground, laid over the end of the last line shown.
class UnfoldLabel : public QAbstractButton
{
public:
    explicit UnfoldLabel(QWidget *parent) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("biographyUnfold"));
        setText(QStringLiteral("… 展开"));
        setAccessibleName(QStringLiteral("展开"));
        setFont(biographyStyle().font);
        setCursor(Qt::PointingHandCursor);
    }

    QSize sizeHint() const override
    {
        const QFontMetricsF metrics(font());
        // The text is painted against the right edge, so the 6 spare pixels become a white gap
        // before the ellipsis.
        return {int(std::ceil(metrics.horizontalAdvance(text()))) + 6, int(std::ceil(metrics.height()))};
    }

    // The baseline of the line it covers, from its own top.
    void setBaseline(qreal baseline)
    {
        m_baseline = baseline;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // The opaque ground hides the letters of the paragraph line underneath.
        p.fillRect(rect(), QColor(poetry_colors::white));
        p.setFont(font());
        p.setPen(QColor(poetry_colors::link));
        const qreal width = QFontMetricsF(font()).horizontalAdvance(text());
        p.drawText(QPointF(this->width() - width, m_baseline), text());
    }

private:
    qreal m_baseline = 0;
};

} // namespace

AuthorBiography::AuthorBiography(const QString &text, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AuthorBiography"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_head = new QVBoxLayout;
    m_head->setSpacing(0);
    column->addLayout(m_head);

    m_paragraph = new PoetryParagraph(text, biographyStyle());
    m_paragraph->setObjectName(QStringLiteral("biographyText"));
    // A child of the viewport, so placeUnfold can use the paragraph's line rectangles as the
    // label's geometry.
    m_unfold = new UnfoldLabel(m_paragraph->viewport());
    connect(m_unfold, &QAbstractButton::clicked, this, [this] { setExpanded(true); });
    connect(m_paragraph, &PoetryParagraph::relaidOut, this, [this] { sync(); });
    column->addWidget(
        new PoetryCard(m_paragraph, QMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding), 18));
    // Builds the first head, since m_headBuilt is still false.
    sync();
}

QString AuthorBiography::text() const
{
    return m_paragraph->text();
}

void AuthorBiography::setExpanded(bool expanded)
{
    if (m_expanded == expanded)
        return;
    m_expanded = expanded;
    // Toggling leaves the fold state as it was, so without this sync() would return early and the
    // head would keep its old action.
    m_headBuilt = false;
    sync();
}

void AuthorBiography::sync()
{
    const bool folds = poetry_author::biographyFolds(m_paragraph->lineCount());
    // The wish to be expanded counts only while the text folds. It is kept when a wider card makes
    // the text fit, so the text is open again once the card narrows.
    const bool expanded = m_expanded && folds;
    m_paragraph->setMaxLines(expanded ? 0 : poetry_author::foldedLines);
    m_paragraph->setSelectable(expanded);
    m_unfold->setVisible(folds && !expanded);
    placeUnfold();

    if (m_headBuilt && folds == m_folds)
        return;
    m_folds = folds;
    m_headBuilt = true;
    clearPoetryLayout(m_head);
    QString action;
    if (folds)
        action = m_expanded ? QStringLiteral("收起 ⌃") : QStringLiteral("展开 ⌄");
    auto *head =
        new PoetrySectionHead(QStringLiteral("人物简介"), action, [this] { setExpanded(!m_expanded); });
    m_headAction = head->action();
    m_head->addWidget(head);
}

void AuthorBiography::placeUnfold()
{
    qreal baseline = 0;
    // Lines count from 0, so this is the last one shown when folded.
    const QRectF line = m_paragraph->lineRect(poetry_author::foldedLines - 1, &baseline);
    if (line.isEmpty())
        return;
    const int width = m_unfold->sizeHint().width();
    // Widgets sit on whole pixels, text lines need not. A line at 52.6 with its baseline at 70.1
    // puts the label at 52 and its baseline at 18.1, level with the text beside it.
    const int top = int(std::floor(line.top()));
    m_unfold->setGeometry(m_paragraph->viewport()->width() - width, top, width,
                          int(std::ceil(line.height())));
    static_cast<UnfoldLabel *>(m_unfold)->setBaseline(baseline - top);
}
