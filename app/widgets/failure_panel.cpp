/*
 * Stacks the message and its buttons between two equal stretches, which keep the group vertically
 * centred; each new button goes in just before the closing one.
 */
#include "widgets/failure_panel.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

FailurePanel::FailurePanel(const QString &message, const theme::TextStyle &style, QWidget *parent)
    : QWidget(parent), m_column(new QVBoxLayout(this)), m_message(new QLabel(message, this))
{
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignCenter);
    style.applyTo(m_message);
    m_column->addStretch(1);
    m_column->addWidget(m_message);
    m_column->addStretch(1);
}

// With no buttons yet the column holds three items, so the first button goes in at index 2.
QPushButton *FailurePanel::addButton(const ButtonLook &look, const QString &text,
                                     std::function<void()> onClick)
{
    QPushButton *button = makeButton(look, text, this);
    connect(button, &QPushButton::clicked, button, [onClick = std::move(onClick)] {
        // The click may replace the page this panel sits in.
        const std::function<void()> call = onClick;
        // The local copy outlives the button if the click deletes it.
        call();
    });
    // Below the last button, above the closing stretch.
    m_column->insertWidget(m_column->count() - 1, button, 0, Qt::AlignHCenter);
    return button;
}
