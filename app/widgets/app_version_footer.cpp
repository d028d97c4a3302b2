#include "widgets/app_version_footer.h"

#include "services/api.h"
#include "widgets/theme.h"

#include <QLabel>
#include <QVBoxLayout>

AppVersionFooter::AppVersionFooter(QWidget *parent) : QWidget(parent), m_label(new QLabel(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 24, 0, 12);
    layout->addWidget(m_label, 0, Qt::AlignHCenter);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setAlignment(Qt::AlignCenter);
    theme::TextStyle style = theme::textTheme().bodySmall.withSize(11).withColor(theme::onSurfaceVariant);
    style.applyTo(m_label);
    // The version is read once at start-up; following the client keeps a footer built before
    // that read right too.
    connect(&api(), &Api::changed, this, &AppVersionFooter::refresh);
    refresh();
}

QString AppVersionFooter::text() const
{
    return m_label->text();
}

void AppVersionFooter::refresh()
{
    m_label->setText(QStringLiteral("版本 v") + api().appVersion());
}
