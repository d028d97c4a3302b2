#pragma once

#include "pages/route_model.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <functional>

class QWidget;

// What the shelf offers the others: its book-import panel shown over `context` with a link filled
// in; true when an import task was submitted.
using ShelfImport = std::function<QCoro::Task<bool>(QPointer<QWidget> context, QString shareLink)>;
// What the import panel asks of the section that lists share links: a page that the panel pushes
// as a screen of its own and that closes with the picked link. The shelf names it; that section
// offers it, so the shelf depends on no other section's pages.
using ShareLinkPicker = std::function<QWidget *(QWidget *parent)>;

namespace routes {
inline const QString shelf = QStringLiteral("shelf");

inline const Offer<ShelfImport> shelfImport{QStringLiteral("shelf-import")};
inline const Offer<ShareLinkPicker> shareLinkPicker{QStringLiteral("share-link-picker")};
} // namespace routes
