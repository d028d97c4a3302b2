/*
 * Shows the current flashcard and turns pointer gestures into calls on the session. The stage
 * holds two faces for the session's current word and swaps them for pictures while the card is
 * dragged, turned or flown out. The session decides and signals; the stage runs the matching
 * animation and reports its end with finishTurn or finishFlyOut, which is when the session changes
 * its own state. Each animation step and drag step goes through motionChanged, which picks live
 * faces or pictures and repaints only the touched area. Geometry comes from cardRect and motion
 * from pose(), so painting, hit testing and repaint bounds agree.
 */
#include "pages/vocabulary/flashcard_card.h"

#include "pages/vocabulary/flashcard_session_logic.h"
#include "pages/vocabulary/study_frame.h"
#include "pages/vocabulary/wordbook_detail_logic.h"
#include "services/async.h"
#include "services/json.h"
#include "widgets/one_gesture.h"
#include "widgets/box_shadow.h"
#include "widgets/buttons.h"
#include "widgets/common.h"
#include "widgets/icons.h"
#include "widgets/pronunciation_button.h"
#include "widgets/theme.h"
#include "widgets/word_meaning.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

using namespace flashcards;

namespace {

constexpr qreal cardRadius = 28;
constexpr QSizeF smallestCard{300, 380};
constexpr QSizeF largestCard{480, 560};
constexpr double widthShare = 0.72;
constexpr double heightShare = 0.82;
constexpr int speakerDiameter = 44;
constexpr int starDiameter = 40;
constexpr qreal shadowBlur = 30;
constexpr QPointF shadowOffset{0, 10};
// Room the shadow takes round the card: its blur and its offset.
constexpr int shadowMargin = 48;
constexpr int badgeMargin = 20;
// The area repainted for a badge. paintHintBadge draws boxes 40 high, so this leaves 2 pixels
// above and below.
constexpr QSizeF badgeRoom{160, 44};
const QColor cardBorder = QColor::fromRgba(0xFFECE9F5);
// The leading byte is the alpha: 0x1F is 31 of 255, about 12 percent.
const QColor shadowColor = QColor::fromRgba(0x1F3A2F8F);
const QColor paleGrey = QColor::fromRgba(0xFFB9B7C4);
const QColor hintGrey = QColor::fromRgba(0xFFAAA8B8);

const theme::TextTheme &type()
{
    return theme::textTheme();
}

void paintCardGround(QWidget *card)
{
    QPainter p(card);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(cardBorder, 1));
    p.setBrush(Qt::white);
    // The half-pixel inset centres the 1-pixel pen inside the outermost pixels; without it half of
    // the border would fall outside the widget.
    p.drawRoundedRect(QRectF(card->rect()).adjusted(0.5, 0.5, -0.5, -0.5), cardRadius, cardRadius);
}

void paintCardShadow(QPainter &p, const QPointF &topLeft, const QSizeF &size)
{
    drawBoxShadow(p, topLeft + shadowOffset, size.toSize(), shadowColor, shadowBlur, cardRadius);
}

// A badge behind the card at the area's edge: "← 仍在学" or "已掌握 →".
void paintHintBadge(QPainter &p, const QRectF &area, bool right)
{
    const QString text = right ? QStringLiteral("已掌握 →") : QStringLiteral("← 仍在学");
    const QColor color = right ? studyframe::studyGreen : studyframe::studyRed;
    const QFont font = type().labelLarge.withWeight(QFont::Bold).font;
    const QFontMetricsF metrics(font);
    // The 32 leaves 16 pixels on either side of the text. The corner radius below is half the
    // height, which makes the ends round.
    const QSizeF size(metrics.horizontalAdvance(text) + 32, 40);
    const qreal x = right ? area.right() - badgeMargin - size.width() : area.left() + badgeMargin;
    const QRectF box(QPointF(x, area.center().y() - size.height() / 2), size);
    p.setPen(Qt::NoPen);
    QColor ground = color;
    ground.setAlphaF(0.12f);
    p.setBrush(ground);
    p.drawRoundedRect(box, size.height() / 2, size.height() / 2);
    p.setFont(font);
    p.setPen(color);
    p.drawText(box, Qt::AlignCenter, text);
}

} // namespace

