#pragma once

#include <QJsonArray>
#include <QList>
#include <QWidget>

#include <functional>

class LazyRows;
class QAbstractButton;

// The tags as a grid of tiles: as many columns as the width allows (one on a narrow width, two
// to six otherwise), each tile the tag's name and its count of poems. A tap opens the tag.
// Tiles are made only for the rows the enclosing scroll area shows.
class PoetryTagGrid : public QWidget
{
    Q_OBJECT
public:
    using OpenSlug = std::function<void(const QString &slug)>;

    PoetryTagGrid(const QJsonArray &tags, OpenSlug onOpenTag, QWidget *parent = nullptr);

    void setTags(const QJsonArray &tags);
    void appendTags(const QJsonArray &tags);
    int count() const { return int(m_tags.size()); }
    // The tiles there are, in order: those in sight.
    QList<QAbstractButton *> tiles() const;
    // Tag `index`'s tile, or null while it is out of sight.
    QAbstractButton *tileAt(int index) const;
    // Scrolls the enclosing scroll area so that tag `index` is in sight.
    void scrollTo(int index);
    int columns() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QAbstractButton *makeTile(int index);

    OpenSlug m_onOpenTag;
    QJsonArray m_tags;
    LazyRows *m_rows;
};
