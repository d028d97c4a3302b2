#pragma once

#include "theme.h"

#include <QLabel>

// One line of plain text cut with an ellipsis to whatever width the layout gives it.
class ElidedLabel : public QLabel
{
    Q_OBJECT
public:
    ElidedLabel(const QString &text, const theme::TextStyle &style, QWidget *parent = nullptr);

    QString fullText() const { return m_full; }
    void setFullText(const QString &text);
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void elide();
    QString m_full;
};