namespace flashcardcard {

CardFront::CardFront(const WordRecord &word, const FlashcardSettings &settings, std::function<void()> onStar,
                     QWidget *parent)
    : QWidget(parent), m_word(word)
{
    setObjectName(QStringLiteral("cardFront"));
    setCursor(Qt::PointingHandCursor);
    const CardContent card = cardContent(*m_word);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 22);
    column->setSpacing(0);
    auto *top = new QHBoxLayout;
    m_speaker = new PronunciationButton(card.term, this);
    m_speaker->setObjectName(QStringLiteral("cardSpeaker"));
    m_speaker->setAudioUrl(card.audioUrl);
    m_speaker->setDiameter(speakerDiameter);
    // Needs m_speaker to exist, so it comes after the button is made. It does not touch the star,
    // which is created further down.
    applySettings(settings);
    top->addWidget(m_speaker, 0, Qt::AlignTop);
    top->addStretch(1);
    m_star = new QToolButton(this);
    m_star->setObjectName(QStringLiteral("cardStar"));
    takeEveryPress(m_star); // a toggle: a double click stars and unstars
    m_star->setFixedSize(starDiameter, starDiameter);
    m_star->setIconSize(QSize(24, 24));
    m_star->setAutoRaise(true);
    m_star->setCursor(Qt::PointingHandCursor);
    m_star->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: %1px; }"
                                         "QToolButton:hover { background: %2; }")
                              .arg(starDiameter / 2)
                              .arg(theme::accent.css(0.08)));
    connect(m_star, &QToolButton::clicked, this, [onStar = std::move(onStar)] {
        if (onStar)
            onStar();
    });
    top->addWidget(m_star, 0, Qt::AlignTop);
    column->addLayout(top);
    column->addStretch(1);

    // Terms of more than 14 UTF-16 units get the smaller size, 34 instead of 46, so that long
    // words wrap less.
    QLabel *term = plainLabel(card.term, theme::serif(card.term.size() > 14 ? 34 : 46), this);
    term->setObjectName(QStringLiteral("cardTerm"));
    term->setAlignment(Qt::AlignCenter);
    term->setWordWrap(true);
    column->addWidget(term);
    if (!card.ipa.isEmpty()) {
        column->addSpacing(10);
        QLabel *ipa = plainLabel(card.ipa, type().titleMedium.withColor(theme::mutedText), this);
        ipa->setObjectName(QStringLiteral("cardIpa"));
        ipa->setAlignment(Qt::AlignCenter);
        ipa->setWordWrap(true);
        column->addWidget(ipa);
    }
    column->addStretch(1);
    QLabel *hint = plainLabel(QStringLiteral("点击卡片查看释义"), type().bodySmall.withColor(hintGrey), this);
    hint->setObjectName(QStringLiteral("cardHint"));
    hint->setAlignment(Qt::AlignCenter);
    column->addWidget(hint);
    refreshStar();
}

// Reads the flag from the record again on each call, so the icon, the tooltip and the property
// follow a change made after the face was built. The constructor calls it last because it needs
// m_star.
void CardFront::refreshStar()
{
    const bool starred = json::flag(*m_word, QLatin1StringView("is_starred"));
    m_star->setIcon(starred ? materialIcon(QStringLiteral("star"), theme::accent, IconStyle::Rounded)
                            : materialIcon(QStringLiteral("star_border"), paleGrey, IconStyle::Rounded));
    m_star->setToolTip(plainToolTip(starred ? QStringLiteral("取消星标") : QStringLiteral("星标")));
    m_star->setProperty("starred", starred);
}

void CardFront::applySettings(const FlashcardSettings &settings)
{
    m_speaker->setAccent(settings.accent);
    m_speaker->setSpeed(settings.speed);
}

