#pragma once

#include <QCoroTask>
#include <QString>

class QWidget;

// Binds an e-mail address to the signed-in account, over `context`'s window. Given the address
// already bound, it only shows a notice and gives false. Given an empty text, it shows the
// binding dialog and gives true once an address was bound (the API client then holds the
// session the server returned), false when the dialog was closed without a binding.
QCoro::Task<bool> showEmailBindingDialog(QWidget *context, QString email);
