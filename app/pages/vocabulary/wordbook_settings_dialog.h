#pragma once

#include "pages/vocabulary/wordbook_settings_logic.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

// The daily new-word limit form of a wordbook, shown in a dialog: the presets, the number typed
// in, the message and "取消" / "保存设置". It closes its dialog with the chosen number, or
// with nothing.
class WordbookSettingsForm : public QWidget
{
    Q_OBJECT
public:
    WordbookSettingsForm(const QString &wordbookName, qint64 currentLimit, QWidget *parent = nullptr);

    const DailyLimitForm &form() const { return m_form; }
    // The preset tiles, in the order 5, 10, 15, 20.
    QList<QPushButton *> presetTiles() const { return m_tiles; }
    QLineEdit *input() const { return m_input; }
    QString errorText() const;

    void choosePreset(int preset);
    // Checks the choice and closes the dialog with it, or shows the message.
    void save();

private:
    void render();

    DailyLimitForm m_form;
    QList<QPushButton *> m_tiles;
    QLineEdit *m_input;
    QLabel *m_error;
};

// Shows the form over `context`'s window and completes with the number chosen, or with nothing
// when it was closed another way (the cross, "取消", a tap beside it, Escape).
QCoro::Task<std::optional<int>> showWordbookSettingsDialog(QPointer<QWidget> context, QString wordbookName,
                                                           qint64 currentLimit);
