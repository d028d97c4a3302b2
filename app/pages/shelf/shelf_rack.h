#pragma once

#include <QAbstractButton>
#include <QJsonObject>
#include <QList>
#include <QTimer>
#include <QWidget>

#include <functional>

class ElidedLabel;
class LazyRows;
class NetworkImage;
class QPainter;

// A paper book: a page block behind the cover's right edge, and the cover with a soft shadow:
// the fallback face (a palette colour by `index`, the title, a rule and a book glyph), the
// picture over it when there is an address, and a shade along the spine.
class PaperBook : public QWidget
{
    Q_OBJECT
public:
    static constexpr int pageBlockWidth = 5;

    PaperBook(const QString &title, const QString &coverUrl, int index, QSizeF size,
              QWidget *parent = nullptr);

    QString title() const { return m_title; }
    QSizeF bookSize() const { return m_size; }
    QColor fallbackColor() const;
    // The picture view, or null when there is no address.
    NetworkImage *picture() const { return m_picture; }
    // True while the fallback face shows (no address, or the picture is not there).
    bool showsFallback() const;
    void setBookSize(QSizeF size);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    class Cover;

    QString m_title;
    int m_index;
    QSizeF m_size;
    Cover *m_cover;
    NetworkImage *m_picture = nullptr;
    QWidget *m_spine;
};

// One place on the rack: the book over its title. A tap opens the entry; a long press or a
// right click asks for its menu.
class ShelfBookSlot : public QAbstractButton
{
    Q_OBJECT
public:
    ShelfBookSlot(const QJsonObject &entry, int index, QSizeF bookSize, QWidget *parent = nullptr);

    QJsonObject entry() const { return m_entry; }
    PaperBook *book() const { return m_book; }
    ElidedLabel *titleLabel() const { return m_title; }
    void setBookSize(QSizeF size);

Q_SIGNALS:
    void menuRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void place();

    QJsonObject m_entry;
    PaperBook *m_book;
    ElidedLabel *m_title;
    QTimer m_hold;
    QPoint m_pressAt;
    bool m_held = false;
};

// The shelf entries as books standing three to a row on planks, at most 860 wide and centred.
// Taps and menu gestures go back to the page through the callbacks.
class ShelfRack : public QWidget
{
    Q_OBJECT
public:
    using EntryAction = std::function<void(const QJsonObject &entry)>;

    ShelfRack(EntryAction onOpen, EntryAction onMenu, QWidget *parent = nullptr);

    // Shows `items`; slots whose entry and place did not change are kept as they are.
    void setItems(const QList<QJsonObject> &items);
    QList<QJsonObject> items() const { return m_items; }
    // The slots there are, in shelf order: only the books near the view have one.
    QList<ShelfBookSlot *> bookSlots() const;
    LazyRows *grid() const { return m_grid; }
    // The size of every book at the rack's present width.
    QSizeF bookSize() const;
    // Where the rack stands within the widget (its width capped and centred).
    QRectF rackRect() const;
    // The plank of each row, top edge level with the bottom of the covers.
    QList<QRectF> plankRects() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    ShelfBookSlot *makeSlot(int index);
    void place();

    EntryAction m_onOpen;
    EntryAction m_onMenu;
    QList<QJsonObject> m_items;
    // Three books to a row, across the rack's width; a year of imports makes a long shelf.
    LazyRows *m_grid;
};

// The shelf page's background: light paper with faint vertical lines every 5 pixels.
class ShelfPaperPainter
{
public:
    static void paint(QPainter &painter, const QSizeF &size);
};
