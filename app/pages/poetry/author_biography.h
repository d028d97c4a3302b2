#pragma once

#include <QPointer>
#include <QWidget>

class PoetryParagraph;
class QAbstractButton;
class QVBoxLayout;

// An author's biography card under "人物简介": a text longer than three lines shows its first
// three with "… 展开" and unfolds on request ("展开 ⌄" / "收起 ⌃" in the head). It always starts
// folded.
class AuthorBiography : public QWidget
{
    Q_OBJECT
public:
    explicit AuthorBiography(const QString &text, QWidget *parent = nullptr);

    QString text() const;
    bool isExpanded() const { return m_expanded; }
    // The text needs more than three lines at the present width.
    bool folds() const { return m_folds; }
    void setExpanded(bool expanded);

    // The head's action (null while the text does not fold) and the "… 展开" label on the text.
    QAbstractButton *headAction() const { return m_headAction; }
    QAbstractButton *unfoldLabel() const { return m_unfold; }
    PoetryParagraph *paragraph() const { return m_paragraph; }

private:
    void sync();
    void placeUnfold();

    bool m_expanded = false;
    bool m_folds = false;
    bool m_headBuilt = false;
    QVBoxLayout *m_head;
    QPointer<QAbstractButton> m_headAction;
    PoetryParagraph *m_paragraph;
    QAbstractButton *m_unfold;
};
