#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

class QWidget;

// Asks which volume of a multi-volume ebook to read: a dialog over `context`'s window headed by
// `title`, with one tile per volume in the order given. Completes with the chosen volume's
// `id` (0 when it has none), or with nothing when the dialog is closed without a choice.
QCoro::Task<std::optional<qint64>> showEbookBookPicker(QWidget *context, QList<QJsonObject> volumes,
                                                       QString title);