void CardFront::paintEvent(QPaintEvent *)
{
    paintCardGround(this);
}

// The accent is handed to the example panel here and cannot be changed later. A new accent
// therefore needs a new back, while the front takes its settings in place.
CardBack::CardBack(const WordRecord &word, const QString &accent, QWidget *parent)
    : QWidget(parent), m_accent(accent)
{
    setObjectName(QStringLiteral("cardBack"));
    setCursor(Qt::PointingHandCursor);
    const CardContent card = cardContent(*word);
    auto *outer = new QVBoxLayout(this);
    // Half the radius, 14 pixels, at the top and bottom keeps scrolled text away from the rounded
    // corners.
    outer->setContentsMargins(2, cardRadius / 2, 2, cardRadius / 2);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("cardBackScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without this the scroll area's own background would cover the white ground that paintEvent
    // draws.
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(18, 6, 18, 6);
    column->setSpacing(14);
    // The meaning as stored: the back keeps its lines.
    column->addWidget(new WordMeaningPanel(card.chinese, card.english, 24, false, content));
    if (card.hasExamples())
        column->addWidget(
            new WordExamplePanel(card.example, card.exampleChinese, card.examples, accent, content));
    column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll);
}

void CardBack::paintEvent(QPaintEvent *)
{
    paintCardGround(this);
}

} // namespace flashcardcard

using namespace flashcardcard;

// Both animations run linearly from 0 to 1 and store only the raw value; pose() applies the
// easing. The session and the word book are held by guarded pointers, as either may go before the
// stage.
FlashcardStage::FlashcardStage(FlashcardSession *session, WordbookDetail *detail, QWidget *parent)
    : QWidget(parent), m_session(session), m_detail(detail), m_turn(new QVariantAnimation(this)),
      m_flyOut(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("flashcardStage"));
    setMinimumSize(320, 400);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    m_turn->setDuration(turnMs);
    m_turn->setStartValue(0.0);
    m_turn->setEndValue(1.0);
    connect(m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_turnRaw = value.toDouble();
        motionChanged();
    });
    // The session learns of the end first, so its flipped side is up to date when motionChanged
    // brings back the live face. Stopping the animation midway does not emit finished, so an
    // interrupted turn is never reported as done.
    connect(m_turn, &QVariantAnimation::finished, this, [this] {
        if (m_session)
            m_session->finishTurn();
        motionChanged();
    });

    m_flyOut->setDuration(flyOutMs);
    m_flyOut->setStartValue(0.0);
    m_flyOut->setEndValue(1.0);
    connect(m_flyOut, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_flyRaw = value.toDouble();
        motionChanged();
    });
    connect(m_flyOut, &QVariantAnimation::finished, this, [this] {
        // The mark first (the next card comes up), then the fly-out starts over.
        if (m_session)
            m_session->finishFlyOut();
        // Until this reset pose() still treats the card as flying, even though the animation has
        // stopped. The call after it puts the next card at its resting place.
        m_flyRaw = 0;
        motionChanged();
    });

    connect(session, &FlashcardSession::changed, this, &FlashcardStage::syncCard);
    connect(session, &FlashcardSession::dragMoved, this, &FlashcardStage::motionChanged);
    connect(session, &FlashcardSession::turnStarted, this, &FlashcardStage::startTurn);
    connect(session, &FlashcardSession::turnReset, this, &FlashcardStage::resetTurn);
    connect(session, &FlashcardSession::flyOutStarted, this, &FlashcardStage::startFlyOut);
    connect(session, &FlashcardSession::settingsChanged, this, [this] {
        if (!m_session)
            return;
        if (m_front)
            m_front->applySettings(m_session->settings());
        // The example's recording follows the accent.
        if (m_word && m_accent != m_session->settings().accent)
            buildFaces();
    });
    if (detail) {
        connect(detail, &WordbookDetail::wordChanged, this, [this](const QString &key) {
            // Word changes arrive for the whole word book, and only the word on screen matters
            // here. The pictures contain the star as well, so they are dropped and taken again if
            // the card is moving.
            if (m_word && m_front && wordbook::wordKey(*m_word) == key) {
                m_front->refreshStar();
                dropPictures();
            }
        });
    }
    // The session may already have a word, and no signal would announce it.
    syncCard();
}

