#pragma once

#include "widgets/word_meaning_logic.h"

#include <QList>
#include <QString>
#include <QWidget>

class QBoxLayout;
class QLabel;

// What a wordbook word's snapshot says about it, as panels that hold no state: callers build a
// new one for new values.

// The Chinese and the English meaning on a pale card: side by side, split by a thin line, when
// the panel has 460 px or more, else one above the other. Without an English meaning the
// Chinese one stands alone.
class WordMeaningPanel : public QWidget
{
    Q_OBJECT
public:
    static constexpr int sideBySideWidth = 460;

    // `formatChinese` puts the Chinese meaning on one line joined by "；"; otherwise its lines
    // are kept.
    WordMeaningPanel(const QString &chinese, const QString &english, double chineseFontSize,
                     bool formatChinese, QWidget *parent = nullptr);

    // The texts as shown ("暂无中文释义" for an empty Chinese meaning; empty English: none).
    QString chineseText() const;
    QString englishText() const;
    bool hasEnglish() const { return m_englishSection != nullptr; }
    bool isSideBySide() const { return m_sideBySide; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void arrange(bool sideBySide);

    QBoxLayout *m_layout;
    QWidget *m_chineseSection;
    QWidget *m_englishSection = nullptr;
    QWidget *m_divider = nullptr;
    QLabel *m_chinese;
    QLabel *m_english = nullptr;
    bool m_sideBySide = false;
};

// The word's bilingual example sentences: its entries, each English sentence with a speaker
// when it has a recording for the accent, or else the single older example without one.
class WordExamplePanel : public QWidget
{
    Q_OBJECT
public:
    // `accent` is the flashcards' ("en-US" or "en-GB"): it picks the recording.
    WordExamplePanel(const QString &legacyEnglish, const QString &legacyChinese,
                     const QList<ExampleEntry> &entries, const QString &accent, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
