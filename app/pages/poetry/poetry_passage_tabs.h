#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <utility>

class QVariantAnimation;

// The tab strip over a poem's passages (translation, notes, appreciation): one tab per key, the
// selected label dark and underlined, the others grey. It shows no passage itself; its owner
// shows the passage of the key it reports. `selected` only matters when the strip is created:
// an unknown key selects the first tab.
class PoetryPassageTabs : public QWidget
{
    Q_OBJECT
public:
    using Labels = QList<std::pair<QString, QString>>; // key and label, in order

    PoetryPassageTabs(Labels labels, const QString &selected,
                      std::function<void(const QString &key)> onSelect, QWidget *parent = nullptr);

    QStringList keys() const;
    QString currentKey() const;
    int currentIndex() const { return m_index; }
    // Where tab `index` lies, for tests and hit testing.
    QRect tabRect(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void select(int index);
    // The underline under the label of tab `index`: its left edge and width.
    std::pair<qreal, qreal> underlineAt(qreal index) const;

    Labels m_labels;
    std::function<void(const QString &)> m_onSelect;
    int m_index = 0;
    qreal m_shownIndex = 0; // moves from the old tab to the new one
    QVariantAnimation *m_animation;
};
