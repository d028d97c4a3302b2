#pragma once

#include "widgets/theme.h"

#include <QLabel>

// One line of plain text cut with an ellipsis to whatever width the layout gives it; the whole
// text is its tooltip while it is cut.
class ElidedLabel : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(QString fullText READ fullText WRITE setFullText)
public:
    ElidedLabel(const QString &text, const theme::TextStyle &style, QWidget *parent = nullptr);

    QString fullText() const { return m_full; }
    void setFullText(const QString &text);
    bool isElided() const { return text() != m_full; }
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void elide();
    QString m_full;
};
