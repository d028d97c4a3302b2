#pragma once

#include <QAbstractButton>
#include <QList>
#include <QWidget>

class EbookReaderController;
class QFrame;
class QLabel;
class QPushButton;
class QToolButton;

// An on/off switch in the reader's palette.
class EbookSwitch : public QAbstractButton
{
    Q_OBJECT
public:
    explicit EbookSwitch(QWidget *parent = nullptr);
    void setColours(const QColor &track, const QColor &active, const QColor &knob);
    QSize sizeHint() const override { return {40, 24}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_track;
    QColor m_active;
    QColor m_knob;
};

// The reading settings: layout, text size, theme and the hidden translation. Every change goes
// to the reader at once; the panel stays open.
class EbookSettingsPanel : public QWidget
{
    Q_OBJECT
public:
    explicit EbookSettingsPanel(EbookReaderController &reader, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    EbookReaderController &m_reader;
    QList<QLabel *> m_headings;
    QList<QPushButton *> m_layouts;
    QFrame *m_sizeRow;
    QPushButton *m_smaller;
    QPushButton *m_larger;
    QLabel *m_size;
    QList<QToolButton *> m_themes;
    QWidget *m_blurRow;
    QLabel *m_blurLabel;
    QLabel *m_blurHint;
    EbookSwitch *m_blur;
};
