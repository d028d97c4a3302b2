#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

// Stands in for a page whose subsystem has not landed yet: names the page, shows what the shell
// handed it and offers its ways out, so the shell stays navigable meanwhile.
class PlaceholderPage : public QWidget
{
    Q_OBJECT
public:
    PlaceholderPage(const QString &pageClass, const QString &title, QWidget *parent = nullptr);

    QString pageClass() const { return m_pageClass; }

    void addField(const QString &name, const QString &value);
    void addAction(const QString &label, std::function<void()> action);

private:
    QString m_pageClass;
    class QFormLayout *m_fields;
    class QHBoxLayout *m_actions;
};

// "none" for an absent optional, else its value.
QString placeholderValue(const std::optional<qint64> &value);
QString placeholderValue(const std::optional<QString> &value);
