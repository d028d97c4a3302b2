/*
 * Shows the entries of a word root as a deck of two-sided cards, with buttons to step through or
 * mark them and a progress bar. RootTurnCard holds two face widgets in one grid cell: at rest one
 * of them is visible, and during a turn both are hidden and pictures of them are painted instead.
 * RootFlashCards owns the controls and a deck, which keeps the scope, the position and the flipped
 * flag, while the entries come from the record in the context. An action changes the deck first
 * and then redraws the card and the controls from it, so the deck, not the card, decides what the
 * buttons mean.
 */
#include "pages/word_roots/word_root_flash_cards.h"

#include "pages/word_roots/word_root_theme.h"
#include "widgets/buttons.h"
#include "widgets/card_turn.h"
#include "widgets/thin_progress_bar.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

using word_roots::CardText;
using word_roots::EntryRef;

namespace {

// A full turn, from 0 to 1; turnTo() gives a part of a turn the same part of this time.
constexpr int turnMs = 360;
constexpr int columnWidth = 560;
constexpr qreal cardRadius = 18;
constexpr int faceMinHeight = 240;
// Room round the card for its near edge, which grows in perspective while it turns.
constexpr QMargins turnRoom{14, 30, 14, 30};

// A face: a paper card with everything on it centred.
class CardFace : public QWidget
{
public:
    explicit CardFace(QWidget *parent = nullptr) : QWidget(parent)
    {
        setMinimumHeight(faceMinHeight);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // The size is also needed for turning: turnTo() takes a picture of each face at its
        // laid-out size, and one of the two is hidden at that moment.
        policy.setRetainSizeWhenHidden(true); // the card keeps the height of the taller face
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        m_column = new QVBoxLayout(this);
        m_column->setContentsMargins(28, 24, 28, 24);
        m_column->setSpacing(10);
        // This stretch and the equal one from finish() hold the labels in the middle of the
        // height.
        m_column->addStretch(1);
    }

    void add(QLabel *label)
    {
        label->setAlignment(Qt::AlignCenter);
        m_column->addWidget(label);
    }

    // Call once, after the last add(): a label added later would land below the closing stretch
    // and upset the centring.
    void finish() { m_column->addStretch(1); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(root_colors::line.color(), 1));
        p.setBrush(root_colors::paper.color());
        // Moved in by half a pixel so that the 1-pixel outline runs through pixel centres and is
        // neither blurred nor cut at the edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cardRadius, cardRadius);
    }

private:
    QVBoxLayout *m_column;
};

// Returns a face without a parent; setFaces() gives it one and with it an owner. Both faces carry
// the word under the same object name, so a lookup has to start from rootCardFront or rootCardBack
// to tell them apart.
CardFace *buildFace(const CardText &card, bool back)
{
    auto *face = new CardFace;
    face->setObjectName(back ? QStringLiteral("rootCardBack") : QStringLiteral("rootCardFront"));
    face->add(rootLabel(back ? QStringLiteral("解形释义") : QStringLiteral("想一想它的构成与词义"),
                        rootText(12, root_colors::grey.color()), face));
    QLabel *word = rootLabel(card.word, rootWord(34), face);
    word->setObjectName(QStringLiteral("rootCardWord"));
    face->add(word);
    if (!back) {
        face->add(rootLabel(QStringLiteral("先在心里作答，再翻开卡片。"),
                            rootText(13, root_colors::muted.color()), face));
    } else {
        if (!card.parts.isEmpty())
            face->add(rootLabel(card.parts, rootWord(20, root_colors::green.color()), face));
        QLabel *meaning = rootLabel(card.meaning, rootText(16), face);
        meaning->setObjectName(QStringLiteral("rootCardMeaning"));
        face->add(meaning);
        // The translation depends on the English sentence: without that sentence neither label is
        // added.
        if (!card.exampleEn.isEmpty()) {
            face->add(rootLabel(card.exampleEn, rootWord(16), face));
            face->add(rootLabel(card.exampleCn, rootText(13, root_colors::muted.color()), face));
        }
    }
    face->finish();
    return face;
}

QWidget *buildFlashCards(const WordRootTabContext &context, QWidget *parent)
{
    return new RootFlashCards(context, parent);
}

// buildFlashCards has internal linkage, so it is reached through the pointer handed over here,
// when the static objects of the program are constructed.
const WordRootTabArea cardsTab(1, &buildFlashCards);

} // namespace

// ---- RootTurnCard ----

