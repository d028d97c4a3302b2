#pragma once

#include <QJsonArray>
#include <QList>
#include <QWidget>

#include <functional>

class QAbstractButton;

// The tags as a grid of tiles: as many columns as the width allows (one on a narrow width, two
// to six otherwise), each tile the tag's name and its count of poems. A tap opens the tag.
class PoetryTagGrid : public QWidget
{
    Q_OBJECT
public:
    using OpenSlug = std::function<void(const QString &slug)>;

    PoetryTagGrid(const QJsonArray &tags, OpenSlug onOpenTag, QWidget *parent = nullptr);

    void setTags(const QJsonArray &tags);
    void appendTags(const QJsonArray &tags);
    QList<QAbstractButton *> tiles() const { return m_tiles; }
    int columns() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeTiles();

    OpenSlug m_onOpenTag;
    QList<QAbstractButton *> m_tiles;
};
