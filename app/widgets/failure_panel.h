#pragma once

#include "widgets/buttons.h"
#include "widgets/theme.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QVBoxLayout;

// A failed load in the place of its page: the message centred as plain text, and under it,
// centred one below the other, the ways on (retry first).
class FailurePanel : public QWidget
{
public:
    FailurePanel(const QString &message, const theme::TextStyle &style, QWidget *parent = nullptr);

    QLabel *message() const { return m_message; }
    // Adds a button below the ones before it; `onClick` runs on every click.
    QPushButton *addButton(const ButtonLook &look, const QString &text, std::function<void()> onClick);

private:
    QVBoxLayout *m_column;
    QLabel *m_message;
};
