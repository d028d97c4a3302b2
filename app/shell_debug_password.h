#pragma once

#include <QWidget>

class QAction;
class QLabel;
class QLineEdit;

namespace shell_detail {

// Asks for the debug-panel password; closes its route with true only for the right one.
class DebugPasswordDialog : public QWidget
{
public:
    explicit DebugPasswordDialog(QWidget *parent = nullptr);

private:
    void updateObscure();
    void submit();

    QLineEdit *m_field;
    QAction *m_toggle;
    QLabel *m_error;
    bool m_obscure = true;
};

} // namespace shell_detail
