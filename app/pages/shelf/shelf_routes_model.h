#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <functional>

class QWidget;

namespace routes {
inline const QString shelf = QStringLiteral("shelf");

// What the shelf offers the others: its book-import panel shown over `context` with a link filled
// in; true when an import task was submitted.
inline const QString shelfImport = QStringLiteral("shelf-import");
} // namespace routes

using ShelfImport = std::function<QCoro::Task<bool>(QPointer<QWidget> context, QString shareLink)>;
