#include "pages/reader/ebook_book_picker.h"

#include "pages/reader/ebook_book_picker_logic.h"
#include "widgets/theme.h"
#include "widgets/buttons.h"
#include "widgets/line_clamp_label.h"
#include "widgets/common.h"
#include "widgets/overlay_route.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QPainter>
#include <QScrollArea>

#include <algorithm>
#include <cmath>

namespace {

constexpr int dialogMaxWidth = 640;
constexpr int panelPadding = 24;
constexpr int headerGap = 18;
constexpr int rowSpacing = 16;
constexpr int columnSpacing = 14;
constexpr qreal tileAspect = 0.52; // width / height
constexpr QRgb highlightColour = 0x145B50E0;

theme::TextStyle look(const QFont &font, QRgb colour)
{
    theme::TextStyle style;
    style.font = font;
    style.color = QColor::fromRgba(colour);
    return style;
}

// One volume: its cover with the "第N部" badge, its title and its chapter count. A tap closes
// the dialog with the volume's id.
class VolumeTile : public QAbstractButton
{
public:
    VolumeTile(const QJsonObject &volume, int number, QWidget *parent) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("volumeTile"));
        setCursor(Qt::PointingHandCursor);
        const QString title = ebookpicker::volumeTitle(volume);
        setAccessibleName(title);
        if (!title.isEmpty())
            setToolTip(plainToolTip(title));

        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto *cover = new BookCover(ebookpicker::coverItem(volume), 10, ebookpicker::badge(number), this);
        cover->setObjectName(QStringLiteral("volumeCover"));
        column->addWidget(cover);
        column->addSpacing(8);
        auto *name =
            new LineClampLabel(title, 2, look(theme::sans(14, QFont::Bold), theme::text.value), this);
        name->setObjectName(QStringLiteral("volumeTitle"));
        column->addWidget(name);
        const QString chapters = ebookpicker::chapterLine(volume);
        if (!chapters.isEmpty()) {
            column->addSpacing(2);
            auto *line = plainLabel(chapters, look(theme::sans(12), theme::captionText.value), this);
            line->setObjectName(QStringLiteral("volumeChapters"));
            column->addWidget(line);
        }
        column->addStretch(1);
        for (QWidget *child : findChildren<QWidget *>())
            child->setAttribute(Qt::WA_TransparentForMouseEvents);

        const qint64 id = ebookpicker::volumeId(volume);
        connect(this, &QAbstractButton::clicked, this,
                [this, id] { popRoute(this, QVariant::fromValue(id)); });
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!isDown() && !underMouse())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(highlightColour));
        p.drawRoundedRect(QRectF(rect()).adjusted(-4, -4, 4, 4), 12, 12);
    }
    void enterEvent(QEnterEvent *event) override
    {
        QAbstractButton::enterEvent(event);
        update();
    }
    void leaveEvent(QEvent *event) override
    {
        QAbstractButton::leaveEvent(event);
        update();
    }
};

// The tiles in rows: four columns in a wide window, three in a narrow one.
class VolumeGrid : public QWidget
{
public:
    VolumeGrid(const QList<QJsonObject> &volumes, QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("volumeGrid"));
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        for (qsizetype i = 0; i < volumes.size(); ++i)
            m_tiles << new VolumeTile(volumes.at(i), int(i) + 1, this);
    }

    int columns() const { return ebookpicker::columnsForWindowWidth(window()->width()); }

    int heightForWidth(int width) const override
    {
        const int cols = columns();
        const int rows = int((m_tiles.size() + cols - 1) / cols);
        if (rows == 0)
            return 0;
        return rows * tileHeight(width) + (rows - 1) * rowSpacing;
    }
    QSize sizeHint() const override { return {dialogMaxWidth - 2 * panelPadding, heightForWidth(592)}; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        place();
    }
    bool event(QEvent *event) override
    {
        // The window's width picks the columns; the dialog relays out when the window resizes.
        if (event->type() == QEvent::Show)
            place();
        return QWidget::event(event);
    }

