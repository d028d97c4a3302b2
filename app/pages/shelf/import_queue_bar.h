#pragma once

#include <QJsonObject>
#include <QHash>
#include <QList>
#include <QWidget>

#include <functional>

class LazyRows;
class QLabel;

// The import tasks above the rack: a dot (orange while one runs), "导入任务", the summary and,
// per task, its title, subtitle, error, state and the "重试" and remove buttons it allows.
class ImportQueueBar : public QWidget
{
    Q_OBJECT
public:
    using TaskAction = std::function<void(const QJsonObject &task)>;

    ImportQueueBar(TaskAction onRetry, TaskAction onDismiss, QWidget *parent = nullptr);

    // Redraws the rows only when the tasks changed.
    void setTasks(const QList<QJsonObject> &tasks);
    const QList<QJsonObject> &tasks() const { return m_tasks; }
    QString summaryText() const;
    QColor dotColor() const { return m_dotColor; }
    // The rows, made as they come near the view.
    LazyRows *rows() const { return m_rows; }

private:
    QWidget *buildRow(const QJsonObject &task);
    int rowHeight(int index);

    TaskAction m_onRetry;
    TaskAction m_onDismiss;
    QList<QJsonObject> m_tasks;
    QColor m_dotColor;
    QWidget *m_dot = nullptr;
    QLabel *m_summary = nullptr;
    LazyRows *m_rows = nullptr;
    QWidget *m_rowsArea = nullptr;
    // A row's height by what it holds (an error line, the retry and remove buttons), read off the
    // first row of each kind.
    QHash<int, int> m_heights;
};