RootTurnCard::RootTurnCard(QWidget *parent) : QWidget(parent), m_animation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("rootCard"));
    setCursor(Qt::PointingHandCursor);
    // A control: Return and Space turn it only where the ring shows it, after Tab.
    setFocusPolicy(Qt::TabFocus);
    // These margins belong to the widget itself, so contentsRect(), and with it cardRect(), leaves
    // them out: the faces and the clickable area stay inside, while a turning card may paint over
    // the whole widget.
    setContentsMargins(turnRoom);
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        // Setting the end points reports a value too: only a running turn moves the card.
        if (!isTurning())
            return;
        m_turn = value.toDouble();
        motionChanged();
    });
    // Qt emits this when the animation reaches its end, not when stop() cuts it short, so a
    // broken-off turn leaves m_turn where it stood. The state is no longer Running here, which
    // lets motionChanged() drop the pictures and show the face.
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        m_turn = m_animation->endValue().toDouble();
        motionChanged();
    });
}

RootTurnCard::~RootTurnCard()
{
    m_animation->stop();
}

// Takes over both faces and shows the front at once, with no turn, even if the card was on its
// back or still moving.
void RootTurnCard::setFaces(QWidget *front, QWidget *back)
{
    m_animation->stop();
    for (QWidget *face : {m_front.data(), m_back.data()}) {
        if (face) {
            // Deletion waits for the event loop, so the old face is hidden first; otherwise it
            // would stay in sight together with the new one.
            face->hide();
            face->deleteLater();
        }
    }
    m_front = front;
    m_back = back;
    auto *grid = static_cast<QGridLayout *>(layout());
    for (QWidget *face : {front, back}) {
        // setParent() leaves the face hidden; showRestingFace(), reached through motionChanged()
        // below, makes the right one visible.
        face->setParent(this);
        grid->addWidget(face, 0, 0);
    }
    m_turn = 0;
    motionChanged();
}

bool RootTurnCard::isTurning() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

// Turns from wherever the card stands now, so a call during a turn reverses it without a jump.
void RootTurnCard::turnTo(bool back)
{
    const double target = back ? 1.0 : 0.0;
    m_animation->stop();
    const double distance = std::abs(target - m_turn);
    // The target can equal m_turn although a turn was under way, for example when it was started
    // from 0 and called back before its first step. The faces are hidden then, and motionChanged()
    // brings the resting one back.
    if (distance == 0) {
        motionChanged();
        return;
    }
    // Pictures of both faces as they rest: the turn may reverse half way.
    for (QWidget *face : {m_front.data(), m_back.data()}) {
        if (!face)
            continue;
        QPixmap &picture = face == m_front ? m_frontPicture : m_backPicture;
        const qreal ratio = devicePixelRatioF();
        // Sized in device pixels and then tagged with the ratio, so the face still draws in its
        // own units: 500 wide at a ratio of 2 gives a picture 1000 pixels wide that counts as 500.
        picture = QPixmap(face->size() * ratio);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        // Without DrawWindowBackground the corners outside the rounded card stay transparent.
        face->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    m_animation->setStartValue(m_turn);
    m_animation->setEndValue(target);
    // The speed stays the same for a shorter way: reversing at 0.25 back to 0 takes 360 * 0.25 =
    // 90 ms. The lower bound of 1 covers a distance so small that it rounds to 0.
    m_animation->setDuration(std::max(1, int(std::lround(turnMs * distance))));
    m_animation->start();
    motionChanged();
}

// To be called after each change of m_turn or of the animation's state: it frees the pictures once
// the card rests, picks the visible face and asks for a repaint.
void RootTurnCard::motionChanged()
{
    if (!isTurning()) {
        m_frontPicture = QPixmap();
        m_backPicture = QPixmap();
    }
    showRestingFace();
    update();
}

void RootTurnCard::showRestingFace()
{
    const bool turning = isTurning();
    const bool back = cardturn::showsBack(m_turn);
    if (m_front)
        m_front->setVisible(!turning && !back);
    if (m_back)
        m_back->setVisible(!turning && back);
}

QRectF RootTurnCard::cardRect() const
{
    return QRectF(contentsRect());
}

void RootTurnCard::paintEvent(QPaintEvent *)
{
    // At rest the visible face is a child widget and paints itself.
    if (!isTurning())
        return;
    QPainter p(this);
    cardturn::Pose pose;
    pose.turn = m_turn;
    cardturn::paint(p, cardRect(), pose, m_frontPicture, m_backPicture);
}

void RootTurnCard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The pictures no longer fit: rest where the turn was going.
    if (isTurning()) {
        // The end value is 0 or 1, so the comparison merely reads which side was the goal.
        const bool back = m_animation->endValue().toDouble() > 0.5;
        m_animation->stop();
        m_turn = back ? 1 : 0;
        motionChanged();
    }
}