private:
    qreal tileWidth(int width) const
    {
        const int cols = columns();
        return std::max(0.0, (width - (cols - 1) * columnSpacing) / qreal(cols));
    }
    int tileHeight(int width) const { return int(std::ceil(tileWidth(width) / tileAspect)); }

    void place()
    {
        const int cols = columns();
        const qreal w = tileWidth(width());
        const int h = tileHeight(width());
        for (qsizetype i = 0; i < m_tiles.size(); ++i) {
            const int row = int(i / cols);
            const int col = int(i % cols);
            const int x = qRound(col * (w + columnSpacing));
            m_tiles[i]->setGeometry(x, row * (h + rowSpacing),
                                    qRound((col + 1) * (w + columnSpacing)) - x - columnSpacing, h);
        }
    }

    QList<VolumeTile *> m_tiles;
};

// The dialog's content: the heading with the close button over the scrolling grid. It asks for
// the height of all its tiles; the dialog gives it at most the room the window leaves.
class PickerPanel : public QWidget
{
public:
    PickerPanel(const QList<QJsonObject> &volumes, const QString &title)
    {
        setObjectName(QStringLiteral("ebookBookPicker"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(panelPadding, 20, panelPadding, panelPadding);
        column->setSpacing(headerGap);

        auto *header = new QHBoxLayout;
        header->setSpacing(12);
        m_heading = plainLabel(ebookpicker::heading(title),
                               look(theme::sans(18, QFont::Bold), theme::text.value), this);
        m_heading->setObjectName(QStringLiteral("pickerHeading"));
        m_heading->setWordWrap(true);
        header->addWidget(m_heading, 1);
        QToolButton *close = makeIconButton(QStringLiteral("close"), QStringLiteral("关闭"), this, 22);
        close->setObjectName(QStringLiteral("pickerClose"));
        header->addWidget(close, 0, Qt::AlignTop);
        column->addLayout(header);
        connect(close, &QToolButton::clicked, this, [this] {
            if (OverlayRoute *route = OverlayRoute::of(this))
                route->maybePop();
        });

        m_grid = new VolumeGrid(volumes, nullptr);
        m_scroll = new QScrollArea(this);
        m_scroll->setObjectName(QStringLiteral("pickerScroll"));
        m_scroll->setFrameShape(QFrame::NoFrame);
        m_scroll->setWidgetResizable(true);
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_scroll->viewport()->setAutoFillBackground(false);
        m_scroll->setWidget(m_grid);
        // QScrollArea fills its widget's background; the dialog's white shows through instead.
        m_grid->setAutoFillBackground(false);
        column->addWidget(m_scroll, 1);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        const QMargins margins = layout()->contentsMargins();
        const int inner = std::max(0, width - margins.left() - margins.right());
        const int headingWidth = std::max(0, inner - 12 - 36);
        return margins.top() + std::max(36, m_heading->heightForWidth(headingWidth)) + headerGap +
               m_grid->heightForWidth(inner) + margins.bottom();
    }
    QSize sizeHint() const override { return {dialogMaxWidth, heightForWidth(dialogMaxWidth)}; }

private:
    QLabel *m_heading;
    VolumeGrid *m_grid;
    QScrollArea *m_scroll;
};

} // namespace

QCoro::Task<std::optional<qint64>> showEbookBookPicker(QWidget *context, QList<QJsonObject> volumes,
                                                       QString title)
{
    auto *dialog = new ModalDialog(context);
    dialog->setMaximumContentWidth(dialogMaxWidth);
    dialog->setContent(new PickerPanel(volumes, title));
    const std::optional<QVariant> result = co_await dialog->run();
    if (!result || !result->isValid())
        co_return std::nullopt;
    co_return result->toLongLong();
}
