#include "pages/placeholder_page.h"

#include "widgets/theme.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>

PlaceholderPage::PlaceholderPage(const QString &pageClass, const QString &title, QWidget *parent)
    : QWidget(parent), m_pageClass(pageClass)
{
    // The class name doubles as the object name, so findChild can locate the page by it.
    setObjectName(pageClass);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(40, 34, 40, 48);
    outer->setSpacing(12);

    auto *heading = new QLabel(title, this);
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(theme::serif(30).font);
    outer->addWidget(heading);

    auto *note = new QLabel(pageClass + QStringLiteral(" · 此页面正在建设中"), this);
    note->setTextFormat(Qt::PlainText);
    note->setStyleSheet(QStringLiteral("color: %1;").arg(theme::captionText.css()));
    outer->addWidget(note);

    m_fields = new QFormLayout;
    m_fields->setLabelAlignment(Qt::AlignLeft);
    outer->addLayout(m_fields);

    m_actions = new QHBoxLayout;
    // This stretch stays last in the row and keeps the buttons to the left; addAction relies on it
    // being there.
    m_actions->addStretch(1);
    outer->addLayout(m_actions);
    outer->addStretch(1);
}

void PlaceholderPage::addField(const QString &name, const QString &value)
{
    auto *label = new QLabel(name, this);
    label->setTextFormat(Qt::PlainText);
    auto *shown = new QLabel(value, this);
    // Plain text keeps a value containing markup from being rendered as rich text.
    shown->setTextFormat(Qt::PlainText);
    m_fields->addRow(label, shown);
}

void PlaceholderPage::addAction(const QString &label, std::function<void()> action)
{
    // Qt reads a single & in button text as a shortcut marker, so it is doubled: "A&B" becomes
    // "A&&B" and displays as "A&B".
    auto *button = new QPushButton(QString(label).replace(QLatin1Char('&'), QStringLiteral("&&")), this);
    connect(button, &QPushButton::clicked, this, [action = std::move(action)] {
        // Calling an empty std::function would throw, so a button without a callback simply does
        // nothing.
        if (action)
            action();
    });
    // Inserts before the trailing stretch: the first button goes to index 0, the second to index
    // 1.
    m_actions->insertWidget(m_actions->count() - 1, button);
}

QString placeholderValue(const std::optional<qint64> &value)
{
    return value ? QString::number(*value) : QStringLiteral("none");
}

QString placeholderValue(const std::optional<QString> &value)
{
    return value ? *value : QStringLiteral("none");
}