void RootTurnCard::mousePressEvent(QMouseEvent *event)
{
    // A press in the margin is ignored and so passes on to the parent widget. An accepted press
    // makes Qt send the release here too, even from outside the card, hence the second position
    // check on release.
    m_pressed = event->button() == Qt::LeftButton && cardRect().contains(event->position());
    if (m_pressed)
        event->accept();
    else
        event->ignore();
}

void RootTurnCard::mouseReleaseEvent(QMouseEvent *event)
{
    const bool tap = m_pressed && event->button() == Qt::LeftButton && cardRect().contains(event->position());
    m_pressed = false;
    if (tap)
        Q_EMIT tapped();
}

void RootTurnCard::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        Q_EMIT tapped();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---- RootFlashCards ----

RootFlashCards::RootFlashCards(const WordRootTabContext &context, QWidget *parent)
    : QWidget(parent), m_context(context)
{
    setObjectName(QStringLiteral("rootFlashCards"));
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 8, 0, 0);
    // Returning here leaves m_card and m_mastered unset. step(), setScope(), flip() and mark()
    // test m_card before they touch the record, whereas renderCard() and renderControls() rely on
    // their callers for that.
    if (!m_context.record || m_context.record->allEntries().isEmpty())
        return; // an empty deck shows nothing

    auto *column = new QWidget(this);
    column->setMaximumWidth(columnWidth);
    outer->addStretch(0);
    // The column takes the width up to its maximum and the two stretches share the rest, which
    // centres it: in a view 800 wide, about 120 remain on either side.
    outer->addWidget(column, 1);
    outer->addStretch(0);
    auto *rows = new QVBoxLayout(column);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);

    QPointer self(this);
    auto *scopeRow = new QHBoxLayout;
    scopeRow->setSpacing(8);
    const auto addChip = [&](bool mainOnly) {
        auto *chip = new QPushButton(column);
        chip->setObjectName(mainOnly ? QStringLiteral("rootScopeMain") : QStringLiteral("rootScopeAll"));
        chip->setCursor(Qt::PointingHandCursor);
        chip->setFont(rootText(13).font);
        connect(chip, &QPushButton::clicked, this, [self, mainOnly] {
            if (self)
                self->setScope(mainOnly);
        });
        scopeRow->addWidget(chip);
        return chip;
    };
    m_allChip = addChip(false);
    m_mainChip = addChip(true);
    m_allChip->setText(word_roots::scopeLabel(false, int(m_context.record->allEntries().size())));
    m_mainChip->setText(word_roots::scopeLabel(true, int(m_context.record->mainEntries().size())));
    scopeRow->addStretch(1);
    m_position = rootLabel(QString(), rootText(13, root_colors::grey.color()), column, false);
    m_position->setObjectName(QStringLiteral("rootCardPosition"));
    scopeRow->addWidget(m_position);
    rows->addLayout(scopeRow);

    m_card = new RootTurnCard(column);
    connect(m_card, &RootTurnCard::tapped, this, &RootFlashCards::flip);
    rows->addWidget(m_card);

    QLabel *hint = rootLabel(QStringLiteral("点卡片翻面"), rootText(12, root_colors::grey.color()), column);
    hint->setAlignment(Qt::AlignCenter);
    rows->addWidget(hint);
    rows->addSpacing(16);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_left = makeButton(rootButtonLook(ButtonKind::Outlined), QString(), column);
    m_left->setObjectName(QStringLiteral("rootCardLeft"));
    m_right = makeButton(rootButtonLook(ButtonKind::Outlined), QString(), column);
    m_right->setObjectName(QStringLiteral("rootCardRight"));
    // Both buttons have two roles, chosen by the deck's flipped flag at the time of the click.
    // renderControls() picks their texts by the same flag, so it has to run after every change of
    // the deck.
    connect(m_left, &QPushButton::clicked, this, [self] {
        if (!self)
            return;
        if (self->m_deck.flipped())
            self->mark(QStringLiteral("review"));
        else
            self->step(-1);
    });
    connect(m_right, &QPushButton::clicked, this, [self] {
        if (!self)
            return;
        if (self->m_deck.flipped())
            self->mark(QStringLiteral("mastered"));
        else
            self->step(1);
    });
    buttons->addWidget(m_left, 1);
    buttons->addWidget(m_right, 1);
    rows->addLayout(buttons);
    rows->addSpacing(22);

    auto *masteredRow = new QHBoxLayout;
    masteredRow->addWidget(
        rootLabel(QStringLiteral("已掌握"), rootText(12, root_colors::grey.color()), column, false));
    masteredRow->addStretch(1);
    m_mastered = rootLabel(QString(), rootText(13, root_colors::green.color(), QFont::Bold), column, false);
    m_mastered->setObjectName(QStringLiteral("rootCardMastered"));
    masteredRow->addWidget(m_mastered);
    rows->addLayout(masteredRow);
    rows->addSpacing(6);
    m_bar = rootProgressBar(column);
    rows->addWidget(m_bar);
    rows->addStretch(1);

    // A mark that fails is written back by the detail view: the counters follow.
    if (m_context.view)
        connect(m_context.view, &WordRootDetailView::recordChanged, this, &RootFlashCards::renderCounters);

    // These need the card, chips, buttons and counters made above, so they come last.
    renderCard();
    renderControls();
    renderCounters();
}

