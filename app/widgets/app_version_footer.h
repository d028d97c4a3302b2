#pragma once

#include <QWidget>

class QLabel;

// "版本 v" and the application's version, centred, at the foot of the profile pages.
class AppVersionFooter : public QWidget
{
    Q_OBJECT
public:
    explicit AppVersionFooter(QWidget *parent = nullptr);
    QString text() const;

private:
    void refresh();
    QLabel *m_label;
};
