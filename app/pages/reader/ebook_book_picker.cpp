#include "pages/reader/ebook_book_picker.h"

#include "pages/reader/ebook_book_picker_logic.h"
#include "widgets/theme.h"
#include "widgets/buttons.h"
#include "widgets/line_clamp_label.h"
#include "widgets/common.h"
#include "widgets/lazy_rows.h"
#include "widgets/overlay_route.h"
#include "widgets/text_beginning.h"

#include <QAbstractButton>
#include <QPointer>
#include <QBoxLayout>
#include <QEvent>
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
// The heading is the book's title: a few lines of it at most.
constexpr int headingLines = 3;
// A tooltip shows the beginning of a long title: this many lines of this width.
constexpr int toolTipWidth = 480;
constexpr int toolTipLines = 4;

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
            setToolTip(plainToolTip(textBeginning(title, font(), toolTipWidth, toolTipLines)));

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

// A tile's height for its width.
int tileHeight(int tileWidth)
{
    return int(std::ceil(tileWidth / tileAspect));
}

// The dialog's content: the heading with the close button over the scrolling grid. It asks for
// the height of all its tiles; the dialog gives it at most the room the window leaves.
class PickerPanel : public QWidget
{
public:
    PickerPanel(const QList<QJsonObject> &volumes, const QString &title, int windowWidth)
    {
        setObjectName(QStringLiteral("ebookBookPicker"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(panelPadding, 20, panelPadding, panelPadding);
        column->setSpacing(headerGap);

        auto *header = new QHBoxLayout;
        header->setSpacing(12);
        m_heading = new LineClampLabel(ebookpicker::heading(title), headingLines,
                                       look(theme::sans(18, QFont::Bold), theme::text.value), this);
        m_heading->setObjectName(QStringLiteral("pickerHeading"));
        header->addWidget(m_heading, 1);
        QToolButton *close = makeIconButton(QStringLiteral("close"), QStringLiteral("关闭"), this, 22);
        close->setObjectName(QStringLiteral("pickerClose"));
        header->addWidget(close, 0, Qt::AlignTop);
        column->addLayout(header);
        connect(close, &QToolButton::clicked, this, [this] {
            if (OverlayRoute *route = OverlayRoute::of(this))
                route->maybePop();
        });

        // A shelf item of thousands of volumes costs what a screenful of tiles does: tiles are
        // made as they come into sight, four to a row in a wide window, three in a narrow one.
        m_grid = new LazyRows(
            [volumes](int index) { return new VolumeTile(volumes.at(index), index + 1, nullptr); });
        m_grid->setObjectName(QStringLiteral("volumeGrid"));
        m_grid->setSpacing(columnSpacing, rowSpacing);
        m_grid->setColumns(ebookpicker::columnsForWindowWidth(windowWidth));
        m_grid->setMeasure([](int, int cellWidth) { return tileHeight(cellWidth); });
        m_grid->setCount(int(volumes.size()));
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

protected:
    bool event(QEvent *event) override
    {
        // The window's width picks the columns; the dialog relays out when the window resizes.
        if (event->type() == QEvent::Show || event->type() == QEvent::Resize)
            fitColumns();
        return QWidget::event(event);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Resize)
            fitColumns();
        return QWidget::eventFilter(watched, event);
    }

private:
    void fitColumns()
    {
        if (window() != m_window) {
            if (m_window)
                m_window->removeEventFilter(this);
            m_window = window();
            m_window->installEventFilter(this);
        }
        m_grid->setColumns(ebookpicker::columnsForWindowWidth(m_window->width()));
    }

    QLabel *m_heading;
    LazyRows *m_grid;
    QPointer<QWidget> m_window;
    QScrollArea *m_scroll;
};

} // namespace

QCoro::Task<std::optional<qint64>> showEbookBookPicker(QWidget *context, QList<QJsonObject> volumes,
                                                       QString title)
{
    auto *dialog = new ModalDialog(context);
    dialog->setMaximumContentWidth(dialogMaxWidth);
    dialog->setContent(new PickerPanel(volumes, title, context->window()->width()));
    const std::optional<QVariant> result = co_await dialog->run();
    if (!result || !result->isValid())
        co_return std::nullopt;
    co_return result->toLongLong();
}