FlashcardStage::~FlashcardStage()
{
    // Nothing may report to the session while the stage goes.
    m_turn->stop();
    m_flyOut->stop();
}

// An area of 500 by 600 gives 360 by 492. One of 1000 by 800 would give 720 by 656 and is held at
// 480 by 560, and the stage's minimum of 320 by 400 is raised to 300 by 380.
QSizeF FlashcardStage::cardSize(const QSizeF &area)
{
    return {std::clamp(area.width() * widthShare, smallestCard.width(), largestCard.width()),
            std::clamp(area.height() * heightShare, smallestCard.height(), largestCard.height())};
}

QRectF FlashcardStage::cardRect() const
{
    const QSizeF size = cardSize(QSizeF(this->size()));
    return {QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size};
}

// Combines the turn with one sideways offset, which is either the fly-out's path or the live drag
// and never both. The tilt follows the offset, so a card dragged back to the middle is upright
// again. Without a session the offset stays 0.
cardturn::Pose FlashcardStage::pose() const
{
    cardturn::Pose pose;
    pose.turn = cardturn::easeInOut(m_turnRaw);
    // The second test covers the moment between the end of the animation and the reset of
    // m_flyRaw, when the card must not jump back to its drag position.
    const bool flying = m_flyOut->state() == QAbstractAnimation::Running || m_flyRaw > 0;
    double offset = 0;
    if (m_session)
        offset =
            flying ? flyOutOffset(m_session->swipeFrom(), cardturn::easeIn(m_flyRaw)) : m_session->dragDx();
    pose.offset = QPointF(offset, 0);
    pose.tilt = offset * tiltPerPixel;
    if (m_flyOut->state() == QAbstractAnimation::Running)
        pose.opacity = flyOutOpacity(m_flyRaw);
    return pose;
}

int FlashcardStage::hintSide() const
{
    return m_session ? flashcards::hintSide(m_session->dragDx()) : 0;
}

// The running states count by themselves because an animation's first frame can still have the
// resting pose. A drag has no animation and is noticed through the pose alone.
bool FlashcardStage::isMoving() const
{
    return m_turn->state() == QAbstractAnimation::Running ||
           m_flyOut->state() == QAbstractAnimation::Running || !pose().atRest();
}

void FlashcardStage::syncCard()
{
    const WordRecord word = m_session ? m_session->currentWord() : WordRecord();
    // The session's changed signal also fires for flips, counts and autoplay. The faces are kept
    // while the record is the same, which saves the rebuild and keeps the back's scroll position.
    // With no word and no faces there is nothing to do either.
    if (word == m_word && (m_front || !word))
        return;
    m_word = word;
    buildFaces();
}

// Replaces both faces, or just removes them when there is no word. The old ones are hidden at once
// but deleted later, so a face that is still handling an event is not destroyed under it.
void FlashcardStage::buildFaces()
{
    for (QWidget *face : {static_cast<QWidget *>(m_front), static_cast<QWidget *>(m_back)}) {
        if (face) {
            face->hide();
            face->deleteLater();
        }
    }
    m_front = nullptr;
    m_back = nullptr;
    dropPictures();
    if (!m_word || !m_session)
        return;
    const FlashcardSettings settings = m_session->settings();
    // Remembers the accent these faces were built for; the settings handler compares against it.
    m_accent = settings.accent;
    QPointer<WordbookDetail> detail = m_detail;
    const WordRecord word = m_word;
    m_front = new CardFront(
        m_word, settings,
        [detail, word] {
            if (detail)
                runDetached(detail->toggleStar(word), "flashcard star");
        },
        this);
    m_back = new CardBack(m_word, settings.accent, this);
    // New child widgets start hidden and without a position, so they are placed first and then
    // shown if the card rests.
    placeFaces();
    showRestingFace();
}

