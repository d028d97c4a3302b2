#pragma once

#include "pages/library/library_logic.h"

#include <QJsonObject>
#include <QSet>
#include <QWidget>

#include <functional>

class ClampedText;
class PillButton;
class QBoxLayout;

namespace library_detail {

class CatalogueCover;

// One book: its cover and its information column, in the grid form (cover above) or the list
// form (cover beside). The card itself takes no taps; only its two buttons do.
class BookCard : public QWidget
{
public:
    BookCard(const QJsonObject &book, library::Layout form, bool wide, const QSet<QString> &leadingTags,
             std::function<void()> onShelf, std::function<void()> onDetail, QWidget *parent);

    CatalogueCover *cover() const { return m_cover; }
    library::Layout form() const { return m_form; }

    void setPosition(int position);
    // A book without a series has no shelf button.
    void setShelved(bool shelved, bool busy);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *buildActions(std::function<void()> onShelf, std::function<void()> onDetail);

    library::Layout m_form;
    bool m_wide;
    CatalogueCover *m_cover;
    ClampedText *m_title;
    ClampedText *m_subtitle;
    ClampedText *m_meta;
    PillButton *m_shelf = nullptr;
    QBoxLayout *m_actionsLayout = nullptr;
};

} // namespace library_detail
