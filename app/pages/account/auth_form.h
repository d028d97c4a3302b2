#pragma once

#include <QColor>
#include <QPushButton>
#include <QString>

#include <optional>

class QLabel;
class QLineEdit;
class QVariantAnimation;
class QWidget;

// The pieces the sign-in view and the e-mail binding dialog share: their fields, labels and
// buttons, drawn alike.
namespace authform {

// A label over a field ("邮箱", "验证码", ...).
QLabel *fieldLabel(const QString &text, QWidget *parent = nullptr);
// A field of the forms' look, `height` high. Masked fields show "•" for each character.
QLineEdit *field(const QString &placeholder, bool masked, int height, QWidget *parent = nullptr);
// Gives an existing line edit (a subclass) the same look.
void styleField(QLineEdit *edit, const QString &placeholder, bool masked, int height);
// A line of plain text in `color` that wraps (messages and explanations).
QLabel *messageLine(const QColor &color, int pixelSize, QWidget *parent = nullptr);
// Sets a message line's text and shows it, or hides it when there is none.
void showMessage(QLabel *line, const std::optional<QString> &text);
// The full-width button in the accent colour.
QPushButton *primaryButton(const QString &text, int height, QWidget *parent = nullptr);
// A text button in the accent colour (mode links, "获取验证码").
QPushButton *textButton(const QString &text, QWidget *parent = nullptr);

// The primary button that shows a small white progress ring instead of its text while busy.
class BusyButton : public QPushButton
{
    Q_OBJECT
public:
    BusyButton(const QString &text, int height, QWidget *parent = nullptr);
    // Disabled while busy, yet drawn in the accent colour so the white ring shows.
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_busy = false;
    QVariantAnimation *m_spin;
};

} // namespace authform