void FlashcardStage::placeFaces()
{
    const QRect box = cardRect().toRect();
    for (QWidget *face : {static_cast<QWidget *>(m_front), static_cast<QWidget *>(m_back)})
        if (face)
            face->setGeometry(box);
}

// At most one face is visible. In motion both are hidden, since the stage then draws their
// pictures itself and a live face would cover them.
void FlashcardStage::showRestingFace()
{
    if (!m_front || !m_back)
        return;
    const bool moving = isMoving();
    // The raw turn stays at 0 or 1 after an animation, so it also tells which side a resting card
    // shows.
    const bool back = cardturn::showsBack(m_turnRaw);
    m_front->setVisible(!moving && !back);
    m_back->setVisible(!moving && back);
}

void FlashcardStage::dropPictures()
{
    m_frontPicture = QPixmap();
    m_backPicture = QPixmap();
}

// Renders one side unless its picture exists already, so a whole drag costs one rendering.
// Whatever changes a face's look or size must call dropPictures, or the old image stays in use.
void FlashcardStage::takePicture(bool back)
{
    QWidget *face = back ? static_cast<QWidget *>(m_back) : static_cast<QWidget *>(m_front);
    QPixmap &picture = back ? m_backPicture : m_frontPicture;
    if (!face || !picture.isNull())
        return;
    // On a clear ground: the rounded corners stay see-through. A face is drawn only once it
    // shows, so a drag never pays for the back.
    const qreal ratio = face->devicePixelRatioF();
    // The pixmap is sized in device pixels and then told its ratio. A face of 400 by 500 at ratio
    // 2 gives 800 by 1000 pixels that still draw as 400 by 500.
    picture = QPixmap(face->size() * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    // DrawChildren alone leaves out the window background, which would fill the clear corners. The
    // card's white ground still appears, as the face's own paintEvent draws it.
    face->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
}

// The single step after any change of motion. Pictures are settled first, then the faces are shown
// or hidden, and last the old and new areas are marked for repainting.
void FlashcardStage::motionChanged()
{
    const bool moving = isMoving();
    if (moving)
        takePicture(cardturn::showsBack(pose().turn));
    else
        dropPictures(); // the live faces may change while they rest
    showRestingFace();
    // Only where the card was and where it is now: the rest of the area stays as it is.
    const QRect now = paintedRect();
    const int side = hintSide();
    QRegion dirty = QRegion(now) | m_lastPainted;
    // Both sides are repainted on a change, since one badge may have to be erased while the other
    // appears.
    if (side != m_lastHint) {
        dirty |= hintRect(-1);
        dirty |= hintRect(1);
    }
    m_lastPainted = now;
    m_lastHint = side;
    update(dirty);
}

QRect FlashcardStage::paintedRect() const
{
    const QRectF rest = cardRect();
    // A turned or tilted card can reach beyond its resting box, so the bounds in motion come from
    // the pose. The margin then adds the shadow on every side.
    const QRectF bounds = isMoving() ? cardturn::paintedBounds(rest.size(), rest.center(), pose()) : rest;
    return bounds.toAlignedRect().adjusted(-shadowMargin, -shadowMargin, shadowMargin, shadowMargin);
}

QRect FlashcardStage::hintRect(int side) const
{
    const qreal x = side > 0 ? width() - badgeMargin - badgeRoom.width() : badgeMargin;
    return QRectF(QPointF(x, height() / 2.0 - badgeRoom.height() / 2), badgeRoom).toAlignedRect();
}

// Stopping first lets the direction be set on an idle animation. Backward then starts from the
// end, so m_turnRaw runs from 1 to 0 and the same scale serves both directions.
void FlashcardStage::startTurn(bool toBack)
{
    m_turn->stop();
    m_turn->setDirection(toBack ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
    m_turn->start();
}

// Puts the front up without an animation. Since a stop midway reports nothing and leaves the raw
// value where it was, that value is cleared by hand.
void FlashcardStage::resetTurn()
{
    m_turn->stop();
    m_turnRaw = 0;
    motionChanged();
}

void FlashcardStage::startFlyOut()
{
    m_flyOut->stop();
    m_flyRaw = 0;
    m_flyOut->start();
}

// The pictures have the old size and the remembered area the old position. Both are renewed before
// the full repaint, so the next frame does not work from stale bounds.
void FlashcardStage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeFaces();
    dropPictures();
    m_lastPainted = paintedRect();
    update();
}

void FlashcardStage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn before the card so that the card covers it.
    const int side = hintSide();
    if (side != 0)
        paintHintBadge(p, QRectF(rect()), side > 0);
    if (!m_word)
        return;
    const QRectF card = cardRect();
    // At rest the stage owes only the shadow: the visible face is a child widget and paints itself
    // on top.
    if (!isMoving()) {
        paintCardShadow(p, card.topLeft(), card.size());
        return;
    }
    cardturn::paint(p, card, pose(), m_frontPicture, m_backPicture,
                    [](QPainter &painter, const QSizeF &size) {
                        // A blur needs no smoothing: drawn plainly it looks the same, for far less.
                        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
                        paintCardShadow(painter, QPointF(0, 0), size);
                        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
                    });
}