void RootFlashCards::step(int by)
{
    if (!m_card)
        return;
    m_deck.step(*m_context.record, by);
    renderCard();
    renderControls();
}

void RootFlashCards::setScope(bool mainOnly)
{
    if (!m_card)
        return;
    m_deck.setScope(mainOnly);
    renderCard();
    renderControls();
}

void RootFlashCards::flip()
{
    if (!m_card)
        return;
    m_deck.flip();
    // The same faces stay in place, so this is the one action that animates; the others bring new
    // faces through renderCard().
    m_card->turnTo(m_deck.flipped());
    renderControls();
}

void RootFlashCards::mark(const QString &state)
{
    if (!m_card)
        return;
    QPointer self(this);
    // The deck hands back the entry that the state belongs to, and it is kept here because the
    // deck may stand elsewhere afterwards. With no entry nothing is reported or redrawn.
    const std::optional<EntryRef> entry = m_deck.mark(*m_context.record);
    if (!entry)
        return;
    if (m_context.setEntryState)
        m_context.setEntryState(*entry, state);
    // The callback runs code outside this widget, which may delete the widget; no member may be
    // touched before this check.
    if (!self)
        return;
    renderCard();
    renderControls();
    renderCounters();
}

void RootFlashCards::renderCard()
{
    const std::optional<EntryRef> entry = m_deck.current(*m_context.record);
    if (!entry)
        return;
    const CardText text = word_roots::cardText(m_context.record->entry(*entry));
    // New faces start on the front, so the deck must be unflipped by now, or the buttons would
    // offer marks for a card that shows its question.
    m_card->setFaces(buildFace(text, false), buildFace(text, true));
}

void RootFlashCards::renderControls()
{
    const bool mainOnly = m_deck.mainOnly();
    styleRootChip(m_allChip, !mainOnly);
    styleRootChip(m_mainChip, mainOnly);
    const word_roots::RootRecord &record = *m_context.record;
    m_position->setText(word_roots::deckPosition(m_deck.position(record), int(m_deck.deck(record).size())));
    // The left button keeps its outlined look on both sides; the right one is filled only while it
    // stands for a mark.
    if (m_deck.flipped()) {
        m_left->setText(QStringLiteral("还需复习"));
        m_right->setText(QStringLiteral("我已掌握 ✓"));
        styleButton(m_right, rootButtonLook(ButtonKind::Filled));
    } else {
        m_left->setText(QStringLiteral("← 上一个"));
        m_right->setText(QStringLiteral("下一个 →"));
        styleButton(m_right, rootButtonLook(ButtonKind::Outlined));
    }
}

void RootFlashCards::renderCounters()
{
    if (!m_mastered)
        return;
    const word_roots::RootRecord &record = *m_context.record;
    // Counted over all entries, whatever scope is chosen: 5 mastered of 20 gives "5 / 20" and a
    // share of 0.25, also while the deck shows the main entries alone.
    const int total = int(record.allEntries().size());
    const int mastered = record.masteredCount();
    m_mastered->setText(QStringLiteral("%1 / %2").arg(mastered).arg(total));
    m_bar->setShare(total == 0 ? 0.0 : double(mastered) / total);
}