void FlashcardStage::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A gesture cut short by the round's end leaves nothing behind.
    if (mouseGrabber() == this)
        releaseMouse();
    m_pressAt.reset();
    m_dragging = false;
}

// Starts a gesture only for the left button on the card. Presses elsewhere are ignored, which
// passes them on to the parent.
void FlashcardStage::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_session || !m_word) {
        event->ignore();
        return;
    }
    // The hit box follows the card's sideways offset but not its tilt.
    const QRectF card = cardRect().translated(pose().offset);
    if (!card.contains(event->position())) {
        event->ignore();
        return;
    }
    m_pressAt = event->globalPosition();
    m_lastPos = event->globalPosition();
    m_dragging = false;
    m_pressIgnored = false;
    // The faces hide once the card moves, and a hidden widget under the pointer would take the
    // rest of the gesture with it: the stage keeps it.
    grabMouse();
    event->accept();
}

void FlashcardStage::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressAt || !m_session)
        return;
    const QPointF now = event->globalPosition();
    const QPointF moved = now - *m_pressAt;
    const int slop = QApplication::startDragDistance();
    if (!m_dragging && !m_pressIgnored) {
        // With a drag distance of 10, a move of (12, 5) starts a drag and (4, 11) gives the press
        // up. An exact diagonal such as (12, 12) also gives it up, because the sideways part must
        // be the larger. Either decision holds until the next press.
        if (std::abs(moved.x()) >= slop && std::abs(moved.x()) > std::abs(moved.y())) {
            // The card follows the pointer from where it was pressed.
            m_dragging = true;
            m_lastPos = *m_pressAt;
        } else if (std::abs(moved.y()) >= slop) {
            m_pressIgnored = true; // not a tap, and not ours to drag
        }
    }
    if (m_dragging) {
        // The session adds up these steps, so each one must be only the distance since the last
        // event.
        m_session->dragBy(now.x() - m_lastPos.x());
        m_lastPos = now;
    }
}

void FlashcardStage::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressAt || event->button() != Qt::LeftButton)
        return;
    releaseMouse();
    // The flags are read and cleared before the session is called, since its signals come straight
    // back into the stage. A drag is then judged by its distance, a given-up press does nothing,
    // and what remains is a tap that turns the card.
    const bool dragging = std::exchange(m_dragging, false);
    const bool ignored = std::exchange(m_pressIgnored, false);
    m_pressAt.reset();
    if (!m_session)
        return;
    if (dragging)
        m_session->endDrag();
    else if (!ignored)
        m_session->flip();
}
